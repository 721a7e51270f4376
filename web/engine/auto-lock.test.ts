import { describe, expect, test } from 'vitest';
import { ACTIVITY_EVENTS, AutoLock, autoLockDelay } from './auto-lock';
import type { Settings } from './types';
import { FakeClock, FakeWindow } from './testing/fakes';

function setup() {
  const clock = new FakeClock();
  const win = new FakeWindow();
  let idle = 0;
  const lock = new AutoLock(clock, win, () => idle++);
  return { clock, win, lock, idle: () => idle };
}

describe('auto-lock timer', () => {
  test('fires once after the interval without activity, then stops listening', () => {
    const t = setup();
    t.lock.arm(60_000);
    expect([...t.win.listeners.keys()]).toEqual([...ACTIVITY_EVENTS]);
    expect(t.win.options.every((o) => o?.passive === true)).toBe(true);
    t.clock.advance(59_999);
    expect(t.idle()).toBe(0);
    t.clock.advance(1);
    expect(t.idle()).toBe(1);
    expect(t.win.count()).toBe(0);
    expect(t.clock.pending()).toEqual([]);
  });

  test.each([...ACTIVITY_EVENTS])('%s starts the interval afresh', (type) => {
    const t = setup();
    t.lock.arm(60_000);
    t.clock.advance(50_000);
    t.win.dispatch(type);
    t.clock.advance(59_999);
    expect(t.idle()).toBe(0);
    t.clock.advance(1);
    expect(t.idle()).toBe(1);
  });

  test.each([0, -1, Infinity])('arming with %s watches nothing', (delay) => {
    const t = setup();
    t.lock.arm(60_000);
    t.lock.arm(delay);
    expect(t.win.count()).toBe(0);
    expect(t.clock.pending()).toEqual([]);
  });

  test('disarm removes the listeners and the timer; later activity starts nothing', () => {
    const t = setup();
    t.lock.arm(60_000);
    t.lock.disarm();
    t.win.dispatch('keydown');
    expect(t.win.count()).toBe(0);
    expect(t.clock.pending()).toEqual([]);
    t.clock.advance(120_000);
    expect(t.idle()).toBe(0);
  });

  test('works without an activity source', () => {
    const clock = new FakeClock();
    let idle = 0;
    new AutoLock(clock, null, () => idle++).arm(1000);
    clock.advance(1000);
    expect(idle).toBe(1);
  });
});

test.each([
  [15, 900_000],
  [0.5, 30_000],
  ['5', 300_000],
  [' 2 ', 120_000],
  [0, 0],
  [-3, 0],
  ['', 900_000],
  ['soon', 900_000],
  [null, 900_000],
  [undefined, 900_000],
  [Infinity, Infinity],
])('auto-lock setting %j waits %d ms (0: never)', (minutes, ms) => {
  expect(autoLockDelay({ syncUrl: '', autoLockMinutes: minutes as unknown as number } as Settings)).toBe(ms);
});
