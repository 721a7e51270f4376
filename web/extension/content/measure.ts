// Measurements of an element for the visibility rules: its box, the opacity and styles of it and
// its ancestors, what the page shows at its centre, and the browser's own visibility tracking.
import type { Box, FieldMeasure } from '../decisions/field-visibility';

export function boxOf(el: Element): Box {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

function styleAlong(el: Element): { opacity: number; hidden: boolean } {
  let opacity = 1;
  let hidden = false;
  for (let node: Element | null = el; node; node = node.parentElement) {
    const s = getComputedStyle(node);
    opacity *= Number.parseFloat(s.opacity) || 0;
    if (s.display === 'none' || s.visibility === 'hidden' || s.visibility === 'collapse' || s.contentVisibility === 'hidden') hidden = true;
    if (s.filter && s.filter !== 'none' && /opacity|blur|brightness\(0/.test(s.filter)) hidden = true;
    if (s.clipPath && s.clipPath !== 'none') hidden = true;
  }
  return { opacity, hidden };
}

function ownsPoint(el: Element, x: number, y: number): boolean {
  const hit = el.ownerDocument.elementFromPoint(x, y);
  return hit !== null && (hit === el || el.contains(hit));
}

/**
 * The browser's visibility tracking (occlusion, opacity and transforms, across frames) where it
 * has one. One observer per element; the latest answer is kept.
 */
export class VisibilityWatch {
  private readonly seen = new WeakMap<Element, boolean>();
  private readonly observer: IntersectionObserver | null;
  private readonly waiters = new Set<() => void>();
  readonly supported: boolean;

  constructor() {
    this.supported = typeof IntersectionObserverEntry !== 'undefined' && 'isVisible' in IntersectionObserverEntry.prototype;
    this.observer = this.supported
      ? new IntersectionObserver((entries) => {
        for (const e of entries) this.seen.set(e.target, (e as IntersectionObserverEntry & { isVisible: boolean }).isVisible);
        for (const w of [...this.waiters]) w();
      }, { threshold: [1], trackVisibility: true, delay: 100 } as IntersectionObserverInit)
      : null;
  }

  /**
   * Resolves once the browser sees every element as visible, or after `maxMs` (then the
   * elements are judged as the browser last saw them).
   */
  settled(els: Element[], maxMs: number): Promise<void> {
    if (!this.supported) return Promise.resolve();
    els.forEach((el) => this.watch(el));
    return new Promise((resolve) => {
      const check = () => {
        if (!els.every((el) => this.seen.get(el) === true)) return;
        done();
      };
      const timer = setTimeout(() => done(), maxMs);
      const done = () => {
        clearTimeout(timer);
        this.waiters.delete(check);
        resolve();
      };
      this.waiters.add(check);
      check();
    });
  }

  watch(el: Element): void {
    this.observer?.observe(el);
  }

  unwatch(el: Element): void {
    this.observer?.unobserve(el);
    this.seen.delete(el);
  }

  /** True or false once the browser answered; null where it cannot tell (or has not answered yet). */
  visible(el: Element): boolean | null {
    if (!this.supported) return null;
    return this.seen.get(el) ?? false;
  }
}

export function measure(el: Element, watch: VisibilityWatch, boxAtSuggestion: Box | null): FieldMeasure {
  const box = boxOf(el);
  const { opacity, hidden } = styleAlong(el);
  const view = el.ownerDocument.documentElement;
  return {
    box,
    viewport: { width: view.clientWidth || innerWidth, height: view.clientHeight || innerHeight },
    opacity,
    hiddenByStyle: hidden,
    ownsCentre: ownsPoint(el, box.left + box.width / 2, box.top + box.height / 2),
    trackedVisible: watch.visible(el),
    boxAtSuggestion,
  };
}
