// Hands a text to the platform's download facility as a file.

/** How long the object URL of a download stays valid; the web view reads it at once. */
const REVOKE_AFTER_MS = 10_000;

export function downloadText(text: string, fileName: string, mimeType: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: mimeType }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    // The plaintext should not stay reachable through the URL longer than the download needs.
    setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  }
}
