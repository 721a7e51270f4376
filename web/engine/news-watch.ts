// While the vault is open, one wait for news at a time on the sync server: when another device
// changes the vault, a cycle is asked for at once instead of at the next periodic one. After a
// failure it waits longer each time before asking the server again; an answer that comes back
// at once with nothing new (a server that cannot hold requests, or one that holds as many as
// it may) waits a little first, so that a device never polls in a tight loop.
import { OneShotTimer, type Clock } from './clock';
import type { SyncWatch, WatchContext } from './sync-contract';
import { retryDelay } from './sync-schedule';

/** A wait that ends "quiet" sooner than this after it began is followed by a pause. */
export const QUIET_TOO_SOON_MS = 5000;
export const QUIET_PAUSE_MS = 10_000;

export interface NewsHandlers {
  /** The server holds something after `since`, sent as `changes`: a cycle should run. The watch has stopped. */
  onNews(since: number, changes: unknown): void;
  /** The server no longer takes the token. The watch has stopped. */
  onRefused(): void;
}

export class NewsWatch {
  private running: AbortController | null = null;
  private readonly pause: OneShotTimer;

  constructor(
    private readonly clock: Clock,
    private readonly watch: SyncWatch,
    private readonly handlers: NewsHandlers,
  ) {
    this.pause = new OneShotTimer(clock);
  }

  get watching(): boolean {
    return this.running !== null;
  }

  /** Waits for news after `since` with `token`, in place of any wait under way. */
  start(ctx: Omit<WatchContext, 'signal'>): void {
    this.stop();
    const abort = new AbortController();
    this.running = abort;
    this.next(ctx, abort, 0);
  }

  stop(): void {
    this.pause.cancel();
    this.running?.abort();
    this.running = null;
  }

  private next(ctx: Omit<WatchContext, 'signal'>, abort: AbortController, failures: number): void {
    const began = this.clock.now();
    this.watch({ ...ctx, signal: abort.signal }).then(
      (answer) => {
        if (abort.signal.aborted) return;
        if (answer.kind === 'quiet') {
          const soon = this.clock.now() - began < QUIET_TOO_SOON_MS;
          if (soon) this.pause.start(QUIET_PAUSE_MS, () => this.next(ctx, abort, 0));
          else this.next(ctx, abort, 0);
          return;
        }
        this.running = null;
        if (answer.kind === 'news') this.handlers.onNews(ctx.since, answer.changes);
        else if (answer.kind === 'refused') this.handlers.onRefused();
        // 'unsupported': news comes with the periodic cycles.
      },
      () => {
        if (abort.signal.aborted) return;
        const failed = failures + 1;
        this.pause.start(retryDelay(failed), () => this.next(ctx, abort, failed));
      },
    );
  }
}
