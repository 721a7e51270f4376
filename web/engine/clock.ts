// Time as the session sees it: injected, so tests move it by hand.

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof globalThis.setTimeout>),
};

export function localTimeOfDay(ms: number): string {
  return new Date(ms).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit', second: '2-digit' });
}

// Timers longer than this fire at once in browsers; longer waits are made of several.
export const MAX_TIMER_MS = 2 ** 31 - 1;

/** One pending call at a time: starting it again replaces the pending one. */
export class OneShotTimer {
  private handle: unknown = null;
  private deadline = 0;

  constructor(private readonly clock: Clock) {}

  get pending(): boolean {
    return this.handle !== null;
  }

  /** Calls fn once ms have passed on the clock, however long that is. */
  start(ms: number, fn: () => void): void {
    this.cancel();
    this.deadline = this.clock.now() + ms;
    this.wait(ms, fn);
  }

  cancel(): void {
    if (this.handle !== null) this.clock.clearTimeout(this.handle);
    this.handle = null;
  }

  private wait(ms: number, fn: () => void): void {
    this.handle = this.clock.setTimeout(() => {
      this.handle = null;
      const left = this.deadline - this.clock.now();
      if (left > 0) this.wait(left, fn);
      else fn();
    }, Math.min(ms, MAX_TIMER_MS));
  }
}
