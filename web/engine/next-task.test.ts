import { describe, expect, it } from 'vitest';
import { nextTask, slicer, SLICE_MS } from './next-task';

describe('slicer', () => {
  it('gives a task boundary only once a slice has run its time', async () => {
    let now = 0;
    const slice = slicer(() => now);
    let timerRan = false;
    setTimeout(() => (timerRan = true), 0);
    now = SLICE_MS - 1;
    await slice();
    expect(timerRan).toBe(false);
    // Each call past a slice lets the tasks queued before it run.
    for (let i = 0; i < 50 && !timerRan; i++) {
      now += SLICE_MS;
      await slice();
    }
    expect(timerRan).toBe(true);
  });

  it('resolves in a later task than the one that asked', async () => {
    const order: string[] = [];
    const boundary = nextTask().then(() => order.push('boundary'));
    queueMicrotask(() => order.push('microtask'));
    await boundary;
    expect(order).toEqual(['microtask', 'boundary']);
  });
});
