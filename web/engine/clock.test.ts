import { describe, expect, test } from 'vitest';
import { MAX_TIMER_MS, OneShotTimer } from './clock';
import { FakeClock } from './testing/fakes';

describe('one-shot timer', () => {
  test('fires once when due; starting again replaces the pending call; cancel stops it', () => {
    const clock = new FakeClock();
    const timer = new OneShotTimer(clock);
    const fired: string[] = [];
    timer.start(100, () => fired.push('first'));
    clock.advance(50);
    timer.start(100, () => fired.push('second'));
    expect(clock.pending()).toEqual([100]);
    clock.advance(99);
    expect(fired).toEqual([]);
    clock.advance(1);
    expect(fired).toEqual(['second']);
    expect(timer.pending).toBe(false);
    clock.advance(1000);
    expect(fired).toEqual(['second']);

    timer.start(10, () => fired.push('cancelled'));
    expect(timer.pending).toBe(true);
    timer.cancel();
    clock.advance(1000);
    expect(fired).toEqual(['second']);
    expect(clock.pending()).toEqual([]);
  });

  test('a wait longer than one platform timer allows is made of several and fires exactly when due', () => {
    const clock = new FakeClock();
    const timer = new OneShotTimer(clock);
    let fired = 0;
    const wait = 3 * MAX_TIMER_MS + 5;
    timer.start(wait, () => fired++);
    expect(clock.pending()).toEqual([MAX_TIMER_MS]);
    clock.advance(wait - 1);
    expect(fired).toBe(0);
    expect(timer.pending).toBe(true);
    clock.advance(1);
    expect(fired).toBe(1);
    expect(clock.pending()).toEqual([]);
  });
});
