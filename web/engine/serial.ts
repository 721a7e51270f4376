// Ordering helpers for the session's asynchronous work.

/** Runs tasks one after the other in the order given; a failed task does not stop later ones. */
export class SerialChain {
  private tail: Promise<void> = Promise.resolve();

  run<T>(task: () => T | Promise<T>): Promise<T> {
    const result = this.tail.then(task);
    this.tail = result.then(
      () => undefined,
      () => undefined,
    );
    return result;
  }

  /** Resolves once every task given so far has finished. */
  idle(): Promise<void> {
    return this.tail;
  }
}

/** A counter of invalidations: a check taken now stays true until the next bump. */
export class Epoch {
  private value = 0;

  bump(): void {
    this.value++;
  }

  check(): () => boolean {
    const taken = this.value;
    return () => taken === this.value;
  }
}
