// Regex websites are tested in a worker the judge can stop: a pattern that is invalid matches
// nothing, and one that runs longer than its budget is stopped, matches nothing, and is not
// tried again while the judge lives.

export const REGEX_BUDGET_MS = 50;
export const MAX_PATTERN_LENGTH = 1000;

/** The worker's side: one answer per pattern, in order, as each finishes. */
export interface RegexRequest { patterns: string[]; subject: string }
export interface RegexAnswer { index: number; matches: boolean }

export function testPattern(pattern: string, subject: string): boolean {
  try {
    return new RegExp(pattern).test(subject);
  } catch {
    return false;
  }
}

/** What the judge needs of a worker (a Web Worker in the extension, a fake in tests). */
export interface PatternWorker {
  onmessage: ((e: { data: RegexAnswer }) => void) | null;
  postMessage(request: RegexRequest): void;
  terminate(): void;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export class RegexJudge {
  private worker: PatternWorker | null = null;
  private readonly slow = new Set<string>();
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly spawn: () => PatternWorker,
    private readonly timers: Timers = { setTimeout: (f, ms) => setTimeout(f, ms), clearTimeout: (h) => clearTimeout(h as number) },
    private readonly budgetMs = REGEX_BUDGET_MS,
  ) {}

  /** Which of the patterns match the subject; one request at a time. */
  judge(patterns: readonly string[], subject: string): Promise<Map<string, boolean>> {
    const run = this.queue.then(() => this.judgeNow([...new Set(patterns)], subject));
    this.queue = run.catch(() => {});
    return run;
  }

  private async judgeNow(patterns: string[], subject: string): Promise<Map<string, boolean>> {
    const answers = new Map<string, boolean>();
    let todo = patterns.filter((p) => {
      const usable = p.length > 0 && p.length <= MAX_PATTERN_LENGTH && !this.slow.has(p);
      if (!usable) answers.set(p, false);
      return usable;
    });
    while (todo.length > 0) {
      const done = await this.runBatch(todo, subject, answers);
      todo = todo.slice(done);
    }
    return answers;
  }

  // Sends the batch; resolves with how many patterns were settled (answered, or the one that
  // overran its budget and was stopped).
  private runBatch(batch: string[], subject: string, answers: Map<string, boolean>): Promise<number> {
    return new Promise((resolve) => {
      const worker = (this.worker ??= this.spawn());
      let settled = 0;
      let timer: unknown = null;
      const arm = () => {
        if (timer !== null) this.timers.clearTimeout(timer);
        timer = this.timers.setTimeout(() => {
          // The pattern being tried overran: stop the worker, remember the pattern.
          worker.onmessage = null;
          worker.terminate();
          if (this.worker === worker) this.worker = null;
          this.slow.add(batch[settled]);
          answers.set(batch[settled], false);
          resolve(settled + 1);
        }, this.budgetMs);
      };
      worker.onmessage = (e) => {
        const { index, matches } = e.data;
        if (index !== settled) return;
        answers.set(batch[index], matches === true);
        settled++;
        if (settled === batch.length) {
          this.timers.clearTimeout(timer);
          worker.onmessage = null;
          resolve(settled);
        } else arm();
      };
      arm();
      worker.postMessage({ patterns: batch, subject });
    });
  }
}
