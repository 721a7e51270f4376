import { describe, expect, it } from 'vitest';
import { listKeyTarget, menuKeyTarget, rowsPerPage, scrollToReveal } from './list-keys';
import { LIST_PAD, ROW_PITCH } from './row-window';

describe('listKeyTarget', () => {
  it.each([
    // key, selected index, count, page size, expected
    ['ArrowDown', 3, 10, 5, 4],
    ['ArrowDown', 9, 10, 5, 9],
    ['ArrowDown', -1, 10, 5, 0],
    ['ArrowUp', 3, 10, 5, 2],
    ['ArrowUp', 0, 10, 5, 0],
    ['ArrowUp', -1, 10, 5, 9],
    ['Home', 7, 10, 5, 0],
    ['End', 2, 10, 5, 9],
    ['End', -1, 1, 5, 0],
    ['PageDown', 2, 10, 5, 7],
    ['PageDown', 7, 10, 5, 9],
    ['PageDown', -1, 10, 5, 4],
    ['PageUp', 7, 10, 5, 2],
    ['PageUp', 3, 10, 5, 0],
    ['PageDown', 2, 10, 0, 3],
    ['ArrowDown', 40, 10, 5, 0],
  ])('%s from %i of %i (page %i) goes to %i', (key, index, count, page, expected) => {
    expect(listKeyTarget(key, index, count, page)).toBe(expected);
  });

  it.each(['Enter', 'a', 'Tab', 'ArrowLeft', ' '])('leaves %j to others', (key) => {
    expect(listKeyTarget(key, 2, 10, 5)).toBeNull();
  });

  it('does nothing in an empty list', () => {
    expect(listKeyTarget('ArrowDown', -1, 0, 5)).toBeNull();
  });
});

describe('rowsPerPage', () => {
  it.each([[640, 10], [700, 10], [63, 1], [0, 1], [Number.NaN, 1]])('a view of %ipx pages %i rows', (h, rows) => {
    expect(rowsPerPage(h)).toBe(rows);
  });
});

describe('scrollToReveal', () => {
  const view = 10 * ROW_PITCH; // ten whole rows
  const rowTop = (i: number) => LIST_PAD + i * ROW_PITCH;

  it('leaves the view alone when the row is whole in it', () => {
    expect(scrollToReveal(3, 0, view)).toBe(0);
    expect(scrollToReveal(12, 5 * ROW_PITCH, view)).toBe(5 * ROW_PITCH);
  });

  it('brings a row below the view to the bottom edge, not to the top', () => {
    const scroll = scrollToReveal(10, 0, view);
    expect(rowTop(10) + ROW_PITCH).toBeLessThanOrEqual(scroll + view);
    expect(rowTop(10)).toBeGreaterThan(scroll + view - 2 * ROW_PITCH);
    // A partly visible bottom row moves just enough to be whole.
    expect(scrollToReveal(9, 0, view)).toBe(2 * LIST_PAD);
  });

  it('brings a row above the view to the top edge', () => {
    expect(scrollToReveal(2, 20 * ROW_PITCH, view)).toBe(rowTop(2) - LIST_PAD);
    expect(scrollToReveal(0, 300, view)).toBe(0);
  });

  it('shows the top of a row taller than the view', () => {
    expect(scrollToReveal(4, 0, 30)).toBe(rowTop(4) - LIST_PAD);
  });
});

describe('menuKeyTarget', () => {
  it.each([
    // key, focused entry, count, expected
    ['ArrowDown', 2, 9, 3],
    ['ArrowDown', 8, 9, 0],
    ['ArrowUp', 0, 9, 8],
    ['ArrowUp', -1, 9, 8],
    ['ArrowDown', -1, 9, 0],
    ['Home', 5, 9, 0],
    ['End', 1, 9, 8],
    ['Enter', 1, 9, null],
    ['ArrowDown', 0, 0, null],
  ])('%s from %i of %i → %s', (key, index, count, expected) => {
    expect(menuKeyTarget(key, index, count)).toBe(expected);
  });
});
