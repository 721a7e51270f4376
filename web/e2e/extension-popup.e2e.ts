// The extension as a device of its own: the first run restores the vault from the real sync
// server, the popup unlocks it, lists the tab's logins first and fills them; keys stay in memory.
import { expect, test } from '@playwright/test';
import { launchWithExtension, type ExtensionBrowser } from './extension/browser';
import { loginPage, Sites } from './extension/sites';
import { seeding } from './extension/seed';

const SYNC_URL = process.env.FERROLITH_E2E_SYNC_URL ?? '';
const HOSTS = ['login.northbank.com', 'www.quillmail.net'];
const PASSWORD = 'correct horse battery staple';

let sites: Sites;
let browser: ExtensionBrowser;
const account = `popup-${Date.now()}@example.com`;

test.beforeAll(async () => {
  sites = await Sites.start(HOSTS);
  sites.page('login.northbank.com', '/login', loginPage({ title: 'North Bank' }));
  sites.page('www.quillmail.net', '/login', loginPage({ title: 'Quill Mail' }));
  const seed = await seeding();
  await seed.seedAccount(SYNC_URL, account, PASSWORD, [
    { name: 'North Bank', username: 'nora@northbank.com', password: 'nb-secret-1', uris: [{ uri: 'https://northbank.com', match: 'domain' }] },
    { name: 'Quill Mail', username: 'nora', password: 'qm-secret-2', uris: [{ uri: 'quillmail.net', match: 'domain' }] },
  ]);
  browser = await launchWithExtension(HOSTS);
});

test.afterAll(async () => {
  await browser?.close();
  await sites?.stop();
});

test('first run restores from the sync server, the popup fills the tab\'s login, and unlock works after lock', async () => {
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
  await search.press('Enter');
  await expect(site.locator('#user')).toHaveValue('nora@northbank.com');
  await expect(site.locator('#pass')).toHaveValue('nb-secret-1');

  // Lock, then unlock with the master password; a wrong one is refused.
  popup = popup.isClosed() ? await browser.popup(site) : popup;
  await popup.getByRole('button', { name: 'Lock' }).click();
  await expect(popup.getByRole('heading', { name: /Unlock/ })).toBeVisible();
  await popup.getByLabel('Master password').fill('wrong password');
  await popup.getByRole('button', { name: 'Unlock' }).click();
  await expect(popup.getByRole('alert')).toHaveText('Incorrect master password', { timeout: 30_000 });
  await popup.getByLabel('Master password').fill(PASSWORD);
  await popup.getByRole('button', { name: 'Unlock' }).click();
  await expect(popup.getByRole('searchbox', { name: 'Search' })).toBeFocused({ timeout: 60_000 });
  await popup.close();

  // Nothing but ciphertext in the extension's storage.
  const stored = await browser.worker.evaluate(async () => JSON.stringify(await chrome.storage.local.get(null)));
  expect(stored).toContain('wrappedVaultKey');
  expect(stored).not.toContain('nb-secret-1');
  expect(stored).not.toContain('nora@northbank.com');
});
