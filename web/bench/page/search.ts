// A keystroke in the workspace's search field: the product's App over a seeded local store,
// unlocked through its own form; each key is typed as an input event, and the time runs from
// the event to the task after the next painted frame.
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import '../../ui/theme/theme.css';
import '../../ui/theme/motion';
import { App } from '../../ui/frame/App';
import { createVault, encryptVault, vaultText, VAULT_KEY, SETTINGS_KEY } from '../../engine';
import { realisticItems } from '../persist';

const PASSWORD = 'bench-password-1';

/** A row of the workspace once revealed: it is drawn, hidden, while the opening animation runs. */
export const SHOWN_ROW = '.workspace:not(.preparing) .list-scroll .row';

export function waitFor<T>(find: () => T | null | undefined, ms = 120_000): Promise<T> {
  const start = performance.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      const found = find();
      if (found) resolve(found);
      else if (performance.now() - start > ms) reject(new Error('the workspace did not show'));
      else setTimeout(poll, 20);
    };
    poll();
  });
}

// React reads the value through the element's own setter, so set it there and announce it.
export function type(input: HTMLInputElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
}

const painted = (t0: number) =>
  new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0)));

/** The product's App drawn over the seeded store, the password typed, ready for Enter. */
export async function lockedApp(password: string): Promise<{ host: HTMLDivElement; root: Root; unlock: HTMLButtonElement }> {
  const host = document.createElement('div');
  host.style.cssText = 'position:fixed;inset:0;';
  document.body.appendChild(host);
  const root = createRoot(host);
  root.render(createElement(App));
  type(await waitFor(() => host.querySelector<HTMLInputElement>('input[placeholder="Enter master password"]')), password);
  const unlock = await waitFor(() => [...host.querySelectorAll('button')].find((b) => b.textContent?.includes('Unlock Vault')));
  // A user types into a settled screen: its backdrop grids are drawn just after its first frame.
  await waitFor(() => [...host.querySelectorAll<HTMLCanvasElement>('canvas.hero-grid, canvas.auth-grid')].every((c) =>
    c.width === Math.round(c.getBoundingClientRect().width * devicePixelRatio)) || null);
  return { host, root, unlock };
}

export interface SearchFigures {
  items: number;
  keyMs: number[];
  rows: number;
}

export async function benchSearch(n: number): Promise<SearchFigures> {
  const made = await createVault('bench@example.org', PASSWORD, { kdf: { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'YmVuY2gtc2FsdC0xMjM0NQ' } });
  const doc = await encryptVault({ ...made.unlocked, items: realisticItems(n) });
  localStorage.setItem(VAULT_KEY, vaultText(doc));
  localStorage.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: '', autoLockMinutes: 0 }));
  const { host, root, unlock } = await lockedApp(PASSWORD);
  try {
    unlock.click();
    await waitFor(() => host.querySelector(SHOWN_ROW));
    const search = await waitFor(() => host.querySelector<HTMLInputElement>('input[placeholder="search vault…"]'));
    const keyMs: number[] = [];
    let text = '';
    for (const key of ['b', 'a', 'n', 'k', ' ', '1', 'del', 'del', 'del', 'del', 'del', 'del']) {
      text = key === 'del' ? text.slice(0, -1) : text + key;
      const t0 = performance.now();
      type(search, text);
      keyMs.push(await painted(t0));
    }
    return { items: n, keyMs, rows: host.querySelectorAll('.list-scroll .row').length };
  } finally {
    root.unmount();
    host.remove();
    localStorage.removeItem(VAULT_KEY);
    localStorage.removeItem(SETTINGS_KEY);
  }
}
