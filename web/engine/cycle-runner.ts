// Runs sync cycles one at a time. A request made while one runs gives exactly one more
// afterwards. Cancelling (lock, reset, another vault opened) aborts the running cycle and drops
// whatever it still does: its later steps never run and its failure is never reported.

/** What a running cycle is given. */
export interface RunningCycle {
  /** Aborted when the cycle is cancelled. */
  readonly signal: AbortSignal;
  /** Waits for a step; rejects with CycleDropped, and the cycle ends quietly, if it was cancelled meanwhile. */
  step<T>(work: Promise<T>): Promise<T>;
}

export class CycleDropped extends Error {
  constructor() {
    super('The sync cycle was cancelled');
    this.name = 'CycleDropped';
  }
}

interface Waiter {
  promise: Promise<void>;
  resolve: () => void;
}

function waiter(): Waiter {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

export class CycleRunner {
  private running: AbortController | null = null;
  private followUp: Waiter | null = null;
  // Those waiting for no cycle at all.
  private quiet: Waiter | null = null;

  constructor(
    private readonly cycle: (run: RunningCycle) => Promise<void>,
    private readonly onFailure: (error: unknown) => void,
  ) {}

  /** Runs a cycle now, or once more right after the one that is running. Never rejects. */
  request(): Promise<void> {
    if (this.running) {
      this.followUp ??= waiter();
      return this.followUp.promise;
    }
    return this.runNow();
  }

  /** True while a cycle runs or one is requested after it. */
  get busy(): boolean {
    return this.running !== null || this.followUp !== null;
  }

  /** Resolves once no cycle runs and none is waiting to follow. */
  async idle(): Promise<void> {
    while (this.busy) {
      this.quiet ??= waiter();
      await this.quiet.promise;
    }
  }

  /** Drops the running cycle's result. Cycles requested later run as usual. */
  cancel(): void {
    this.running?.abort();
  }

  private async runNow(): Promise<void> {
    const abort = new AbortController();
    this.running = abort;
    const run: RunningCycle = {
      signal: abort.signal,
      step: async (work) => {
        const value = await work.catch((e: unknown) => {
          throw abort.signal.aborted ? new CycleDropped() : e;
        });
        if (abort.signal.aborted) throw new CycleDropped();
        return value;
      },
    };
    try {
      await this.cycle(run);
    } catch (e) {
      if (!abort.signal.aborted && !(e instanceof CycleDropped)) this.onFailure(e);
    } finally {
      this.running = null;
    }
    const followUp = this.followUp;
    this.followUp = null;
    if (followUp) {
      void this.runNow().then(followUp.resolve);
    } else {
      const quiet = this.quiet;
      this.quiet = null;
      quiet?.resolve();
    }
  }
}
