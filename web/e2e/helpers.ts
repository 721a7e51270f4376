// Shared browser-test helpers: a fixture that fails a test on any console error, page error
// or content-security-policy violation, and the real create/unlock flows of the
// authentication screen.
import { test as base, expect, type Page } from '@playwright/test';

export { expect };

// Set by the global set-up, which fails the run when the sync server cannot start.
export const SYNC_URL = process.env.FERROLITH_E2E_SYNC_URL ?? '';
export const SETTINGS_KEY = 'qorv-vault:settings';
export const VAULT_KEY = 'qorv-vault:v1';

// The page document links the web-font stylesheet, which the product's policy refuses
// (style sources of the application only). That refusal, and only that one, is expected.
const FONT_STYLESHEET = 'https://fonts.googleapis.com/';

// Chromium words the refusal as "Refused to load the stylesheet '…'" or, in newer
// versions, "Loading the stylesheet '…' violates the following Content Security Policy…".
export function isExpectedFontRefusal(text: string): boolean {
  return (text.startsWith(`Refused to load the stylesheet '${FONT_STYLESHEET}`)
    || text.startsWith(`Loading the stylesheet '${FONT_STYLESHEET}`))
    && text.includes('Content Security Policy');
}

interface Violation {
  directive: string;
  blocked: string;
  sample: string;
}

function isExpectedViolation(v: Violation): boolean {
  return /^style-src(-elem)?$/.test(v.directive) && v.blocked.startsWith(FONT_STYLESHEET);
}

export interface PageGuard {
  /** Problems seen so far (console errors, page errors, policy violations). */
  problems: string[];
  /** Violations seen so far, the expected font refusal included. */
  violations: Violation[];
  /**
   * Lets the browser's own "Failed to load resource" console error pass for a request the
   * test expects the server to refuse (for example the login that precedes a first
   * registration, or a deliberately wrong password).
   */
  allowRefusal(path: string, status: number): void;
}

/** Watches a page for console errors, page errors and policy violations, and gives each
 * fresh browser context the sync server setting `syncUrl` before the page first loads. */
export async function watchPage(page: Page, syncUrl: string): Promise<PageGuard> {
  const allowed: { path: string; status: number }[] = [];
  const guard: PageGuard = {
    problems: [],
    violations: [],
    allowRefusal: (path, status) => { allowed.push({ path, status }); },
  };
  const isAllowedRefusal = (text: string, url: string) => allowed.some((a) => {
    const m = /status of (\d+)/.exec(text);
    return text.startsWith('Failed to load resource') && m !== null && Number(m[1]) === a.status
      && new URL(url).pathname === a.path;
  });
  page.on('console', (msg) => {
    if (msg.type() !== 'error') return;
    const text = msg.text();
    if (isExpectedFontRefusal(text) || isAllowedRefusal(text, msg.location().url || 'about:blank')) return;
    guard.problems.push(`console: ${text} (${msg.location().url})`);
  });
  page.on('pageerror', (err) => guard.problems.push(`page error: ${err.message}`));
  await page.exposeBinding('__ferrolithViolation', (_source, v: Violation) => {
    guard.violations.push(v);
    if (!isExpectedViolation(v)) guard.problems.push(`policy violation: ${v.directive} ${v.blocked} ${v.sample}`);
  });
  await page.addInitScript((url: string) => {
    // Every notice the page shows, in order, recorded as it appears: a notice lives about two
    // seconds, which a loaded machine can miss when it looks for it later.
    const notices: string[] = [];
    (window as unknown as NoticeLog).__ferrolithNotices = { seen: notices, next: 0 };
    let showing: string | null = null;
    new MutationObserver(() => {
      const text = document.querySelector('.toast')?.textContent ?? null;
      if (text === showing) return;
      showing = text;
      if (text !== null) notices.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
    document.addEventListener('securitypolicyviolation', (e) => {
      (window as unknown as { __ferrolithViolation(v: unknown): void }).__ferrolithViolation({
        directive: e.effectiveDirective || e.violatedDirective,
        blocked: e.blockedURI,
        sample: e.sample,
      });
    });
    // The build's default sync server is not running in tests: a fresh browser context
    // starts with the sync server the test asks for (none by default).
    try {
      if (localStorage.getItem('qorv-vault:settings') === null) {
        localStorage.setItem('qorv-vault:settings', JSON.stringify({ syncUrl: url, autoLockMinutes: 15 }));
      }
    } catch {
      /* storage not available on this document */
    }
  }, syncUrl);
  return guard;
}

interface NoticeLog {
  __ferrolithNotices: { seen: string[]; next: number };
}

/**
 * Waits until the page has shown the notice `text` since the last notice a test took, and
 * takes it: the same notice shown once satisfies one call only. A notice repeated while it
 * still shows does not appear again (wait for the slot to empty first). Works on pages
 * watched by watchPage (every page of the shared fixture).
 */
export async function expectNotice(page: Page, text: string, timeout = 30_000): Promise<void> {
  await expect.poll(() => page.evaluate((wanted) => {
    const log = (window as unknown as NoticeLog).__ferrolithNotices;
    const at = log.seen.indexOf(wanted, log.next);
    if (at < 0) return { shown: log.seen.slice(log.next) };
    log.next = at + 1;
    return { shown: [wanted] };
  }, text), { message: `the notice "${text}"`, timeout }).toEqual({ shown: [text] });
}

export function expectNoProblems(guard: PageGuard): void {
  expect(guard.problems, 'console errors, page errors and policy violations').toEqual([]);
}

export interface FixtureOptions {
  /** The sync server setting written before the page first loads; '' keeps vaults local. */
  syncUrl: string;
}

export const test = base.extend<FixtureOptions & { guard: PageGuard }>({
  syncUrl: ['', { option: true }],
  guard: [
    async ({ page, syncUrl }, use) => {
      const guard = await watchPage(page, syncUrl);
      await use(guard);
      expectNoProblems(guard);
    },
    { auto: true },
  ],
});

/** A fresh account name per call, so that tests sharing one sync server never collide. */
export function uniqueAccount(tag = 'user'): string {
  return `${tag}-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}@e2e.test`;
}

export const authScreen = (page: Page) => page.locator('.auth-screen');
export const modeTab = (page: Page, name: 'Create' | 'Unlock' | 'Restore') =>
  page.getByRole('tablist', { name: 'Vault mode' }).getByRole('tab', { name, exact: true });
export const submitButton = (page: Page) => page.locator('button.auth-submit');
export const masterPassword = (page: Page) => page.getByLabel('MASTER PASSWORD', { exact: true });

/** Waits until the authentication screen has handed over to the workspace. */
export async function waitForWorkspace(page: Page): Promise<void> {
  await expect(authScreen(page)).toHaveCount(0, { timeout: 60_000 });
}

/** Creates a vault through the real create flow (page must not hold a stored vault). */
export async function createVault(page: Page, account: string, password: string): Promise<void> {
  if (!page.url().startsWith('http')) await page.goto('/');
  await expect(authScreen(page)).toBeVisible();
  if ((await modeTab(page, 'Create').getAttribute('aria-selected')) !== 'true') await modeTab(page, 'Create').click();
  await page.getByLabel('ACCOUNT (EMAIL)').fill(account);
  await masterPassword(page).fill(password);
  await page.getByLabel('CONFIRM MASTER PASSWORD').fill(password);
  await submitButton(page).click();
  await waitForWorkspace(page);
}

/** Unlocks the stored vault from the authentication screen. */
export async function unlock(page: Page, password: string): Promise<void> {
  await expect(authScreen(page)).toBeVisible();
  if ((await modeTab(page, 'Unlock').getAttribute('aria-selected')) !== 'true') await modeTab(page, 'Unlock').click();
  await masterPassword(page).fill(password);
  await submitButton(page).click();
  await waitForWorkspace(page);
}

/** Restores a vault from the sync server through the real restore flow on a fresh page. */
export async function restoreVault(page: Page, syncUrl: string, account: string, password: string): Promise<void> {
  await page.goto('/');
  await expect(authScreen(page)).toBeVisible();
  await modeTab(page, 'Restore').click();
  await page.getByLabel('SYNC SERVER').fill(syncUrl);
  await page.getByLabel('ACCOUNT (EMAIL)').fill(account);
  await masterPassword(page).fill(password);
  await submitButton(page).click();
  await waitForWorkspace(page);
}

/** Locks the open vault with the workspace's lock button. */
export async function lockVault(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Lock vault' }).click();
  await expect(authScreen(page)).toBeVisible();
}

/**
 * What the page's store holds under a key, as text: the vault as its compact JSON document, any
 * other value as stored; null when nothing is. Reads the page's IndexedDB directly.
 */
export function storedValue(page: Page, key: string): Promise<string | null> {
  return page.evaluate(async (key) => {
    const names = (await indexedDB.databases()).map((d) => d.name);
    if (!names.includes('qorv-vault')) return null;
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const r = indexedDB.open('qorv-vault');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const ask = <T,>(r: IDBRequest<T>) => new Promise<T>((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    try {
      const tx = db.transaction(['meta', 'records'], 'readonly');
      if (key !== 'qorv-vault:v1') return ((await ask(tx.objectStore('meta').get(key))) as string | undefined) ?? null;
      const doc = (await ask(tx.objectStore('meta').get('document'))) as { header: unknown; folders: unknown } | undefined;
      if (!doc) return ((await ask(tx.objectStore('meta').get('document-text'))) as string | undefined) ?? null;
      const entries = (await ask(tx.objectStore('records').getAll())) as Array<{ seq: number; record: unknown }>;
      entries.sort((a, b) => a.seq - b.seq);
      return JSON.stringify({ header: doc.header, records: entries.map((e) => e.record), folders: doc.folders });
    } finally {
      db.close();
    }
  }, key);
}

/** From now on the page's store refuses every write as a full disk would (the quota cannot be filled in a test). */
export function refuseStoreWrites(page: Page): Promise<void> {
  return page.evaluate(() => {
    const refuse = () => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    };
    IDBObjectStore.prototype.put = refuse;
    IDBObjectStore.prototype.add = refuse;
    IDBObjectStore.prototype.delete = refuse;
  });
}

/** Everything the page keeps, as one text: every value of its IndexedDB and of its Web Storage. */
export function everythingStored(page: Page): Promise<string> {
  return page.evaluate(async () => {
    const parts: unknown[] = [{ ...localStorage }];
    if ((await indexedDB.databases()).some((d) => d.name === 'qorv-vault')) {
      const db = await new Promise<IDBDatabase>((resolve, reject) => {
        const r = indexedDB.open('qorv-vault');
        r.onsuccess = () => resolve(r.result);
        r.onerror = () => reject(r.error);
      });
      for (const name of ['meta', 'records']) {
        const r = db.transaction(name, 'readonly').objectStore(name).getAll();
        parts.push(await new Promise((resolve, reject) => {
          r.onsuccess = () => resolve(r.result);
          r.onerror = () => reject(r.error);
        }));
      }
      db.close();
    }
    return JSON.stringify(parts);
  });
}
