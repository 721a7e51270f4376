// Saving from the browser, and the extension as one more device of the window's vault: a login
// made in the window fills in the browser; a login saved in the browser appears in the window.
import { expect, test, type Page } from '@playwright/test';
import { launchWithExtension, type ExtensionBrowser } from './extension/browser';
import { loginPage, Sites } from './extension/sites';
import { seeding } from './extension/seed';
import { pickSuggestion, restoreInExtension, SUGGESTION, waitUntilSteady } from './extension/flows';
import { createVault, unlock } from './helpers';
import { PAGE_ORIGIN } from './page-origin';

const SYNC_URL = process.env.FERROLITH_E2E_SYNC_URL ?? '';
const HOSTS = ['login.northbank.com', 'www.quillmail.net', 'shop.larkspur-books.com'];
const PASSWORD = 'correct horse battery staple';
const PROMPT = 'iframe[src*="/prompt.html"]';

let sites: Sites;
let browser: ExtensionBrowser;

const welcome = '<!doctype html><title>Welcome</title><h1>Welcome back</h1>';

test.beforeAll(async () => {
  sites = await Sites.start(HOSTS);
  for (const host of HOSTS) {
    sites.page(host, '/login', loginPage());
    sites.page(host, '/welcome', welcome);
  }
  browser = await launchWithExtension(HOSTS);
});

test.afterAll(async () => {
  await browser?.close();
  await sites?.stop();
});

async function signIn(host: string, username: string, password: string): Promise<Page> {
  const page = await browser.context.newPage();
  await page.goto(sites.url('https', host, '/login'));
  await page.locator('#user').fill(username);
  await page.locator('#pass').fill(password);
  await page.locator('#go').click();
  await expect(page.locator('h1')).toHaveText('Welcome back');
  return page;
}

async function answerPrompt(page: Page, button: string | RegExp, question: RegExp): Promise<void> {
  const prompt = page.frameLocator(PROMPT);
  await expect(prompt.locator('#question')).toHaveText(question);
  await waitUntilSteady(page, PROMPT);
  await prompt.getByRole('button', { name: button }).click();
  await expect(page.locator(PROMPT)).toHaveCount(0);
}

test.describe('saving', () => {
  const account = `save-${Date.now()}@example.com`;
  let seed: Awaited<ReturnType<typeof seeding>>;

  test.beforeAll(async () => {
    seed = await seeding();
    await seed.seedAccount(SYNC_URL, account, PASSWORD, [
      { name: 'North Bank', username: 'nora@northbank.com', password: 'nb-old-1', uris: [{ uri: 'https://northbank.com', match: 'domain' }] },
      { name: 'Quill Mail', username: 'quill-held', password: 'qm-held', uris: [{ uri: 'https://quillmail.net', match: 'domain' }] },
    ]);
    const first = await browser.context.newPage();
    await restoreInExtension(browser, first, SYNC_URL, account, PASSWORD);
    await first.close();
  });

  test('a new site offers "Save this login"; the click saves it, and it fills and reaches the server', async () => {
    const page = await signIn('shop.larkspur-books.com', 'lark-reader', 'lk-new-7');
    await answerPrompt(page, 'Save this login', /^Save this login for https:\/\/shop\.larkspur-books\.com:\d+ \(lark-reader\)\?$/);
    await expect.poll(async () => (await seed.serverItems(SYNC_URL, account, PASSWORD)).find((i) => i.username === 'lark-reader')?.password, { timeout: 30_000 })
      .toBe('lk-new-7');
    const again = await browser.context.newPage();
    await again.goto(sites.url('https', 'shop.larkspur-books.com', '/login'));
    await again.locator('#user').click();
    await pickSuggestion(again, /larkspur-books\.com/);
    await expect(again.locator('#pass')).toHaveValue('lk-new-7');
  });

  test('a new password for a known username offers "Update the password"; the click updates the login', async () => {
    const page = await signIn('login.northbank.com', 'nora@northbank.com', 'nb-new-2');
    await answerPrompt(page, 'Update the password', /^Update the password of North Bank \(nora@northbank\.com\)\?$/);
    await expect.poll(async () => (await seed.serverItems(SYNC_URL, account, PASSWORD)).find((i) => i.name === 'North Bank')?.password, { timeout: 30_000 })
      .toBe('nb-new-2');
    // The old password stays in the login's history.
    const bank = (await seed.serverItems(SYNC_URL, account, PASSWORD)).find((i) => i.name === 'North Bank')!;
    expect(seed.historyOf(bank).map((v) => v.password)).toContain('nb-old-1');
  });

  test('"Not now" saves nothing, and signing in with the password already held asks nothing', async () => {
    const page = await signIn('www.quillmail.net', 'quill-user', 'qm-9');
    await answerPrompt(page, 'Not now', /^Save this login for/);
    const same = await signIn('www.quillmail.net', 'quill-held', 'qm-held');
    await same.waitForTimeout(1000);
    await expect(same.locator(PROMPT)).toHaveCount(0);
    await page.waitForTimeout(2500); // a sync would have run by now
    expect((await seed.serverItems(SYNC_URL, account, PASSWORD)).map((i) => i.username)).not.toContain('quill-user');
  });
});

test('a login made in the window fills in the browser, and one saved in the browser appears in the window', async () => {
  // A fresh profile: this test is the extension's first run against a vault the window made.
  await browser.close();
  browser = await launchWithExtension(HOSTS);
  const account = `window-${Date.now()}@example.com`;
  const win = await browser.context.newPage();
  await win.addInitScript((url: string) => {
    if (!localStorage.getItem('qorv-vault:settings')) localStorage.setItem('qorv-vault:settings', JSON.stringify({ syncUrl: url, autoLockMinutes: 15 }));
  }, SYNC_URL);
  await win.goto(`${PAGE_ORIGIN}/`);
  await createVault(win, account, PASSWORD);
  await win.getByRole('button', { name: 'New', exact: true }).click();
  await win.getByRole('menuitem', { name: 'Login' }).click();
  const editor = win.getByRole('dialog', { name: 'New · Login' });
  await editor.getByPlaceholder('Login name').fill('Window Bank');
  await editor.getByLabel('Username / Email', { exact: true }).fill('win-user');
  await editor.getByLabel('Password', { exact: true }).fill('wb-secret-8');
  await editor.getByRole('button', { name: '＋ Add website' }).click();
  await editor.getByLabel('Website 1').fill('northbank.com');
  await editor.getByRole('button', { name: 'Save' }).click();
  await expect(editor).toHaveCount(0);
  const seed = await seeding();
  await expect.poll(async () => (await seed.serverItems(SYNC_URL, account, PASSWORD).catch(() => [])).map((i) => i.name), { timeout: 30_000 })
    .toContain('Window Bank');

  await restoreInExtension(browser, win, SYNC_URL, account, PASSWORD);
  const bank = await browser.context.newPage();
  await bank.goto(sites.url('https', 'login.northbank.com', '/login'));
  await bank.locator('#user').click();
  await expect(bank.locator(SUGGESTION)).toHaveCount(1);
  await pickSuggestion(bank, /Window Bank/);
  await expect(bank.locator('#pass')).toHaveValue('wb-secret-8');

  const page = await signIn('www.quillmail.net', 'quill-user', 'qm-10');
  await answerPrompt(page, 'Save this login', /^Save this login for/);
  await expect.poll(async () => (await seed.serverItems(SYNC_URL, account, PASSWORD)).map((i) => i.username), { timeout: 30_000 })
    .toContain('quill-user');
  // The window fetches it on its next cycle; a reload and unlock runs one at once.
  await win.reload();
  await unlock(win, PASSWORD);
  await expect(win.locator('.row-name', { hasText: 'quillmail.net' })).toBeVisible({ timeout: 30_000 });
});
