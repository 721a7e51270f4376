// The auto-lock timer: fires once the user has been idle for the interval; any activity
// starts the interval afresh.
import type { Settings } from './types';
import { OneShotTimer, type Clock } from './clock';
import { DEFAULT_AUTO_LOCK_MINUTES } from './settings';

/** Where user activity is observed (the window in the product). */
export interface ActivitySource {
  addEventListener(type: string, listener: () => void, options?: AddEventListenerOptions): void;
  removeEventListener(type: string, listener: () => void, options?: EventListenerOptions): void;
}

export const ACTIVITY_EVENTS = ['mousemove', 'keydown', 'click', 'scroll'] as const;

/** Auto-lock interval in ms, or 0 for never. A value that is not a number counts as the default. */
export function autoLockDelay(settings: Settings): number {
  const v = settings.autoLockMinutes as unknown;
  let minutes = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN;
  if (Number.isNaN(minutes)) minutes = DEFAULT_AUTO_LOCK_MINUTES;
  if (!(minutes > 0)) return 0;
  return minutes === Infinity ? Infinity : minutes * 60000;
}

export class AutoLock {
  private readonly timer: OneShotTimer;
  private delay = 0;
  private listening = false;

  constructor(
    clock: Clock,
    private readonly activity: ActivitySource | null,
    private readonly onIdle: () => void,
  ) {
    this.timer = new OneShotTimer(clock);
  }

  /** Starts watching for idleness of delay ms; 0 or Infinity only stops watching. */
  arm(delay: number): void {
    this.disarm();
    if (delay <= 0 || delay === Infinity) return;
    this.delay = delay;
    this.listening = true;
    for (const type of ACTIVITY_EVENTS) this.activity?.addEventListener(type, this.onActivity, { passive: true });
    this.restart();
  }

  disarm(): void {
    if (this.listening) {
      for (const type of ACTIVITY_EVENTS) this.activity?.removeEventListener(type, this.onActivity);
    }
    this.listening = false;
    this.timer.cancel();
  }

  private onActivity = (): void => {
    if (this.listening) this.restart();
  };

  private restart(): void {
    this.timer.start(this.delay, () => {
      this.disarm();
      this.onIdle();
    });
  }
}
