import { describe, expect, it } from 'vitest';
import { LIST_PAD, OVERSCAN, ROW_PITCH, rowWindow } from './row-window';

describe('rowWindow', () => {
  it('covers the view and a margin, never beyond the list', () => {
    expect(rowWindow(0, 640, 5000)).toEqual({ first: 0, last: 10 + OVERSCAN });
    expect(rowWindow(0, 640, 3)).toEqual({ first: 0, last: 3 });
    expect(rowWindow(0, 640, 0)).toEqual({ first: 0, last: 0 });
  });

  it('keeps every row that touches the view in the document while scrolling', () => {
    const count = 5000;
    const view = 700;
    for (let top = 0; top <= count * ROW_PITCH; top += 37) {
      const { first, last } = rowWindow(top, view, count);
      // Rows whose box overlaps [top, top + view) in scroll coordinates.
      const firstVisible = Math.max(0, Math.floor((top - LIST_PAD) / ROW_PITCH));
      const lastVisible = Math.min(count, Math.ceil((top + view - LIST_PAD) / ROW_PITCH));
      expect(first).toBeLessThanOrEqual(firstVisible);
      expect(last).toBeGreaterThanOrEqual(lastVisible);
      expect(last - first).toBeLessThanOrEqual(Math.ceil(view / ROW_PITCH) + 2 * OVERSCAN + 2);
    }
  });

  it('survives a position past the end (a list that just shrank) and odd input', () => {
    expect(rowWindow(64 * 5000, 640, 10)).toEqual({ first: 10, last: 10 });
    expect(rowWindow(Number.NaN, Number.NaN, 10)).toEqual({ first: 0, last: OVERSCAN });
    expect(rowWindow(-50, 640, 100)).toEqual({ first: 0, last: 10 + OVERSCAN });
  });
});
