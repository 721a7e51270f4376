// The clipboard is emptied 25 s after the last copy, as in the window. The popup copies (it has
// the focus); the clearing runs where the vault lives, since the popup closes long before.
export const CLIPBOARD_CLEAR_MS = 25_000;

export function clipboardClearer(empty: () => void, delayMs = CLIPBOARD_CLEAR_MS): () => void {
  let pending: ReturnType<typeof setTimeout> | null = null;
  return () => {
    if (pending !== null) clearTimeout(pending);
    pending = setTimeout(() => {
      pending = null;
      try {
        empty();
      } catch {
        /* nothing more can be done; the next copy tries again */
      }
    }, delayMs);
  };
}

/** Empties the clipboard from a document without the focus (the offscreen document). */
export function emptyClipboardByCopy(): void {
  const onCopy = (e: ClipboardEvent) => {
    e.clipboardData?.setData('text/plain', '');
    e.preventDefault();
  };
  document.addEventListener('copy', onCopy);
  try {
    document.execCommand('copy');
  } finally {
    document.removeEventListener('copy', onCopy);
  }
}
