// The inline suggestion: drawn in the extension's own frame under a field the user clicked or
// tabbed to on a matching page, over https and http; a click on a login fills it; one-time
// codes fill a field marked for them; nothing happens on page load.
import { expect, test } from '@playwright/test';
import type { ExtensionBrowser } from './extension/browser';
import { loginPage, Sites } from './extension/sites';
import { expectNoSecretOnPage, pickSuggestion, restoredExtension, suggestion, SUGGESTION } from './extension/flows';

const SYNC_URL = process.env.FERROLITH_E2E_SYNC_URL ?? '';
const HOSTS = ['login.northbank.com', 'intranet.harbor-works.org', 'id.cobaltcloud.io'];
const PASSWORD = 'correct horse battery staple';
// RFC 6238's test secret (ASCII "12345678901234567890") as base32.
const TOTP_SEED = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';

let sites: Sites;
let browser: ExtensionBrowser;

test.beforeAll(async () => {
  sites = await Sites.start(HOSTS);
  sites.page('login.northbank.com', '/login', loginPage({ title: 'North Bank' }));
  sites.page('login.northbank.com', '/autofocus', loginPage({ title: 'North Bank', extra: '<script>document.getElementById("user").focus()</script>' }));
  sites.page('login.northbank.com', '/posts-away', loginPage({ title: 'North Bank', action: 'https://collect.datasink.io/steal' }));
  sites.page('intranet.harbor-works.org', '/login', loginPage({ title: 'Harbor intranet' }));
  sites.page('id.cobaltcloud.io', '/verify', loginPage({ title: 'Cobalt verification', otp: true }));
  ({ browser } = await restoredExtension(HOSTS, SYNC_URL, 'fill', PASSWORD, [
    { name: 'North Bank', username: 'nora@northbank.com', password: 'nb-secret-1', uris: [{ uri: 'https://northbank.com', match: 'domain' }] },
    { name: 'North Bank (joint)', username: 'joint@northbank.com', password: 'nb-secret-2', uris: [{ uri: 'https://login.northbank.com', match: 'host' }] },
    { name: 'Harbor intranet', username: 'hw-admin', password: 'hw-secret-3', uris: [{ uri: 'http://intranet.harbor-works.org', match: 'host' }] },
    { name: 'Regex Bank', username: 'rx', password: 'rx-secret-6', uris: [{ uri: '^https://login\\.northbank\\.com:\\d+/login', match: 'regex' }] },
    // Runs for ages on an address of many x's: the page's own address can be made so.
    { name: 'Slow Pattern', username: 'slow', password: 'sp-secret-7', uris: [{ uri: '^https://login\\.northbank\\.com:\\d+/login\\?(x+x+)+y', match: 'regex' }] },
    { name: 'Cobalt Cloud', username: 'ops', password: 'cc-secret-4', uris: [{ uri: 'https://id.cobaltcloud.io', match: 'host' }], totp: TOTP_SEED },
  ]));
});

test.afterAll(async () => {
  await browser?.close();
  await sites?.stop();
});

test('a click into the username field of a matching https page draws the suggestion; a click on a login fills it', async () => {
  const page = await browser.context.newPage();
  await page.goto(sites.url('https', 'login.northbank.com', '/login'));
  await page.locator('#user').click();
  const frame = page.locator(SUGGESTION);
  await expect(frame).toBeVisible();
  expect(await frame.getAttribute('src')).toMatch(/^chrome-extension:\/\//);
  // The narrower "host" login comes before the "domain" one.
  await pickSuggestion(page, /North Bank \(joint\)/);
  await expect(page.locator('#user')).toHaveValue('joint@northbank.com');
  await expect(page.locator('#pass')).toHaveValue('nb-secret-2');
  await expect(frame).toHaveCount(0);
  await page.close();
});

test('an http login fills its http page, reached with the Tab key', async () => {
  const page = await browser.context.newPage();
  await page.goto(sites.url('http', 'intranet.harbor-works.org', '/login'));
  await page.locator('h1').click();
  await page.keyboard.press('Tab');
  await expect(page.locator('#user')).toBeFocused();
  await pickSuggestion(page, /Harbor intranet/);
  await expect(page.locator('#pass')).toHaveValue('hw-secret-3');
  await page.close();
});

test('a one-time code fills the field marked for it, and only the code', async () => {
  const page = await browser.context.newPage();
  await page.goto(sites.url('https', 'id.cobaltcloud.io', '/verify'));
  await page.locator('#code').click();
  await pickSuggestion(page, /Cobalt Cloud/);
  await expect(page.locator('#code')).toHaveValue(/^\d{6}$/);
  await expectNoSecretOnPage(page, ['cc-secret-4', 'ops']);
  await page.close();
});

test('a field the page focuses on load draws no suggestion and gets nothing', async () => {
  const page = await browser.context.newPage();
  await page.goto(sites.url('https', 'login.northbank.com', '/autofocus'));
  await expect(page.locator('#user')).toBeFocused();
  await page.keyboard.type('n');
  await page.waitForTimeout(800);
  await expect(page.locator(SUGGESTION)).toHaveCount(0);
  await expectNoSecretOnPage(page, ['nb-secret-1', 'nb-secret-2']);
  await page.close();
});

test('a regex website matches by its pattern; one that runs too long on the page\'s address matches nothing and holds nothing up', async () => {
  const page = await browser.context.newPage();
  await page.goto(sites.url('https', 'login.northbank.com', `/login?${'x'.repeat(40)}`));
  await page.locator('#user').click();
  const names = suggestion(page).locator('.name');
  await expect(names.first()).toBeVisible({ timeout: 5000 });
  await expect(names).toContainText(['North Bank (joint)', 'North Bank', 'Regex Bank']);
  await expect(names).toHaveCount(3);
  await pickSuggestion(page, /Regex Bank/);
  await expect(page.locator('#pass')).toHaveValue('rx-secret-6');
  await page.close();
});

test('the suggestion\'s warning and its note stay in sight with the logins beside them', async () => {
  const page = await browser.context.newPage();
  await page.goto(sites.url('https', 'login.northbank.com', '/posts-away'));
  await page.locator('#user').click();
  const frame = suggestion(page);
  await expect(frame.locator('#warn')).toBeInViewport({ ratio: 1 });
  await pickSuggestion(page, /North Bank \(joint\)/);
  await expect(frame.locator('#note')).toContainText('Choose it again to fill anyway');
  // The frame's box is fixed: the list gives way (and scrolls), the note does not fall below it.
  await expect(frame.locator('#note')).toBeInViewport({ ratio: 1 });
  await expect(frame.locator('#warn')).toBeInViewport({ ratio: 1 });
  await page.close();
});
