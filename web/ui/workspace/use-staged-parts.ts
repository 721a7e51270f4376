// A screen drawn while still hidden can be drawn a part at a time, one part per painted frame,
// so that no single frame of whatever animation covers it carries all of its style and layout.
import { startTransition, useEffect, useState } from 'react';
import { afterNextPaint } from '../frame/after-paint';

/**
 * How many of `parts` to draw: one more after each painted frame while `hidden`, and all of
 * them at once when it is not (a screen shown is never shown half drawn).
 */
export function useStagedParts(hidden: boolean, parts: number): number {
  const [drawn, setDrawn] = useState(hidden ? 1 : parts);
  useEffect(() => {
    if (!hidden || drawn >= parts) return;
    return afterNextPaint(() => startTransition(() => setDrawn((n) => Math.min(parts, n + 1))));
  }, [hidden, drawn, parts]);
  return hidden ? drawn : parts;
}
