import { expect, test } from 'vitest';
import { RegexJudge, testPattern, type PatternWorker, type RegexAnswer, type RegexRequest } from './regex-judge';

// A worker run in this thread, with a pattern named "HANG" that never answers (as a
// catastrophic backtracking pattern would not), and manual timers.
function harness() {
  const timers: { fn: () => void; at: number }[] = [];
  let spawned = 0;
  let terminated = 0;
  const spawn = (): PatternWorker => {
    spawned++;
    const w: PatternWorker = {
      onmessage: null,
      postMessage(req: RegexRequest) {
        queueMicrotask(() => {
          for (let index = 0; index < req.patterns.length; index++) {
            if (req.patterns[index] === 'HANG') return;
            const answer: RegexAnswer = { index, matches: testPattern(req.patterns[index], req.subject) };
            w.onmessage?.({ data: answer });
          }
        });
      },
      terminate() { terminated++; },
    };
    return w;
  };
  const judge = new RegexJudge(spawn, {
    setTimeout: (fn, at) => { const t = { fn, at }; timers.push(t); return t; },
    clearTimeout: (h) => { const i = timers.indexOf(h as never); if (i >= 0) timers.splice(i, 1); },
  });
  const fireTimers = () => { const due = timers.splice(0); due.forEach((t) => t.fn()); };
  return { judge, fireTimers, counts: () => ({ spawned, terminated }) };
}

test('an invalid pattern matches nothing; valid ones are tested against the subject', async () => {
  const { judge } = harness();
  const answers = await judge.judge(['^https://a\\.test/', '([', 'b\\.test'], 'https://a.test/x');
  expect([...answers]).toEqual([['^https://a\\.test/', true], ['([', false], ['b\\.test', false]]);
});

test('a pattern that overruns is stopped, matches nothing, is not tried again, and the rest are still judged', async () => {
  const { judge, fireTimers, counts } = harness();
  const pending = judge.judge(['a', 'HANG', 'x'], 'xa');
  await new Promise((r) => setTimeout(r, 0));
  fireTimers();
  expect([...(await pending)]).toEqual([['a', true], ['HANG', false], ['x', true]]);
  expect(counts()).toEqual({ spawned: 2, terminated: 1 });
  // known slow: answered without a worker run
  expect((await judge.judge(['HANG'], 'xa')).get('HANG')).toBe(false);
  expect(counts().spawned).toBe(2);
});

test('an overlong pattern is refused without being compiled', async () => {
  const { judge, counts } = harness();
  expect((await judge.judge(['a'.repeat(1001)], 'a')).get('a'.repeat(1001))).toBe(false);
  expect(counts().spawned).toBe(0);
});
