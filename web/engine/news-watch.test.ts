import { expect, test } from 'vitest';
import { NewsWatch, QUIET_PAUSE_MS, QUIET_TOO_SOON_MS } from './news-watch';
import type { WatchAnswer, WatchContext } from './sync-contract';
import { RETRY_FIRST_MS } from './sync-schedule';
import { FakeClock } from './testing/fakes';

// A server whose answers the test gives by hand, one wait at a time.
function setup() {
  const clock = new FakeClock();
  const calls: Array<{ ctx: WatchContext; answer: (a: WatchAnswer['kind']) => void; fail: () => void }> = [];
  const seen = { news: 0, refused: 0, given: [] as unknown[] };
  const watch = new NewsWatch(
    clock,
    (ctx) =>
      new Promise<WatchAnswer>((resolve, reject) => {
        calls.push({ ctx, answer: (kind) => resolve(kind === 'news' ? { kind, changes: { at: ctx.since } } : { kind }), fail: () => reject(new TypeError('fetch failed')) });
      }),
    {
      onNews: (since, changes) => {
        seen.news++;
        seen.given.push({ since, changes });
      },
      onRefused: () => seen.refused++,
    },
  );
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return { clock, calls, seen, watch, settle, last: () => calls[calls.length - 1] };
}

const CTX = { syncUrl: 'http://127.0.0.1:1', token: 't', since: 7 };

test('news asks for one cycle with what the server sent, and ends the wait; a refused token says so and ends it too', async () => {
  for (const [answer, expected] of [
    ['news', { news: 1, refused: 0, given: [{ since: 7, changes: { at: 7 } }] }],
    ['refused', { news: 0, refused: 1, given: [] }],
  ] as const) {
    const t = setup();
    t.watch.start(CTX);
    expect(t.last().ctx).toMatchObject(CTX);
    t.last().answer(answer);
    await t.settle();
    t.clock.advance(10 * 60_000);
    await t.settle();
    expect(t.seen).toEqual(expected);
    expect(t.calls).toHaveLength(1);
    expect(t.watch.watching).toBe(false);
  }
});

test('a wait that ends quiet is followed by the next at once, unless it ended too soon', async () => {
  const t = setup();
  t.watch.start(CTX);
  t.clock.advance(QUIET_TOO_SOON_MS); // the server held it
  t.last().answer('quiet');
  await t.settle();
  expect(t.calls).toHaveLength(2);
  // answered at once (a server that holds no more waits, or cannot): a pause first
  t.last().answer('quiet');
  await t.settle();
  t.clock.advance(QUIET_PAUSE_MS - 1);
  await t.settle();
  expect(t.calls).toHaveLength(2);
  t.clock.advance(1);
  await t.settle();
  expect(t.calls).toHaveLength(3);
});

test('failures wait longer each time; a server that cannot wait ends it quietly', async () => {
  const t = setup();
  t.watch.start(CTX);
  const at: number[] = [];
  const start = t.clock.now();
  for (let i = 0; i < 3; i++) {
    t.last().fail();
    await t.settle();
    const before = t.calls.length;
    while (t.calls.length === before) {
      t.clock.advance(100);
      await t.settle();
    }
    at.push(t.clock.now() - start);
  }
  expect(at[0]).toBeGreaterThanOrEqual(RETRY_FIRST_MS);
  expect(at[1] - at[0]).toBeGreaterThanOrEqual(2 * RETRY_FIRST_MS);
  expect(at[2] - at[1]).toBeGreaterThanOrEqual(4 * RETRY_FIRST_MS);
  t.last().answer('unsupported');
  await t.settle();
  t.clock.advance(60 * 60_000);
  await t.settle();
  expect(t.seen).toMatchObject({ news: 0, refused: 0 });
  expect(t.watch.watching).toBe(false);
});

test('stopping aborts the wait under way, and nothing it answers later counts', async () => {
  const t = setup();
  t.watch.start(CTX);
  const first = t.last();
  t.watch.stop();
  expect(first.ctx.signal.aborted).toBe(true);
  first.answer('news');
  await t.settle();
  // a new start replaces the old wait, whose late failure schedules nothing
  t.watch.start({ ...CTX, since: 8 });
  const second = t.last();
  expect(second.ctx.since).toBe(8);
  t.watch.start({ ...CTX, since: 9 });
  expect(second.ctx.signal.aborted).toBe(true);
  second.fail();
  await t.settle();
  t.clock.advance(60 * 60_000);
  await t.settle();
  expect(t.seen.news).toBe(0);
  expect(t.calls.map((c) => c.ctx.since)).toEqual([7, 8, 9]);
});
