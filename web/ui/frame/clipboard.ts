// Copying with timed clearing. One clearing timer serves the whole interface: every
// successful copy replaces it, so the clipboard is emptied once, after the last copy.

export const CLIPBOARD_CLEAR_MS = 25_000;

/** The notice after a copy, with the clearing delay in force. */
export const COPIED_NOTICE = `Copied — clears in ${CLIPBOARD_CLEAR_MS / 1000}s`;

export interface ClipboardDeps {
  writeText(text: string): Promise<void>;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export function createClipboard(deps: ClipboardDeps) {
  let pending: unknown = null;
  return async function copy(text: string, delayMs: number = CLIPBOARD_CLEAR_MS): Promise<void> {
    // A failed write rejects here and leaves an earlier clearing in force.
    await deps.writeText(text);
    if (pending !== null) deps.clearTimeout(pending);
    pending = deps.setTimeout(() => {
      pending = null;
      // The clearing empties the clipboard whatever it holds by now; its failure is ignored.
      deps.writeText('').catch(() => {});
    }, delayMs);
  };
}

const browserClipboard: ClipboardDeps = {
  writeText: (text) => {
    if (!navigator.clipboard?.writeText) return Promise.reject(new Error('Clipboard is not available.'));
    return navigator.clipboard.writeText(text);
  },
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

/** Writes `text` to the clipboard and clears it `delayMs` after the last copy. */
export const copyToClipboard = createClipboard(browserClipboard);
