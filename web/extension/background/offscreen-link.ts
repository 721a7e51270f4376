// Reaching the vault host in Chromium: the offscreen document that holds it is made when first
// needed (and again after the browser dropped it), and calls wait for it to listen.
import type { HostCall, HostReply } from './host-link';

let offscreenReady: Promise<void> | null = null;

function ensureOffscreen(): Promise<void> {
  offscreenReady ??= (async () => {
    if (await chrome.offscreen.hasDocument()) return;
    try {
      await chrome.offscreen.createDocument({
        url: 'offscreen.html',
        reasons: [chrome.offscreen.Reason.WORKERS, chrome.offscreen.Reason.CLIPBOARD],
        justification: 'Holds the unlocked vault in memory while the service worker sleeps, and empties the clipboard after a copy.',
      });
    } catch (e) {
      if (!(await chrome.offscreen.hasDocument())) throw e;
    }
  })().catch((e) => {
    offscreenReady = null;
    throw e;
  });
  return offscreenReady;
}

export async function sendToOffscreen(call: HostCall): Promise<HostReply> {
  await ensureOffscreen();
  // The document may still be starting: its listener comes a moment after it is created.
  for (let attempt = 0; ; attempt++) {
    try {
      const reply = (await chrome.runtime.sendMessage(call)) as HostReply | undefined;
      if (reply) return reply;
    } catch (e) {
      if (attempt >= 100) return { ok: false, error: e instanceof Error ? e.message : String(e) };
    }
    if (attempt >= 100) return { ok: false, error: 'The vault is not answering.' };
    await new Promise((r) => setTimeout(r, 50));
  }
}
