// The extension as a device of its own: the first run restores the vault from the real sync
// server, the popup unlocks it, lists the tab's logins first and fills them; keys stay in memory.
import { expect, test } from '@playwright/test';
import { launchWithExtension, type ExtensionBrowser } from './extension/browser';
import { loginPage, Sites } from './extension/sites';
import { seeding } from './extension/seed';
import { expectNoSecretOnPage, restoredExtension } from './extension/flows';
import { seriousFindings } from './axe';
import type { LoginSeed } from './extension/seed-vault';

const SYNC_URL = process.env.FERROLITH_E2E_SYNC_URL ?? '';
const HOSTS = ['login.northbank.com', 'www.quillmail.net'];
const PASSWORD = 'correct horse battery staple';

const LOGINS: LoginSeed[] = [
  { name: 'North Bank', username: 'nora@northbank.com', password: 'nb-secret-1', uris: [{ uri: 'https://northbank.com', match: 'domain' }] },
  { name: 'Quill Mail', username: 'nora', password: 'qm-secret-2', uris: [{ uri: 'quillmail.net', match: 'domain' }] },
];

let sites: Sites;
// Each test's own browser (and account), closed after it.
let browser: ExtensionBrowser | null = null;

test.beforeAll(async () => {
  sites = await Sites.start(HOSTS);
  sites.page('login.northbank.com', '/login', loginPage({ title: 'North Bank' }));
  sites.page('www.quillmail.net', '/login', loginPage({ title: 'Quill Mail' }));
  sites.page('www.quillmail.net', '/posts-away', loginPage({ title: 'Quill Mail', action: 'https://collect.datasink.io/steal' }));
});

test.afterEach(async () => {
  await browser?.close();
  browser = null;
});

test.afterAll(async () => {
  await sites?.stop();
});

test('first run restores from the sync server, the popup fills the tab\'s login, and unlock works after lock', async () => {
  const account = `popup-${Date.now()}@example.com`;
  await (await seeding()).seedAccount(SYNC_URL, account, PASSWORD, LOGINS);
  browser = await launchWithExtension(HOSTS);
  const site = await browser.context.newPage();
  await site.goto(sites.url('https', 'login.northbank.com', '/login'));
  let popup = await browser.popup(site);
  await expect(popup.getByRole('heading', { name: 'Restore your vault' })).toBeVisible();
  await popup.getByLabel('Sync server').fill(SYNC_URL);
  await popup.getByLabel('Account').fill(account);
  await popup.getByLabel('Master password').fill(PASSWORD);
  await popup.getByRole('button', { name: 'Restore' }).click();

  // The tab's login comes first, and the focus is in search: Enter fills it.
  const search = popup.getByRole('searchbox', { name: 'Search' });
  await expect(search).toBeFocused({ timeout: 60_000 });
  await expect(popup.locator('li').first()).toContainText('North Bank');
  await expect(popup.locator('li').first()).toContainText('This site');
  // Arrows move the selection; Enter fills the selected login.
  await search.press('ArrowDown');
  await expect(popup.locator('li[aria-current="true"]')).toContainText('Quill Mail');
  await search.press('ArrowUp');
  await expect(popup.locator('li[aria-current="true"]')).toContainText('North Bank');
  // A fill closes the popup, a moment after the fields hold the login: wait for that close, or
  // the next click may land on a popup that is going away.
  const closed = popup.waitForEvent('close');
  await search.press('Enter');
  await expect(site.locator('#user')).toHaveValue('nora@northbank.com');
  await expect(site.locator('#pass')).toHaveValue('nb-secret-1');
  await closed;

  // Lock, then unlock with the master password; a wrong one is refused.
  popup = await browser.popup(site);
  await popup.getByRole('button', { name: 'Lock' }).click();
  await expect(popup.getByRole('heading', { name: /Unlock/ })).toBeVisible();
  await popup.getByLabel('Master password').fill('wrong password');
  await popup.getByRole('button', { name: 'Unlock' }).click();
  await expect(popup.getByRole('alert')).toHaveText('Incorrect master password', { timeout: 30_000 });
  await popup.getByLabel('Master password').fill(PASSWORD);
  await popup.getByRole('button', { name: 'Unlock' }).click();
  await expect(popup.getByRole('searchbox', { name: 'Search' })).toBeFocused({ timeout: 60_000 });
  await popup.close();

  // The service worker may be stopped at any time: the open vault lives on without it.
  await browser.worker.evaluate(() => { (self as unknown as { mark: number }).mark = 1; });
  popup = await browser.popup(site);
  const cdp = await browser.context.newCDPSession(popup);
  await cdp.send('ServiceWorker.enable');
  await cdp.send('ServiceWorker.stopAllWorkers');
  await popup.close();
  popup = await browser.popup(site);
  // A new worker: the stopped one's mark is gone.
  const worker = browser.context.serviceWorkers().at(-1)!;
  expect(await worker.evaluate(() => (self as unknown as { mark?: number }).mark ?? null)).toBeNull();
  await expect(popup.locator('li').first()).toContainText('North Bank');
  await popup.close();

  // Nothing but ciphertext in the extension's storage.
  const stored = await worker.evaluate(async () => JSON.stringify(await chrome.storage.local.get(null)));
  expect(stored).toContain('wrappedVaultKey');
  expect(stored).not.toContain('nb-secret-1');
  expect(stored).not.toContain('nora@northbank.com');
});

test('closing the browser drops the keys: started again, the extension asks for the master password; a copy is cleared after 25 s', async () => {
  test.setTimeout(120_000);
  let account: string;
  ({ browser, account } = await restoredExtension(HOSTS, SYNC_URL, 'restart', PASSWORD, LOGINS));
  const profile = browser.profile;
  await browser.close(true);
  browser = await launchWithExtension(HOSTS, profile);
  const site = await browser.context.newPage();
  await site.goto(sites.url('https', 'www.quillmail.net', '/login'));
  const popup = await browser.popup(site);
  await expect(popup.getByRole('heading', { name: `Unlock ${account}` })).toBeVisible();
  await popup.getByLabel('Master password').fill(PASSWORD);
  await popup.getByRole('button', { name: 'Unlock' }).click();
  await expect(popup.locator('li').first()).toContainText('Quill Mail', { timeout: 60_000 });
  // Copying the password: the clipboard holds it, the notice says when it clears, and it is
  // emptied then, though the popup is gone (the vault's own document clears it).
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await popup.locator('li').first().getByRole('button', { name: 'Copy password' }).click();
  await expect(popup.getByRole('status')).toHaveText('Copied — clears in 25s');
  const reader = await browser.context.newPage();
  await reader.goto(`chrome-extension://${browser.id}/popup.html`);
  const clipboard = () => reader.evaluate(() => navigator.clipboard.readText());
  expect(await clipboard()).toBe('qm-secret-2');
  await popup.close();
  await expect.poll(clipboard, { timeout: 35_000, intervals: [1000] }).toBe('');
});

test('a master password changed on another device: the popup asks for it, and the extension syncs on with it', async () => {
  let account: string;
  ({ browser, account } = await restoredExtension(HOSTS, SYNC_URL, 'changed', PASSWORD, LOGINS));
  const seed = await seeding();
  const changed = 'a brand new master password';
  await seed.changePasswordElsewhere(SYNC_URL, account, PASSWORD, changed);
  const site = await browser.context.newPage();
  await site.goto(sites.url('https', 'www.quillmail.net', '/login'));
  // The next cycle meets the new proof on the server (a cycle runs as the vault opens).
  const popup = await browser.popup(site);
  await popup.getByRole('button', { name: 'Lock' }).click();
  await popup.getByLabel('Master password').fill(PASSWORD);
  await popup.getByRole('button', { name: 'Unlock' }).click();
  await expect(popup.getByText('Enter the new master password to keep syncing.')).toBeVisible({ timeout: 30_000 });
  await popup.getByLabel('New master password').fill(changed);
  await popup.getByRole('button', { name: 'Continue' }).click();
  await expect(popup.locator('.status')).toHaveText(/^Synced/, { timeout: 60_000 });
  // From now on the vault opens with the new password.
  await popup.getByRole('button', { name: 'Lock' }).click();
  await popup.getByLabel('Master password').fill(changed);
  await popup.getByRole('button', { name: 'Unlock' }).click();
  await expect(popup.getByRole('searchbox', { name: 'Search' })).toBeFocused({ timeout: 60_000 });
});

test('a form that sends to another site: the popup names it before it fills, Cancel fills nothing, Fill anyway fills', async () => {
  ({ browser } = await restoredExtension(HOSTS, SYNC_URL, 'elsewhere', PASSWORD, LOGINS));
  const site = await browser.context.newPage();
  await site.goto(sites.url('https', 'www.quillmail.net', '/posts-away'));
  await site.locator('#user').click();
  let popup = await browser.popup(site);
  await popup.locator('li', { hasText: 'Quill Mail' }).getByRole('button', { name: 'Fill' }).click();
  const confirm = popup.getByRole('alertdialog');
  await expect(confirm).toContainText('sends your login to https://collect.datasink.io');
  await expect(confirm.getByRole('button', { name: 'Cancel' })).toBeFocused();
  await confirm.getByRole('button', { name: 'Cancel' }).click();
  await expect(confirm).toHaveCount(0);
  await site.waitForTimeout(800);
  await expectNoSecretOnPage(site, ['nora', 'qm-secret-2']);
  await popup.close();

  popup = await browser.popup(site);
  await popup.locator('li', { hasText: 'Quill Mail' }).getByRole('button', { name: 'Fill' }).click();
  await popup.getByRole('alertdialog').getByRole('button', { name: 'Fill anyway' }).click();
  await expect(site.locator('#pass')).toHaveValue('qm-secret-2');
});

test('keyboard only: the arrows select a login, Tab reaches that login\'s buttons and no other row\'s, a confirmation takes the focus and gives it back; axe finds nothing serious', async () => {
  const many: LoginSeed[] = Array.from({ length: 12 }, (_, i) => ({ name: `Site ${i + 1}`, username: `user${i + 1}`, password: `pw-${i + 1}`, uris: [{ uri: `https://site${i + 1}.example`, match: 'domain' }] }));
  ({ browser } = await restoredExtension(HOSTS, SYNC_URL, 'keys', PASSWORD, [...LOGINS, ...many]));
  await browser.context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const site = await browser.context.newPage();
  await site.goto(sites.url('https', 'www.quillmail.net', '/posts-away'));
  const popup = await browser.popup(site);
  const search = popup.getByRole('searchbox', { name: 'Search' });
  await expect(search).toBeFocused();
  const rows = popup.getByRole('list', { name: 'Logins' }).getByRole('listitem');
  await expect(rows).toHaveCount(14);
  expect(await seriousFindings(popup), 'the list').toEqual([]);

  const selected = popup.locator('li[aria-current="true"]');
  await search.press('ArrowDown');
  await search.press('ArrowDown');
  await expect(selected).toContainText('Site 1');
  await popup.keyboard.press('Tab');
  await expect(popup.getByRole('button', { name: 'Lock' })).toBeFocused();
  await popup.keyboard.press('Tab');
  await expect(selected.getByRole('button', { name: 'Fill' })).toBeFocused();
  await popup.keyboard.press('Tab');
  await popup.keyboard.press('Tab');
  await expect(selected.getByRole('button', { name: 'Copy password' })).toBeFocused();
  // Past the selected row the focus leaves the list, however many rows follow.
  await popup.keyboard.press('Tab');
  expect(await popup.evaluate(() => document.activeElement?.closest('ul') === null)).toBe(true);
  await popup.keyboard.press('Shift+Tab');
  // In a row, the arrows go to the same button of the next login, which becomes the selected one.
  await popup.keyboard.press('ArrowDown');
  await expect(selected).toContainText('Site 2');
  await expect(selected.getByRole('button', { name: 'Copy password' })).toBeFocused();
  await popup.keyboard.press('Enter');
  await expect(popup.getByRole('status')).toHaveText('Copied — clears in 25s');
  expect(await popup.evaluate(() => navigator.clipboard.readText())).toBe('pw-2');

  // Enter in search fills the selected login; this form sends elsewhere, so the popup asks first.
  await search.fill('quill');
  await expect(rows).toHaveCount(1);
  await search.press('Enter');
  const confirm = popup.getByRole('alertdialog', { name: /sends your login to https:\/\/collect\.datasink\.io/ });
  await expect(confirm.getByRole('button', { name: 'Cancel' })).toBeFocused();
  expect(await seriousFindings(popup), 'the confirmation').toEqual([]);
  await popup.keyboard.press('Enter');
  await expect(confirm).toHaveCount(0);
  await expect(search).toBeFocused();
  await expectNoSecretOnPage(site, ['qm-secret-2']);
});
