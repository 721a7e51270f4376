// A small WebDriver client over plain HTTP (W3C WebDriver), enough to drive the real window
// through WebKitWebDriver: sessions, elements found in the page, clicks, typing, screenshots.
import { writeFileSync } from 'node:fs';

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const END = '\uE010';
const BACKSPACE = '\uE003';

// Finds the first visible element of a kind in the page (run inside the page).
const FIND = `
const [kind, value, scope] = arguments;
const root = scope ? document.querySelector(scope) : document;
if (!root) return null;
const visible = (e) => !!(e && !e.closest('[inert]') && (e.offsetWidth || e.offsetHeight || e.getClientRects().length));
const text = (e) => (e.textContent || '').replace(/\\s+/g, ' ').trim();
let all = [];
if (kind === 'css') all = [...root.querySelectorAll(value)];
if (kind === 'label') {
  for (const l of root.querySelectorAll('label')) {
    const own = [...l.childNodes].filter((n) => !(n instanceof HTMLElement) || !n.matches('input,textarea,select'));
    const words = own.map((n) => n.textContent || '').join(' ').replace(/\\s+/g, ' ').trim();
    if (words === value && l.control) all.push(l.control);
  }
  all.push(...root.querySelectorAll('[aria-label="' + CSS.escape(value) + '"]'));
  all.push(...root.querySelectorAll('[placeholder="' + CSS.escape(value) + '"]'));
}
if (kind === 'button') {
  const label = (b) => b.querySelector('.side-label');
  all = [...root.querySelectorAll('button,[role=tab],[role=menuitem],.side-entry')]
    .filter((b) => text(b) === value || b.getAttribute('aria-label') === value
      || (label(b) && text(label(b)) === value));
}
if (kind === 'row') {
  all = [...root.querySelectorAll('.list-scroll .row')]
    .filter((r) => r.querySelector('.row-name') && text(r.querySelector('.row-name')) === value);
}
return all.find(visible) || null;
`;

export class WebDriverError extends Error {}

export class Session {
  constructor(driverUrl, id, shots) {
    this.base = `${driverUrl}/session/${id}`;
    this.driverUrl = driverUrl;
    this.shots = shots;
  }

  static async start(driverUrl, binary, args, shots) {
    const r = await call(driverUrl, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(driverUrl, r.sessionId, shots);
  }

  cmd(method, path, body) { return call(this.base, method, path, body); }
  end() { return this.cmd('DELETE', '').catch(() => undefined); }

  script(source, ...args) { return this.cmd('POST', '/execute/sync', { script: source, args }); }
  // The script's last argument is the callback that ends it.
  scriptAsync(source, ...args) { return this.cmd('POST', '/execute/async', { script: source, args }); }
  async find(kind, value, scope) {
    const el = await this.script(FIND, kind, value, scope ?? null);
    return el ? el[ELEMENT] : null;
  }

  // Waits until `probe` gives a value that is not null/false, then returns it.
  async until(what, probe, timeoutMs = 30_000) {
    const deadline = Date.now() + timeoutMs;
    let last;
    for (;;) {
      try {
        last = await probe();
        if (last !== null && last !== undefined && last !== false) return last;
      } catch (e) { last = e; }
      if (Date.now() > deadline) throw new WebDriverError(`timed out waiting for ${what} (last: ${last})`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  element(kind, value, scope, timeoutMs) {
    return this.until(`${kind} "${value}"`, () => this.find(kind, value, scope), timeoutMs);
  }
  gone(kind, value, timeoutMs) {
    return this.until(`${kind} "${value}" to go`, async () => (await this.find(kind, value)) === null, timeoutMs);
  }

  async click(kind, value, scope) {
    const el = await this.element(kind, value, scope);
    // A user scrolls a list to what they click; WebKit's driver does not scroll an inner
    // scrolling box (the sidebar's) itself, and calls an element half out of it not interactable.
    await this.script("arguments[0].scrollIntoView({ block: 'nearest' });", { [ELEMENT]: el });
    await this.cmd('POST', `/element/${el}/click`, {});
  }
  async type(kind, value, text, scope) {
    const el = await this.element(kind, value, scope);
    // Delete what is there key by key, as a user would: the page sees the edit (a WebDriver
    // "clear" sets the value behind the page's back).
    const length = await this.script('return arguments[0].value.length;', { [ELEMENT]: el });
    const keys = END + BACKSPACE.repeat(length) + text;
    if (keys !== '') await this.cmd('POST', `/element/${el}/value`, { text: keys });
  }
  async textOf(css) {
    return this.script('const e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);
  }
  async texts(css) {
    return this.script('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim());', css);
  }

  async screenshot(name) {
    const png = await this.cmd('GET', '/screenshot');
    writeFileSync(`${this.shots}/${name}.png`, Buffer.from(png, 'base64'));
  }
}

async function call(base, method, path, body) {
  const res = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json().catch(() => ({}));
  if (!res.ok) {
    const v = json.value ?? {};
    throw new WebDriverError(`${method} ${path}: ${v.error ?? res.status} ${v.message ?? ''}`.trim());
  }
  return json.value;
}
