// The inline suggestion: the logins matching the field's frame, drawn in the extension's own
// frame. A pick counts only as the user's trusted click or key while this frame has been
// visible and still; the fill itself is decided and checked again by the service worker and
// the content script.
import type { FillAnswer, SuggestionList } from '../messages';
import { askWorker, VisibleGuard } from './visible-guard';

const guard = new VisibleGuard(document.body);
const list = document.getElementById('list')!;
const note = document.getElementById('note')!;
const warn = document.getElementById('warn')!;
let elsewhereAccepted = false;
let nonce = '';
let armedId: string | null = null;

function row(id: string, name: string, user: string): HTMLLIElement {
  const li = document.createElement('li');
  const b = document.createElement('button');
  b.className = 'pick';
  b.dataset.id = id;
  // A long name or username is cut to the frame's width; the whole of it shows on hover.
  b.title = user ? `${name}\n${user}` : name;
  const n = document.createElement('div');
  n.className = 'name';
  n.textContent = name;
  const u = document.createElement('div');
  u.className = 'user';
  u.textContent = user;
  b.append(n, u);
  li.append(b);
  return li;
}

async function pick(e: Event, id: string, formElsewhere: string | null): Promise<void> {
  if (!guard.mayAct(e)) {
    note.textContent = 'Not filled: this suggestion was not fully visible.';
    return;
  }
  // A form that sends elsewhere: the first pick names the place, a second one fills.
  if (formElsewhere && !(elsewhereAccepted && armedId === id)) {
    armedId = id;
    elsewhereAccepted = true;
    note.textContent = `This form sends your login to ${formElsewhere}. Choose it again to fill anyway.`;
    return;
  }
  const answer = await askWorker<FillAnswer>({ kind: 'suggest-pick', nonce, itemId: id, formElsewhereAccepted: elsewhereAccepted });
  if (!answer || !answer.ok) note.textContent = answer && 'error' in answer ? `Not filled: ${answer.error}` : 'Not filled.';
}

async function start(): Promise<void> {
  const shown = await askWorker<SuggestionList>({ kind: 'suggest-list', nonce });
  if (!shown) {
    // Not the word the content script gave (the page may post words of its own): wait for the next.
    nonce = '';
    return;
  }
  if (shown.items.length === 0) {
    void askWorker({ kind: 'suggest-close', nonce });
    return;
  }
  document.getElementById('site')!.textContent = shown.field === 'otp' ? `One-time code · ${shown.site}` : shown.site;
  if (shown.formElsewhere) {
    warn.hidden = false;
    warn.textContent = `This form sends to ${shown.formElsewhere}`;
  }
  for (const i of shown.items) list.append(row(i.id, i.name, i.username));
  list.addEventListener('click', (e) => {
    const b = (e.target as Element).closest('button.pick') as HTMLButtonElement | null;
    if (b?.dataset.id) void pick(e, b.dataset.id, shown.formElsewhere);
  });
  list.addEventListener('keydown', (e) => {
    const buttons = [...list.querySelectorAll<HTMLButtonElement>('button.pick')];
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    if (e.key === 'ArrowDown') buttons[Math.min(at + 1, buttons.length - 1)]?.focus();
    else if (e.key === 'ArrowUp') buttons[Math.max(at - 1, 0)]?.focus();
    else if (e.key === 'Escape') void askWorker({ kind: 'suggest-close', nonce });
    else return;
    e.preventDefault();
  });
  // Focus handed over from the field (arrow down) lands on the first login.
  addEventListener('focus', () => list.querySelector<HTMLButtonElement>('button.pick')?.focus());
}

// The content script posts the word once this frame has loaded; a word the worker does not know is dropped.
addEventListener('message', (e: MessageEvent) => {
  const word = (e.data as { ferrolithSuggestion?: unknown } | null)?.ferrolithSuggestion;
  if (nonce !== '' || typeof word !== 'string') return;
  nonce = word;
  void start();
});
