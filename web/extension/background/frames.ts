// What the browser says about a tab's frames (their addresses and documents), and commands sent
// to the content script of exactly one of them.
import type { ContentCommand } from '../messages';

export interface FrameFacts { frameId: number; url: string; parentFrameId: number; documentId?: string }

export async function frameFacts(tabId: number, frameId: number): Promise<FrameFacts | null> {
  try {
    const f = await chrome.webNavigation.getFrame({ tabId, frameId });
    return f ? { frameId, url: f.url, parentFrameId: f.parentFrameId, documentId: (f as { documentId?: string }).documentId } : null;
  } catch {
    return null;
  }
}

export async function topUrl(tabId: number): Promise<string> {
  return (await frameFacts(tabId, 0))?.url ?? '';
}

export function sendToFrame(tabId: number, frame: FrameFacts, command: ContentCommand): Promise<unknown> {
  const options: chrome.tabs.MessageSendOptions = { frameId: frame.frameId };
  if (frame.documentId) (options as { documentId?: string }).documentId = frame.documentId;
  return chrome.tabs.sendMessage(tabId, command, options).catch(() => ({ ok: false, error: 'The page went away.' }));
}
