// Keyboard moves of the item list and how far to scroll to show a row: pure rules, no DOM.
import { LIST_PAD, ROW_PITCH } from './row-window';

/**
 * The row a key moves the selection to, or null when the key is not a list key.
 * `index` is the selected row (-1 when no row of the list is selected); `page` is the number
 * of rows one Page Up/Down moves (at least 1).
 */
export function listKeyTarget(key: string, index: number, count: number, page: number): number | null {
  if (count <= 0) return null;
  const last = count - 1;
  const step = Math.max(1, Math.floor(page));
  const none = index < 0 || index > last;
  switch (key) {
    case 'ArrowDown': return none ? 0 : Math.min(last, index + 1);
    case 'ArrowUp': return none ? last : Math.max(0, index - 1);
    case 'Home': return 0;
    case 'End': return last;
    case 'PageDown': return none ? Math.min(last, step - 1) : Math.min(last, index + step);
    case 'PageUp': return none ? 0 : Math.max(0, index - step);
    default: return null;
  }
}

/** The entry of a menu of `count` entries a key moves the focus to; the arrows wrap round. */
export function menuKeyTarget(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowDown': return index < 0 ? 0 : (index + 1) % count;
    case 'ArrowUp': return index < 0 ? count - 1 : (index - 1 + count) % count;
    case 'Home': return 0;
    case 'End': return count - 1;
    default: return null;
  }
}

/** Whole rows that fit in a view of this height (one Page Up/Down). */
export function rowsPerPage(viewHeight: number): number {
  return Number.isFinite(viewHeight) ? Math.max(1, Math.floor(viewHeight / ROW_PITCH)) : 1;
}

/**
 * The scroll position that shows row `index` whole while moving the view as little as possible:
 * unchanged when the row is in view, its top at the top edge when it is above, its bottom at
 * the bottom edge when it is below.
 */
export function scrollToReveal(index: number, scrollTop: number, viewHeight: number): number {
  const top = LIST_PAD + index * ROW_PITCH;
  const bottom = top + ROW_PITCH;
  if (top < scrollTop + LIST_PAD) return Math.max(0, top - LIST_PAD);
  if (bottom > scrollTop + viewHeight) return Math.max(0, Math.min(top - LIST_PAD, bottom + LIST_PAD - viewHeight));
  return scrollTop;
}
