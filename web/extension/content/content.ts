// The content script, in every frame of every page. It only ever acts on the user's own click or
// key (never on page load, never on an event the page made), draws the extension's suggestion
// and save prompt as frames of the extension (the page cannot read or script them), and fills a
// field only when the user can see it and the extension's frame where it was put.
import { randomBytes } from '../../crypto';
import { fieldKind, firstLoginField, formActionOf, isInput, loginFieldsOf } from './fields';
import { boxOf, measure, VisibilityWatch } from './measure';
import { moved, whyHidden, type Box } from '../decisions/field-visibility';
import type { ContentCommand, ContentRequest, FieldKind, FillAnswer } from '../messages';

const watch = new VisibilityWatch();
const SUGGESTION_WIDTH = 300;
const SUGGESTION_HEIGHT = 190;
// The browser's visibility tracking answers at most every 100 ms: how long to wait for it to
// see the fields once our frame is gone, or for a first answer about fields it was not watching.
const TRACKING_SETTLE_MS = 300;
const TRACKING_FIRST_MS = 400;

interface Shown {
  frame: HTMLIFrameElement;
  field: HTMLInputElement;
  fieldBox: Box;
  frameBox: Box;
}

let engaged: { field: HTMLInputElement; kind: FieldKind } | null = null;
let shown: Shown | null = null;
let prompt: HTMLIFrameElement | null = null;

async function ask<T>(request: ContentRequest): Promise<T | null> {
  try {
    const reply = (await chrome.runtime.sendMessage(request)) as { ok: boolean; value: T } | undefined;
    return reply?.ok ? reply.value : null;
  } catch {
    return null; // the extension was reloaded or is stopping
  }
}

// Our frames get styles the page's sheets cannot reach: inline, with every property reset.
function extensionFrame(src: string, css: string): HTMLIFrameElement {
  const frame = document.createElement('iframe');
  frame.src = chrome.runtime.getURL(src);
  frame.setAttribute('style', `all: initial; position: absolute; z-index: 2147483647; border: 0; background: transparent; color-scheme: normal; ${css}`);
  frame.setAttribute('allowtransparency', 'false');
  return frame;
}

function closeSuggestion(): void {
  if (!shown) return;
  shown.frame.remove();
  watch.unwatch(shown.frame);
  shown = null;
}

function showSuggestion(field: HTMLInputElement): void {
  closeSuggestion();
  const box = boxOf(field);
  const left = box.left + scrollX;
  const top = box.top + box.height + 2 + scrollY;
  const frame = extensionFrame('suggest.html', `left: ${left}px; top: ${top}px; width: ${Math.max(SUGGESTION_WIDTH, box.width)}px; height: ${SUGGESTION_HEIGHT}px;`);
  // The frame learns which field it serves from a word only it receives: a message posted to
  // its own window, which the page can neither read nor forge without the word.
  const nonce = randomWord();
  void ask({ kind: 'suggestion-opened', nonce });
  frame.addEventListener('load', () => frame.contentWindow?.postMessage({ ferrolithSuggestion: nonce }, new URL(frame.src).origin), { once: true });
  document.documentElement.appendChild(frame);
  shown = { frame, field, fieldBox: box, frameBox: boxOf(frame) };
  watch.watch(frame);
}

function randomWord(): string {
  const bytes = randomBytes(18);
  return btoa(String.fromCharCode(...bytes)).replace(/[+/=]/g, (c) => (c === '+' ? '-' : c === '/' ? '_' : ''));
}

async function engage(field: HTMLInputElement): Promise<void> {
  const kind = fieldKind(field);
  if (!kind) return;
  engaged = { field, kind };
  watch.watch(field);
  for (const f of Object.values(loginFieldsOf(field))) if (f) watch.watch(f);
  const answer = await ask<{ suggest: boolean }>({ kind: 'field-engaged', field: kind, formAction: formActionOf(field) });
  if (answer?.suggest && engaged?.field === field && document.activeElement === field) showSuggestion(field);
}

// Only the user's own pointer and keys engage a field: events the page dispatches are not trusted.
addEventListener('pointerdown', (e) => {
  if (!e.isTrusted) return;
  const target = e.composedPath()[0];
  if (shown && target !== shown.field && target !== shown.frame) closeSuggestion();
  if (isInput(target)) void engage(target);
}, true);

// The focus moving on (to anything but the field or the suggestion itself) takes the suggestion away.
addEventListener('focusin', (e) => {
  const target = e.composedPath()[0];
  if (shown && target !== shown.field && target !== shown.frame) closeSuggestion();
}, true);

addEventListener('keyup', (event) => {
  const e = event as KeyboardEvent;
  if (!e.isTrusted) return;
  const target = e.composedPath()[0];
  if (e.key === 'Escape') return closeSuggestion();
  // Tab's keyup lands on the field the key moved to; arrow down asks for the list again.
  if ((e.key === 'Tab' || e.key === 'ArrowDown') && isInput(target)) {
    if (shown?.field === target && e.key === 'ArrowDown') shown.frame.focus();
    else void engage(target);
  }
}, true);

// ---- filling ----

function problemWith(el: Element, at: Box | null): string | null {
  const why = whyHidden(measure(el, watch, at));
  return why ? `The field is ${why === 'covered' ? 'covered by the page' : why === 'not visible' ? 'not visible' : why}.` : null;
}

function setValue(el: HTMLInputElement, value: string): void {
  el.focus();
  // The native setter, so that frameworks that track the value see the change.
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')?.set;
  if (setter) setter.call(el, value);
  else el.value = value;
  el.dispatchEvent(new Event('input', { bubbles: true }));
  el.dispatchEvent(new Event('change', { bubbles: true }));
}

async function fill(command: Extract<ContentCommand, { kind: 'fill' }>): Promise<FillAnswer> {
  if (command.fromSuggestion) {
    // The extension's own frame must be where it was put, whole and untouched by the page.
    if (!shown || !engaged || shown.field !== engaged.field) return { ok: false, error: 'The suggestion is gone.' };
    if (!shown.frame.isConnected || moved(shown.frameBox, boxOf(shown.frame))) return { ok: false, error: 'The page moved the suggestion.' };
    const frameProblem = whyHidden(measure(shown.frame, watch, shown.frameBox));
    if (frameProblem) return { ok: false, error: `The page changed the suggestion (${frameProblem}).` };
  }
  const at = shown && engaged && shown.field === engaged.field ? shown.fieldBox : null;
  // Our own frame covers the fields below the one it serves: it goes before they are judged.
  const hadFrame = shown !== null;
  closeSuggestion();
  const start = engaged?.field.isConnected ? engaged.field : firstLoginField(document);
  if (!start) return { ok: false, error: 'No login field on this page.' };
  const formOrigin = start.form ? originOf(start.form.action) : null;
  // The form must still send where the suggestion said (its own origin, or the one it named).
  if (formOrigin !== null && formOrigin !== location.origin && formOrigin !== command.formOrigin) {
    // A fill that named no destination (the popup's, before any field was engaged) learns it here,
    // so the popup can name it and ask.
    if (command.formOrigin === null && !command.fromSuggestion) return { ok: false, sendsTo: formOrigin };
    return { ok: false, error: 'The form now sends elsewhere.' };
  }
  if (command.code !== undefined) {
    await watch.settled([start], TRACKING_SETTLE_MS);
    const problem = problemWith(start, start === engaged?.field ? at : null);
    if (problem) return { ok: false, error: problem };
    setValue(start, command.code);
    return { ok: true };
  }
  const { username, password } = loginFieldsOf(start);
  const targets = [username, password].filter((f): f is HTMLInputElement => f !== null);
  if (targets.length === 0) return { ok: false, error: 'No login field on this page.' };
  // The browser's visibility tracking is given time to see them uncovered (or to see them at
  // all, for fields it was not watching yet).
  await watch.settled(targets, hadFrame ? TRACKING_SETTLE_MS : TRACKING_FIRST_MS);
  // Every field to be written must be visible: nothing is written when one is not.
  for (const f of targets) {
    const problem = problemWith(f, f === engaged?.field ? at : null);
    if (problem) return { ok: false, error: problem };
  }
  if (username && command.username !== undefined) setValue(username, command.username);
  if (password && command.password !== undefined) setValue(password, command.password);
  return { ok: true };
}

function originOf(url: string): string | null {
  try {
    const u = new URL(url, location.href);
    return u.protocol === 'http:' || u.protocol === 'https:' ? u.origin : null;
  } catch {
    return null;
  }
}

// ---- saving ----

function showPrompt(): void {
  if (window !== top || (prompt && prompt.isConnected)) return;
  prompt = extensionFrame('prompt.html', 'position: fixed; top: 12px; right: 12px; width: 340px; height: 150px;');
  document.documentElement.appendChild(prompt);
}

addEventListener('submit', (e) => {
  const form = e.target;
  if (!(form instanceof HTMLFormElement)) return;
  const password = [...form.querySelectorAll('input')].find((i) => i.type === 'password' && i.value !== '');
  if (!password) return;
  const { username } = loginFieldsOf(password);
  void ask({ kind: 'submitted', username: username?.value ?? '', password: password.value });
}, true);

if (window === top) {
  void ask<{ pending: boolean }>({ kind: 'prompt-pending' }).then((a) => {
    if (a?.pending) showPrompt();
  });
}

chrome.runtime.onMessage.addListener((command: ContentCommand, sender, sendResponse) => {
  if (sender.id !== chrome.runtime.id || sender.tab) return false;
  if (command.kind === 'fill') {
    void fill(command).then(sendResponse, () => sendResponse({ ok: false, error: 'The fill failed.' }));
    return true;
  }
  if (command.kind === 'close-suggestion') closeSuggestion();
  if (command.kind === 'show-prompt') showPrompt();
  if (command.kind === 'close-prompt') {
    prompt?.remove();
    prompt = null;
  }
  sendResponse(null);
  return false;
});
