import { describe, expect, test } from 'vitest';
import { CycleDropped, CycleRunner, type RunningCycle } from './cycle-runner';

/** A runner whose cycles each wait on a step the test settles by hand. */
function setup() {
  const runs: Array<{ run: RunningCycle; finish(): void; fail(e: unknown): void; after: string[] }> = [];
  const failures: unknown[] = [];
  const runner = new CycleRunner(async (run) => {
    let finish!: () => void;
    let fail!: (e: unknown) => void;
    const work = new Promise<void>((resolve, reject) => ((finish = resolve), (fail = reject)));
    const entry = { run, finish, fail, after: [] as string[] };
    runs.push(entry);
    await run.step(work);
    entry.after.push('after the step');
  }, (e) => failures.push(e));
  return { runner, runs, failures };
}

describe('cycle runner', () => {
  test('one cycle at a time: requests while one runs give exactly one more afterwards', async () => {
    const t = setup();
    const first = t.runner.request();
    const second = t.runner.request();
    const third = t.runner.request();
    expect(t.runs).toHaveLength(1);
    t.runs[0].finish();
    await first;
    expect(t.runs).toHaveLength(2);
    t.runs[1].finish();
    await Promise.all([second, third]);
    expect(t.runs).toHaveLength(2);
    expect(t.failures).toEqual([]);
    const later = t.runner.request();
    expect(t.runs).toHaveLength(3);
    t.runs[2].finish();
    await later;
  });

  test('a failure is reported and the request still resolves', async () => {
    const t = setup();
    const done = t.runner.request();
    const error = new Error('server down');
    t.runs[0].fail(error);
    await expect(done).resolves.toBeUndefined();
    expect(t.failures).toEqual([error]);
  });

  test.each([
    ['completes', (r: { finish(): void }) => r.finish()],
    ['fails', (r: { fail(e: unknown): void }) => r.fail(new Error('late failure'))],
  ])('a cancelled cycle that then %s is aborted, runs no further step and reports nothing', async (_name, settle) => {
    const t = setup();
    const done = t.runner.request();
    const running = t.runs[0];
    t.runner.cancel();
    expect(running.run.signal.aborted).toBe(true);
    settle(running as never);
    await done;
    expect(running.after).toEqual([]);
    expect(t.failures).toEqual([]);
    await expect(running.run.step(Promise.resolve(1))).rejects.toBeInstanceOf(CycleDropped);
  });

  test('a cycle requested after a cancel waits for the dropped one, then runs in full', async () => {
    const t = setup();
    const dropped = t.runner.request();
    t.runner.cancel();
    const next = t.runner.request();
    expect(t.runs).toHaveLength(1);
    t.runs[0].finish();
    await dropped;
    expect(t.runs).toHaveLength(2);
    expect(t.runs[1].run.signal.aborted).toBe(false);
    t.runs[1].finish();
    await next;
    expect(t.runs[1].after).toEqual(['after the step']);
  });
});
