// One beat for everything that moves on a screen at rest. The blinking cursors, the breathing
// dots and the scanning underline take their look from the beat's number, which one timer sets
// on each of them every BEAT_MS; the one-time code redraws on every second beat.
// So however many of them a screen holds, the page wakes and is drawn twice a second for all of
// them together, and not at all in between: a running keyframe animation, even one that moves in
// steps, keeps the web view working out styles at every frame of the display while it lasts.

export const BEAT_MS = 500;

/** What each of the three shows at beat `n` (theme.css draws these). */
export interface BeatLook {
  /** The cursor: 0 lit, 1 dimmed (a blink takes two beats). */
  blink: number;
  /** The dot's breath: 0 to 5, three beats up and three down. */
  breathe: number;
  /** The underline's place in its sweep: 0 to 7. */
  scan: number;
}

export function beatLook(n: number): BeatLook {
  const k = Math.max(0, Math.floor(n));
  return { blink: k % 2, breathe: k % 6, scan: k % 8 };
}

/** Milliseconds from time `now` to the next multiple of `every`. */
export function untilNext(now: number, every: number): number {
  const into = ((now % every) + every) % every;
  return into === 0 ? every : every - into;
}

/** A dialog's backdrop is open: what lies under it is blurred, and need not move. */
export function underDialog(doc: Document): boolean {
  return doc.body?.querySelector(':scope > .scrim') != null;
}

function reducedMotion(): boolean {
  try {
    return typeof matchMedia === 'function' && matchMedia('(prefers-reduced-motion: reduce)').matches;
  } catch {
    return false;
  }
}

// The classes that move on the beat, and which of the looks each one takes.
const MOVERS: ReadonlyArray<[string, keyof BeatLook]> = [
  ['fe-blink', 'blink'], ['breathing-dot', 'breathe'], ['fe-breathe', 'breathe'], ['fe-scan', 'scan'],
];

const seconds = new Set<() => void>();
let running: Document | null = null;
let missedSecond = false;

// Counted on the clock of the machine, so the one-time code's second beat falls when its seconds
// change; a clock set back or forward only moves the beat along with it.
function pageTime(): number {
  return Date.now();
}

function beat(doc: Document): void {
  const n = Math.round(pageTime() / BEAT_MS);
  const covered = underDialog(doc);
  // Under a dialog's backdrop nothing moves (each change would have the blur worked out again
  // over the whole window), and with reduced motion the styles stand still by themselves.
  if (!covered && !reducedMotion()) {
    const look = beatLook(n);
    // Set on each moving element itself: an attribute of the root would have the styles of
    // the whole page worked out again at every beat.
    for (const [name, key] of MOVERS) {
      const text = String(look[key]);
      for (const el of doc.getElementsByClassName(name)) {
        if (el.getAttribute('data-beat') !== text) el.setAttribute('data-beat', text);
      }
    }
  }
  if (n % 2 === 0) {
    if (covered) missedSecond = true;
    else {
      missedSecond = false;
      for (const tick of seconds) tick();
    }
  }
  window.setTimeout(() => beat(doc), untilNext(pageTime(), BEAT_MS));
}

/** Starts the beat on this document (once; later calls do nothing). */
export function startBeat(doc: Document = document): void {
  if (running !== null || typeof window === 'undefined') return;
  running = doc;
  // A second missed under a dialog is made up as soon as the dialog is gone.
  if (typeof MutationObserver === 'function' && doc.body) {
    new MutationObserver(() => {
      if (missedSecond && !underDialog(doc)) {
        missedSecond = false;
        for (const tick of seconds) tick();
      }
    }).observe(doc.body, { childList: true });
  }
  window.setTimeout(() => beat(doc), untilNext(pageTime(), BEAT_MS));
}

/**
 * Calls `tick` once a second, on every second beat, except while a dialog's backdrop covers the
 * screen (one call follows once it is gone). Returns the function that stops it.
 */
export function everySecondOnBeat(tick: () => void): () => void {
  startBeat();
  seconds.add(tick);
  return () => {
    seconds.delete(tick);
  };
}
