// When cycles are due: shortly after the vault opens, once edits have paused, again after a
// failure (waiting longer after each one), and every few minutes so that other devices' changes
// arrive without an edit here.
import { OneShotTimer, type Clock } from './clock';

export const FIRST_SYNC_DELAY_MS = 400;
export const SYNC_DEBOUNCE_MS = 1500;
export const RETRY_FIRST_MS = 5000;
export const RETRY_MAX_MS = 5 * 60000;
export const PERIODIC_SYNC_MS = 5 * 60000;

/** The pause before retry number `failures` (1 for the first): doubling from a few seconds up to a few minutes. */
export function retryDelay(failures: number): number {
  return Math.min(RETRY_MAX_MS, RETRY_FIRST_MS * 2 ** Math.max(0, Math.min(failures - 1, 20)));
}

/**
 * What a failed cycle calls for: try again soon (the network, a time-out, the server's own
 * failure, a push that kept meeting other devices'), ask the user (the server refused the
 * proof or the account name: retrying would only spend its login throttle or registration
 * limit), or wait for the next periodic cycle (anything else, which trying again soon would
 * not change).
 */
export function failureKind(e: unknown): 'retry' | 'ask' | 'later' {
  if (!(e instanceof Error)) return 'retry';
  if (e.name === 'PasswordChangedElsewhere' || e.name === 'RollbackError') return 'ask';
  if (e.name === 'PushRefused') return 'retry';
  const status = (e as { status?: unknown }).status;
  if (e.name === 'SyncApiError') {
    if (status === null || status === undefined) return 'retry';
    if (typeof status === 'number' && (status >= 500 || status === 408 || status === 429)) return 'retry';
    return 'later';
  }
  // A transport's own failure (a refused connection, a lost network).
  if (e.name === 'TypeError') return 'retry';
  return 'later';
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

  /** A cycle failed: when to try again, if at all before the user answers. */
  afterFailure(kind: 'retry' | 'ask' | 'later'): void {
    if (kind === 'ask') {
      this.again.cancel();
      return;
    }
    if (kind === 'retry') this.failures++;
    this.again.start(kind === 'retry' ? retryDelay(this.failures) : PERIODIC_SYNC_MS, this.onAutoDue);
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
