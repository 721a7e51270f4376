// The reduced-motion preference, read once when the interface starts. The styles follow the
// preference live through their media query; the unlock timings of the authentication
// screen stay as they were at start.

function readPreference(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

export const reducedMotion: boolean = readPreference();

export interface UnlockTimings {
  /** From the dial opening to the success state of the button. */
  decryptMs: number;
  /** From the success state to entering the workspace. */
  settleMs: number;
}

export function unlockTimings(reduced: boolean): UnlockTimings {
  return reduced ? { decryptMs: 260, settleMs: 150 } : { decryptMs: 1500, settleMs: 650 };
}

export const UNLOCK_TIMINGS: UnlockTimings = unlockTimings(reducedMotion);
