// The extension's router. Every request from a page's content script, the extension's frames in
// pages and the popup arrives here; the browser's own account of the sender (its tab, frame and
// address) decides what it may ask, and only then does anything reach the vault host.
import { chromeLocalArea } from './storage-mirror';
import { directLink, linkThrough, type HostLink } from './host-link';
import { sendToOffscreen } from './offscreen-link';
import { frameFacts, sendToFrame, topUrl, type FrameFacts } from './frames';
import { makeHost } from './make-host';
import { judgeFrame } from '../decisions/frame-policy';
import type { ContentCommand, ContentRequest, FieldKind, FillAnswer, PopupRequest, PromptRequest, SuggestRequest } from '../messages';
import { clipboardClearer } from './clipboard-clear';

const EXTENSION_ORIGIN = new URL(chrome.runtime.getURL('/')).origin;
const page = (name: string) => chrome.runtime.getURL(name);
const NO_MATCH = 'This login does not match the page.';

// Firefox has no offscreen documents: its background is a page that holds the host itself.
const host: HostLink = typeof chrome.offscreen?.createDocument === 'function'
  ? linkThrough(sendToOffscreen)
  : directLink(makeHost(chromeLocalArea, clipboardClearer(() => void navigator.clipboard?.writeText('').catch(() => {}))));

// ---- filling ----

async function fill(tabId: number, frame: FrameFacts, field: FieldKind, itemId: string, fromSuggestion: boolean,
  formAction: string | null, acceptedElsewhere: string | null = null): Promise<FillAnswer> {
  const creds = await host.credentials(itemId, frame.url, field);
  if (!creds) return { ok: false, error: NO_MATCH };
  const verdict = judgeFrame({ frameUrl: frame.url, topUrl: frame.url, formAction });
  // The content script fills a form that sends elsewhere only when it sends to the origin named here.
  const formOrigin = verdict.formElsewhere ?? acceptedElsewhere;
  const command: ContentCommand = { kind: 'fill', ...creds, formOrigin, fromSuggestion };
  const answer = (await sendToFrame(tabId, frame, command)) as FillAnswer | undefined;
  await host.touch();
  return answer ?? { ok: false, error: 'The page did not answer.' };
}

async function fillFromPopup(tabId: number, itemId: string, confirmForeign: boolean, acceptedElsewhere: string | null): Promise<FillAnswer> {
  const engaged = await host.lastEngaged(tabId);
  const frame = await frameFacts(tabId, engaged?.frameId ?? 0);
  if (!frame) return { ok: false, error: 'The page went away.' };
  const verdict = judgeFrame({ frameUrl: frame.url, topUrl: await topUrl(tabId), formAction: engaged?.formAction ?? null });
  if (!verdict.fillable) return { ok: false, error: 'This page cannot be filled.' };
  // A login that does not match the frame is refused outright, never offered for confirmation.
  if (!(await host.firstMatches(itemId, frame.url, engaged?.field ?? 'login'))) return { ok: false, error: NO_MATCH };
  if (verdict.foreignTop && !confirmForeign) {
    return { ok: false, confirm: { loginSite: verdict.foreignTop.frameSite, topSite: verdict.foreignTop.topSite } };
  }
  // A form known to send elsewhere is named first; one not yet seen (no field was engaged) is
  // named by the content script, which finds it when it fills.
  if (verdict.formElsewhere && verdict.formElsewhere !== acceptedElsewhere) return { ok: false, sendsTo: verdict.formElsewhere };
  return fill(tabId, frame, engaged?.field ?? 'login', itemId, false, engaged?.formAction ?? null, acceptedElsewhere);
}

async function fillByShortcut(): Promise<void> {
  const [tab] = await chrome.tabs.query({ active: true, lastFocusedWindow: true });
  if (tab?.id === undefined) return;
  const engaged = await host.lastEngaged(tab.id);
  const frame = await frameFacts(tab.id, engaged?.frameId ?? 0);
  if (!frame) return;
  // A frame of another site than the page's, or a form that sends to another origin, needs the
  // popup's confirmation: the shortcut has nowhere to ask for it, so it never fills them.
  const verdict = judgeFrame({ frameUrl: frame.url, topUrl: await topUrl(tab.id), formAction: engaged?.formAction ?? null });
  if (verdict.foreignTop || verdict.formElsewhere) return;
  const itemId = await host.firstMatch(frame.url, engaged?.field ?? 'login');
  if (itemId) await fill(tab.id, frame, engaged?.field ?? 'login', itemId, false, engaged?.formAction ?? null);
}

// ---- requests by sender ----

async function fromContent(m: ContentRequest, sender: chrome.runtime.MessageSender): Promise<unknown> {
  const tabId = sender.tab!.id!;
  const frameId = sender.frameId ?? 0;
  const frameUrl = sender.url ?? '';
  switch (m.kind) {
    case 'field-engaged': {
      const field: FieldKind = m.field === 'otp' ? 'otp' : 'login';
      const formAction = typeof m.formAction === 'string' ? m.formAction.slice(0, 4096) : null;
      const suggest = await host.engage({ tabId, frameId, frameUrl, topUrl: sender.tab?.url ?? '', field, formAction });
      await host.touch();
      return { suggest };
    }
    case 'suggestion-opened':
      await host.suggestionOpened(tabId, frameId, String(m.nonce));
      return null;
    case 'submitted': {
      const offered = await host.submitted(tabId, frameUrl, String(m.username ?? ''), String(m.password ?? ''));
      if (offered) await sendToFrame(tabId, { frameId: 0, url: '', parentFrameId: -1 }, { kind: 'show-prompt' });
      return { offered };
    }
    case 'prompt-pending':
      return { pending: frameId === 0 && (await host.pendingOffer(tabId)) !== null };
    default:
      return null;
  }
}

async function fromSuggestion(m: SuggestRequest, sender: chrome.runtime.MessageSender): Promise<unknown> {
  const tabId = sender.tab!.id!;
  const holder = await host.suggestionHolder(tabId, String(m.nonce), sender.frameId ?? -1);
  const parent = holder === null ? null : await frameFacts(tabId, holder);
  if (!parent) return null;
  const engaged = await host.engagement(tabId, parent.frameId);
  // The page frame must still be the one whose field was engaged.
  if (!engaged || engaged.frameUrl !== parent.url) return null;
  switch (m.kind) {
    case 'suggest-list':
      return host.suggestions(tabId, parent.frameId);
    case 'suggest-pick': {
      const verdict = judgeFrame({ frameUrl: parent.url, topUrl: await topUrl(tabId), formAction: engaged.formAction });
      if (verdict.foreignTop) return { ok: false, error: 'Fill this frame from the toolbar button.' };
      if (verdict.formElsewhere && m.formElsewhereAccepted !== true) return { ok: false, error: `This form sends to ${verdict.formElsewhere}.` };
      const answer = await fill(tabId, parent, engaged.field, String(m.itemId), true, engaged.formAction);
      if (answer.ok) await sendToFrame(tabId, parent, { kind: 'close-suggestion' });
      return answer;
    }
    case 'suggest-close':
      await sendToFrame(tabId, parent, { kind: 'close-suggestion' });
      return null;
    default:
      return null;
  }
}

async function fromPrompt(m: PromptRequest, sender: chrome.runtime.MessageSender): Promise<unknown> {
  const tabId = sender.tab!.id!;
  // The prompt is only ever put into the tab's top page.
  const parent = await frameFacts(tabId, 0);
  if (!parent) return null;
  switch (m.kind) {
    case 'prompt-offer':
      return host.pendingOffer(tabId);
    case 'prompt-answer':
      try {
        await host.answerOffer(tabId, m.accept === true);
      } finally {
        await sendToFrame(tabId, parent, { kind: 'close-prompt' });
      }
      await host.touch();
      return { ok: true };
    default:
      return null;
  }
}

async function activeTabOf(given: number | undefined): Promise<number | null> {
  if (typeof given === 'number') return given;
  const [tab] = await chrome.tabs.query({ active: true, lastFocusedWindow: true });
  return tab?.id ?? null;
}

async function fromPopup(m: PopupRequest & { tabId?: number }, tabId: number | null): Promise<unknown> {
  if (m.kind !== 'popup-state') await host.touch();
  switch (m.kind) {
    case 'popup-state':
      return host.state();
    case 'popup-restore':
      return host.restore(String(m.syncUrl), String(m.account), String(m.password));
    case 'popup-unlock':
      return host.unlock(String(m.password));
    case 'popup-new-password':
      return host.provideNewPassword(String(m.password));
    case 'popup-lock':
      return host.lock();
    case 'popup-sync':
      return host.syncNow();
    case 'popup-list': {
      // The logins of the frame the popup would fill come first.
      const engaged = tabId === null ? null : await host.lastEngaged(tabId);
      const frame = tabId === null ? null : await frameFacts(tabId, engaged?.frameId ?? 0);
      return host.list(String(m.query ?? ''), frame?.url ?? null);
    }
    case 'popup-secret':
      return host.secret(String(m.itemId), m.field);
    case 'popup-copied':
      return host.copied();
    case 'popup-fill':
      if (tabId === null) return { ok: false, error: 'No page to fill.' };
      return fillFromPopup(tabId, String(m.itemId), m.confirmForeign === true, typeof m.acceptedElsewhere === 'string' ? m.acceptedElsewhere : null);
    default:
      return null;
  }
}

async function route(message: Record<string, unknown>, sender: chrome.runtime.MessageSender): Promise<unknown> {
  const url = sender.url ?? '';
  const fromExtension = url.startsWith(`${EXTENSION_ORIGIN}/`);
  if (message.to === 'storage' && url === page('offscreen.html')) {
    if (message.op === 'load') return chrome.storage.local.get(null);
    if (message.op === 'set') return chrome.storage.local.set({ [String(message.key)]: String(message.value) });
    if (message.op === 'remove') return chrome.storage.local.remove(String(message.key));
    return null;
  }
  if (message.to === 'vault-host') return undefined; // the offscreen document's own traffic
  if (sender.tab?.id !== undefined) {
    if (url.startsWith(page('suggest.html'))) return fromSuggestion(message as SuggestRequest, sender);
    if (url.startsWith(page('prompt.html'))) return fromPrompt(message as PromptRequest, sender);
    if (!fromExtension) return fromContent(message as ContentRequest, sender);
  }
  if (url.startsWith(page('popup.html'))) {
    const given = Number(new URL(url).searchParams.get('tab'));
    return fromPopup(message as PopupRequest, await activeTabOf(Number.isInteger(given) && given > 0 ? given : undefined));
  }
  return null;
}

chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (sender.id !== chrome.runtime.id || message === null || typeof message !== 'object') return false;
  if ((message as { to?: string }).to === 'vault-host') return false;
  route(message as Record<string, unknown>, sender).then(
    (value) => sendResponse({ ok: true, value: value ?? null }),
    (e) => sendResponse({ ok: false, error: e instanceof Error ? e.message : String(e) }),
  );
  return true;
});

chrome.tabs.onRemoved.addListener((tabId) => void host.forgetTab(tabId).catch(() => {}));
chrome.webNavigation.onCommitted.addListener((d) => void host.forgetFrame(d.tabId, d.frameId).catch(() => {}));

chrome.commands.onCommand.addListener((command) => {
  if (command === 'fill-login') void fillByShortcut().catch(() => {});
});

// The host starts with the browser, so the first popup finds it ready.
chrome.runtime.onStartup.addListener(() => void host.state().catch(() => {}));
chrome.runtime.onInstalled.addListener(() => void host.state().catch(() => {}));
