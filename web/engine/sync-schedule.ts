// When cycles are due: shortly after the vault opens, once edits have paused, again after a
// failure (waiting longer after each one), and every few minutes so that other devices' changes
// arrive without an edit here.
import { OneShotTimer, type Clock } from './clock';
import type { CycleFailureKind } from './sync-contract';

export const FIRST_SYNC_DELAY_MS = 400;
export const SYNC_DEBOUNCE_MS = 1500;
export const RETRY_FIRST_MS = 5000;
export const RETRY_MAX_MS = 5 * 60000;
export const PERIODIC_SYNC_MS = 5 * 60000;

/** The pause before retry number `failures` (1 for the first): doubling from a few seconds up to a few minutes. */
export function retryDelay(failures: number): number {
  return Math.min(RETRY_MAX_MS, RETRY_FIRST_MS * 2 ** Math.max(0, Math.min(failures - 1, 20)));
}

export class SyncSchedule {
  private readonly first: OneShotTimer;
  private readonly debounce: OneShotTimer;
  private readonly again: OneShotTimer;
  private failures = 0;

  constructor(
    clock: Clock,
    private readonly onDue: () => void,
    private readonly onAutoDue: () => void = onDue,
  ) {
    this.first = new OneShotTimer(clock);
    this.debounce = new OneShotTimer(clock);
    this.again = new OneShotTimer(clock);
  }

  /** The vault was opened: one cycle soon, in place of anything pending. */
  afterOpen(): void {
    this.cancel();
    this.first.start(FIRST_SYNC_DELAY_MS, this.onDue);
  }

  /** An edit was stored: one cycle once edits pause for the debounce interval. */
  afterEdit(): void {
    this.debounce.start(SYNC_DEBOUNCE_MS, this.onDue);
  }

  /** A cycle completed: the next one in a few minutes. */
  afterSuccess(): void {
    this.failures = 0;
    this.again.start(PERIODIC_SYNC_MS, this.onAutoDue);
  }

  /**
   * A cycle failed: soon again after a passing failure (waiting longer after each), at the
   * periodic time after a lasting one, and not before the user answers a refusal.
   */
  afterFailure(kind: CycleFailureKind): void {
    if (kind !== 'passing' && kind !== 'lasting') {
      this.again.cancel();
      return;
    }
    if (kind === 'passing') this.failures++;
    this.again.start(kind === 'passing' ? retryDelay(this.failures) : PERIODIC_SYNC_MS, this.onAutoDue);
  }

  /** How many cycles in a row failed in a way worth retrying soon. */
  get failuresInARow(): number {
    return this.failures;
  }

  cancel(): void {
    this.first.cancel();
    this.debounce.cancel();
    this.again.cancel();
    this.failures = 0;
  }
}
