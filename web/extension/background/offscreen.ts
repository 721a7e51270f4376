// The offscreen document holds the vault host in Chromium: it stays while the service worker is
// stopped and started, and goes with the browser. It answers only the service worker.
import { answerCall, makeHost } from './make-host';
import type { HostCall } from './host-link';
import type { StorageArea } from './storage-mirror';
import { clipboardClearer, emptyClipboardByCopy } from './clipboard-clear';

const WORKER_URL = chrome.runtime.getURL('background.js');

// An offscreen document may use no storage API itself; the service worker keeps the values.
async function askWorker<T>(message: object): Promise<T> {
  const reply = (await chrome.runtime.sendMessage(message)) as { ok: boolean; value?: T; error?: string } | undefined;
  if (!reply?.ok) throw new Error(reply?.error ?? 'The extension storage did not answer.');
  return reply.value as T;
}

const areaThroughWorker: StorageArea = {
  loadAll: () => askWorker({ to: 'storage', op: 'load' }),
  set: (key, value) => askWorker({ to: 'storage', op: 'set', key, value }),
  remove: (key) => askWorker({ to: 'storage', op: 'remove', key }),
};

const host = makeHost(areaThroughWorker, clipboardClearer(emptyClipboardByCopy));

chrome.runtime.onMessage.addListener((message: HostCall, sender, sendResponse) => {
  if (message?.to !== 'vault-host' || sender.id !== chrome.runtime.id || sender.tab || sender.url !== WORKER_URL) return false;
  void answerCall(host, message).then(sendResponse);
  return true;
});
