// Which rows of the list are in the document: those in view plus a margin on both sides.
// Every row has the same height, so the scroll area can be as tall as the whole list.

/** Row height (62px) plus the 2px free below each row. */
export const ROW_PITCH = 64;
/** The list's inner spacing above the first row. */
export const LIST_PAD = 8;
/** Rows kept beyond each edge of the view, so fast scrolling does not show gaps. */
export const OVERSCAN = 6;

/** Rows `first` (inclusive) to `last` (exclusive) for a scroll position and view height. */
export function rowWindow(scrollTop: number, viewHeight: number, count: number): { first: number; last: number } {
  const top = Number.isFinite(scrollTop) ? Math.max(0, scrollTop) : 0;
  const height = Number.isFinite(viewHeight) ? Math.max(0, viewHeight) : 0;
  const first = Math.min(count, Math.max(0, Math.floor((top - LIST_PAD) / ROW_PITCH) - OVERSCAN));
  const last = Math.min(count, Math.ceil((top + height) / ROW_PITCH) + OVERSCAN);
  return { first, last: Math.max(first, last) };
}
