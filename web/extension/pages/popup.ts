// The popup: first run (restore from the sync server), unlock, and once open the search with
// the logins of the current tab first; copy, fill, lock and the sync status. Keyboard first:
// the focus starts in the field to type in; arrows move through the list and Enter fills.
import type { FillAnswer, PopupItem, PopupRequest, PopupState } from '../messages';
import { LoginList } from './login-list';

const app = document.getElementById('app')!;
const COPY_NOTICE = 'Copied — clears in 25s';

async function ask<T>(request: PopupRequest): Promise<T> {
  const reply = (await chrome.runtime.sendMessage(request)) as { ok: boolean; value: T; error?: string } | undefined;
  if (!reply) throw new Error('The extension did not answer.');
  if (!reply.ok) throw new Error(reply.error ?? 'Something went wrong.');
  return reply.value;
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, props: Partial<HTMLElementTagNameMap[K]> & { className?: string } = {}, ...children: (Node | string)[]): HTMLElementTagNameMap[K] {
  const node = Object.assign(document.createElement(tag), props);
  node.append(...children);
  return node;
}

function field(label: string, input: HTMLInputElement): HTMLElement {
  const wrap = el('div');
  const id = `f-${label.replace(/\W+/g, '-').toLowerCase()}`;
  input.id = id;
  wrap.append(el('label', { htmlFor: id, textContent: label }), input);
  return wrap;
}

function formScreen(title: string, inputs: HTMLInputElement[], labels: string[], submitText: string,
  submit: (values: string[]) => Promise<void>): void {
  const error = el('div', { className: 'error', role: 'alert' } as Partial<HTMLDivElement>);
  const button = el('button', { type: 'submit', className: 'primary', textContent: submitText });
  const form = el('form', {}, el('h1', { textContent: title }), ...inputs.map((inp, i) => field(labels[i], inp)), button, error);
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    error.textContent = '';
    button.disabled = true;
    button.textContent = 'Verifying…';
    submit(inputs.map((i) => i.value)).then(render, (err: Error) => {
      error.textContent = err.message;
      button.disabled = false;
      button.textContent = submitText;
      inputs[inputs.length - 1].select();
    });
  });
  app.replaceChildren(form);
  (inputs.find((i) => i.value === '') ?? inputs[0]).focus();
}

function firstRun(state: PopupState): void {
  const server = el('input', { type: 'url', value: state.syncUrl, autocomplete: 'off', required: true });
  const account = el('input', { type: 'text', autocomplete: 'username', required: true });
  const password = el('input', { type: 'password', autocomplete: 'current-password', required: true });
  formScreen('Restore your vault', [server, account, password], ['Sync server', 'Account', 'Master password'], 'Restore',
    ([syncUrl, acc, pw]) => ask({ kind: 'popup-restore', syncUrl, account: acc, password: pw }));
}

function locked(state: PopupState): void {
  const password = el('input', { type: 'password', autocomplete: 'current-password', required: true });
  formScreen(`Unlock ${state.account ?? 'the vault'}`, [password], ['Master password'], 'Unlock',
    ([pw]) => ask({ kind: 'popup-unlock', password: pw }));
}

function statusText(s: PopupState): string {
  if (s.storeProblem) return s.storeProblem;
  if (s.passwordPrompt) return 'The master password was changed on another device.';
  if (s.syncState === 'syncing') return 'Syncing…';
  return s.syncMessage || (s.syncState === 'ok' ? 'Synced' : '');
}

const isProblem = (s: PopupState) => s.syncState === 'error' || s.storeProblem !== null;

function unlocked(state: PopupState): void {
  const search = el('input', { type: 'search', placeholder: 'Search logins', autocomplete: 'off' });
  search.setAttribute('aria-label', 'Search');
  const lock = el('button', { textContent: 'Lock', title: 'Lock the vault' });
  const status = el('div', { className: `status${isProblem(state) ? ' error' : ''}`, textContent: statusText(state) });
  const notice = el('div', { className: 'notice', role: 'status' } as Partial<HTMLDivElement>);
  const extra = el('div');
  const list = new LoginList((item, action) => void (action === 'fill' ? fill(item) : copy(item, action)));

  if (state.passwordPrompt) {
    const pw = el('input', { type: 'password', placeholder: 'New master password' });
    pw.setAttribute('aria-label', 'New master password');
    const go = el('button', { textContent: 'Continue', className: 'primary' });
    go.addEventListener('click', () => void ask({ kind: 'popup-new-password', password: pw.value }).then(render, (e: Error) => { notice.textContent = e.message; }));
    extra.append(el('div', { className: 'confirm' }, el('div', { textContent: 'Enter the new master password to keep syncing.' }), pw, el('div', { className: 'actions' }, go)));
  }

  const copy = async (item: PopupItem, f: 'username' | 'password' | 'totp') => {
    try {
      const value = await ask<string | null>({ kind: 'popup-secret', itemId: item.id, field: f });
      if (!value) throw new Error('Nothing to copy.');
      await navigator.clipboard.writeText(value);
      await ask({ kind: 'popup-copied' });
      notice.textContent = COPY_NOTICE;
    } catch (e) {
      notice.textContent = (e as Error).message;
    }
  };
  // A fill the user must confirm first: what is at stake, Cancel (focused) and Fill anyway.
  const confirmFirst = (text: string, fillAnyway: () => void) => {
    const yes = el('button', { className: 'primary', textContent: 'Fill anyway' });
    const no = el('button', { textContent: 'Cancel' });
    yes.addEventListener('click', fillAnyway);
    no.addEventListener('click', () => { extra.replaceChildren(); search.focus(); });
    const dialog = el('div', { className: 'confirm', role: 'alertdialog' } as Partial<HTMLDivElement>,
      el('div', { id: 'confirm-text', textContent: text }), el('div', { className: 'actions' }, no, yes));
    dialog.setAttribute('aria-labelledby', 'confirm-text');
    extra.replaceChildren(dialog);
    no.focus();
  };
  const fill = async (item: PopupItem, confirmForeign = false, acceptedElsewhere: string | null = null) => {
    extra.replaceChildren();
    const answer = await ask<FillAnswer>({ kind: 'popup-fill', itemId: item.id, confirmForeign, acceptedElsewhere }).catch((e: Error) => ({ ok: false as const, error: e.message }));
    if (answer.ok) {
      notice.textContent = 'Filled';
      window.close();
    } else if ('confirm' in answer) {
      confirmFirst(`This login is for ${answer.confirm.loginSite}, shown inside a page of ${answer.confirm.topSite}. That page may be trying to trick you.`,
        () => void fill(item, true, acceptedElsewhere));
    } else if ('sendsTo' in answer) {
      const sendsTo = answer.sendsTo;
      confirmFirst(`This form sends your login to ${sendsTo}, not to the page's own site.`, () => void fill(item, confirmForeign, sendsTo));
    } else notice.textContent = answer.error;
  };
  const refresh = async () => {
    const query = search.value;
    list.show(await ask<PopupItem[]>({ kind: 'popup-list', query }), query);
  };
  search.addEventListener('input', () => { list.reset(); void refresh(); });
  search.addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown') list.move(1);
    else if (e.key === 'ArrowUp') list.move(-1);
    else if (e.key === 'Enter') {
      const item = list.current();
      if (item) void fill(item);
    } else return;
    e.preventDefault();
  });
  lock.addEventListener('click', () => void ask({ kind: 'popup-lock' }).then(render));
  // The status follows the vault's cycles while the popup is open; a prompt that appears, or a
  // lock (auto-lock), draws the popup again.
  const follow = setInterval(() => {
    void ask<PopupState>({ kind: 'popup-state' }).then((now) => {
      if (now.status !== 'unlocked' || (now.passwordPrompt !== null) !== (state.passwordPrompt !== null)) {
        clearInterval(follow);
        void render();
        return;
      }
      status.textContent = statusText(now);
      status.className = `status${isProblem(now) ? ' error' : ''}`;
    }, () => clearInterval(follow));
  }, 1000);
  app.replaceChildren(el('div', { className: 'bar' }, search, lock), status, extra, list.element, list.empty, notice, list.said);
  search.focus();
  void refresh();
}

async function render(): Promise<void> {
  const state = await ask<PopupState>({ kind: 'popup-state' });
  if (state.status === 'empty') firstRun(state);
  else if (state.status === 'locked') locked(state);
  else unlocked(state);
}

render().catch((e: Error) => { app.textContent = e.message; });
