// When cycles are due: shortly after the vault opens, and once edits have paused.
import { OneShotTimer, type Clock } from './clock';

export const FIRST_SYNC_DELAY_MS = 400;
export const SYNC_DEBOUNCE_MS = 1500;

export class SyncSchedule {
  private readonly first: OneShotTimer;
  private readonly debounce: OneShotTimer;

  constructor(
    clock: Clock,
    private readonly onDue: () => void,
  ) {
    this.first = new OneShotTimer(clock);
    this.debounce = new OneShotTimer(clock);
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

  cancel(): void {
    this.first.cancel();
    this.debounce.cancel();
  }
}
