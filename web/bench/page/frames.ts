// The longest gap between animation frames since the start (or since the last mark): what an
// animation on screen would show as a stall.
export function frameGaps(): { longest(): number; mark(): number; stop(): number } {
  let last = performance.now();
  let gap = 0;
  let going = true;
  const tick = () => {
    const now = performance.now();
    gap = Math.max(gap, now - last);
    last = now;
    if (going) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  // The gap still open counts too: a frame that has not come yet is already that late.
  const longest = () => Math.max(gap, performance.now() - last);
  return {
    longest,
    // The longest gap so far, then counting starts again from the frame still open.
    mark: () => {
      const worst = longest();
      gap = 0;
      return worst;
    },
    stop: () => {
      going = false;
      return longest();
    },
  };
}
