// The extension's frames inside pages check their own visibility before they act: a page can
// make our frame transparent, cover it, or slide it under the pointer to steal a click. The
// browser's visibility tracking says whether the frame is drawn unobscured and opaque; a click
// counts only once the frame has been so for a while, without interruption.
export const STEADY_MS = 500;

export class VisibleGuard {
  private visibleSince: number | null = null;
  readonly tracked: boolean;

  constructor(target: Element, private readonly now: () => number = () => performance.now()) {
    this.tracked = typeof IntersectionObserverEntry !== 'undefined' && 'isVisible' in IntersectionObserverEntry.prototype;
    if (!this.tracked) {
      // Without the tracking (Firefox) only the steady time is required: weaker, see the README.
      this.visibleSince = now();
      return;
    }
    new IntersectionObserver((entries) => {
      const last = entries[entries.length - 1] as IntersectionObserverEntry & { isVisible: boolean };
      if (!last.isVisible) this.visibleSince = null;
      else this.visibleSince ??= this.now();
    }, { threshold: [1], trackVisibility: true, delay: 100 } as IntersectionObserverInit).observe(target);
  }

  /** True when a trusted event may act now. */
  mayAct(e: Event): boolean {
    return e.isTrusted && this.visibleSince !== null && this.now() - this.visibleSince >= STEADY_MS && document.visibilityState === 'visible';
  }
}

export async function askWorker<T>(message: object): Promise<T | null> {
  try {
    const reply = (await chrome.runtime.sendMessage(message)) as { ok: boolean; value: T } | undefined;
    return reply?.ok ? reply.value : null;
  } catch {
    return null;
  }
}
