// Work that must not delay a frame the user is about to see runs in a task of its own once
// that frame is painted.

/** Runs `work` `delayMs` after the next frame is painted; the function returned cancels it. */
export function afterNextPaint(work: () => void, delayMs = 0): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => { timer = setTimeout(work, delayMs); });
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
}
