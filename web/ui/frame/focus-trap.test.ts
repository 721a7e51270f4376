import { describe, expect, it } from 'vitest';
import { trappedTarget } from './focus-trap';

describe('trappedTarget', () => {
  it.each([
    // current, count, backwards, expected
    [2, 4, false, null, 'a step forward inside is left to the browser'],
    [2, 4, true, null, 'a step back inside is left to the browser'],
    [3, 4, false, 0, 'the last wraps to the first'],
    [0, 4, true, 3, 'the first wraps back to the last'],
    [-1, 4, false, 0, 'from the dialog itself or outside to the first'],
    [-1, 4, true, 3, 'from outside backwards to the last'],
    [0, 1, false, 0, 'a single control keeps the focus'],
    [0, 1, true, 0, 'a single control keeps the focus backwards'],
    [-1, 0, false, null, 'nothing to focus'],
  ])('from %i of %i (backwards %s) goes to %s: %s', (current, count, backwards, expected, _why) => {
    expect(trappedTarget(current, count, backwards)).toBe(expected);
  });
});
