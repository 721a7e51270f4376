// Can the user see this field (or the extension's own frame)? Decided from measurements the
// content script takes of the page, so that the rules can be tested without a browser.

export interface Box { left: number; top: number; width: number; height: number }

export interface FieldMeasure {
  box: Box;
  viewport: { width: number; height: number };
  /** The product of the opacities of the element and all its ancestors. */
  opacity: number;
  /** Some ancestor (or the element) is visibility:hidden, display:none, or filtered or clipped away. */
  hiddenByStyle: boolean;
  /** The element hit at the box's centre is the element itself (or inside it). */
  ownsCentre: boolean;
  /**
   * What the browser's own visibility tracking says (occlusion and opacity across frames), or
   * null where the browser has none.
   */
  trackedVisible: boolean | null;
  /** Where the element was when the suggestion appeared; null when there was no suggestion. */
  boxAtSuggestion: Box | null;
}

export const MIN_FIELD_WIDTH = 16;
export const MIN_FIELD_HEIGHT = 10;
export const MIN_OPACITY = 0.9;
const MOVE_TOLERANCE = 2;

export type Hidden = 'tiny' | 'transparent' | 'hidden' | 'off-screen' | 'covered' | 'moved' | 'not visible';

/** Null when the field may be filled, otherwise why not. */
export function whyHidden(m: FieldMeasure): Hidden | null {
  const { box, viewport } = m;
  if (!(box.width >= MIN_FIELD_WIDTH && box.height >= MIN_FIELD_HEIGHT)) return 'tiny';
  if (m.hiddenByStyle) return 'hidden';
  if (!(m.opacity >= MIN_OPACITY)) return 'transparent';
  const cx = box.left + box.width / 2;
  const cy = box.top + box.height / 2;
  const inside = box.left >= -1 && box.top >= -1 && box.left + box.width <= viewport.width + 1 && box.top + box.height <= viewport.height + 1;
  if (!inside || !(cx >= 0 && cy >= 0 && cx < viewport.width && cy < viewport.height)) return 'off-screen';
  if (!m.ownsCentre) return 'covered';
  if (m.boxAtSuggestion && moved(m.boxAtSuggestion, box)) return 'moved';
  if (m.trackedVisible === false) return 'not visible';
  return null;
}

export function moved(a: Box, b: Box): boolean {
  return Math.abs(a.left - b.left) > MOVE_TOLERANCE || Math.abs(a.top - b.top) > MOVE_TOLERANCE
    || Math.abs(a.width - b.width) > MOVE_TOLERANCE || Math.abs(a.height - b.height) > MOVE_TOLERANCE;
}
