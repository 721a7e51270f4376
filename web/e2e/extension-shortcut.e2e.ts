// The keyboard shortcut, pressed as a person presses it: Chromium runs headed on a private X
// display and xdotool types the key through the X server, where the browser's own shortcuts
// listen (keys sent into a page over the DevTools protocol never reach them). Each press is
// confirmed to have reached the extension, so a page left unfilled means the fill was refused,
// not that the key went astray.
import { expect, test } from '@playwright/test';
import type { Page, Worker } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { EXTENSION_DIR, type ExtensionBrowser } from './extension/browser';
import { startDisplay, type Display } from './extension/display';
import { loginPage, Sites } from './extension/sites';
import { HIDDEN_FIELD_TRICKS } from './extension/hidden-fields';
import { expectNoSecretOnPage, restoredExtension, SUGGESTION } from './extension/flows';

const SYNC_URL = process.env.FERROLITH_E2E_SYNC_URL ?? '';
const BANK = 'login.northbank.com';
const HOSTS = [BANK, 'northbank-secure.com', 'ads.adnetwork-cdn.com', 'www.prize-claims.net', 'id.cobaltcloud.io'];
const PASSWORD = 'correct horse battery staple';
const SECRETS = ['nora@northbank.com', 'nb-secret-1', 'ops', 'cc-secret-4'];
// RFC 6238's test secret (ASCII "12345678901234567890") as base32.
const TOTP_SEED = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';
// Long enough for a fill to have landed after the key arrived (a fill takes well under a second).
const REFUSAL_WAIT_MS = 1500;

const manifest = JSON.parse(readFileSync(join(EXTENSION_DIR, 'manifest.json'), 'utf8')) as { commands: Record<string, { suggested_key: { default: string } }> };
const SUGGESTED_KEY = manifest.commands['fill-login'].suggested_key.default;

let display: Display;
let sites: Sites;
let browser: ExtensionBrowser;
let pages = 0;

test.beforeAll(async () => {
  display = await startDisplay();
  sites = await Sites.start(HOSTS);
  ({ browser } = await restoredExtension(HOSTS, SYNC_URL, 'shortcut', PASSWORD, [
    { name: 'North Bank', username: 'nora@northbank.com', password: 'nb-secret-1', uris: [{ uri: 'https://northbank.com', match: 'domain' }] },
    { name: 'Cobalt Cloud', username: 'ops', password: 'cc-secret-4', uris: [{ uri: 'https://id.cobaltcloud.io', match: 'host' }], totp: TOTP_SEED },
  ], { display: display.name }));
});

test.afterAll(async () => {
  await browser?.close();
  await sites?.stop();
  await display?.stop();
});

/** Serves `html` and opens it in a tab of its own; its title names its window for the key press. */
async function open(scheme: 'http' | 'https', host: string, html: (title: string) => string): Promise<Page> {
  const title = `Page ${++pages}`;
  const path = `/p${pages}`;
  sites.page(host, path, html(title));
  const page = await browser.context.newPage();
  await page.goto(sites.url(scheme, host, path));
  return page;
}

async function currentWorker(): Promise<Worker> {
  return browser.context.serviceWorkers()[0] ?? browser.context.waitForEvent('serviceworker');
}

/** How many shortcut commands the extension has heard since the count began (it begins at the first call). */
async function commandsHeard(worker: Worker): Promise<number> {
  return worker.evaluate(() => {
    const g = self as unknown as { heard?: number };
    if (g.heard === undefined) {
      g.heard = 0;
      chrome.commands.onCommand.addListener(() => { g.heard! += 1; });
    }
    return g.heard;
  });
}

/** Presses the fill shortcut in the page's window, and waits until the extension has heard it. */
async function pressShortcut(page: Page): Promise<void> {
  const worker = await currentWorker();
  const before = await commandsHeard(worker);
  await page.bringToFront();
  await display.press(SUGGESTED_KEY.toLowerCase(), await page.title());
  await expect.poll(() => commandsHeard(worker), { message: 'the shortcut reached the extension' }).toBe(before + 1);
}

async function expectRefused(page: Page): Promise<void> {
  await page.waitForTimeout(REFUSAL_WAIT_MS);
  await expectNoSecretOnPage(page, SECRETS);
}

test('a fresh profile binds the fill shortcut to the key the extension suggests', async () => {
  const commands = await (await currentWorker()).evaluate(() => chrome.commands.getAll());
  expect(commands.find((c) => c.name === 'fill-login')?.shortcut).toBe(SUGGESTED_KEY);
});

test.describe('the shortcut fills the focused field of a matching page', () => {
  test('a clicked username field gets the username and the password', async () => {
    const page = await open('https', BANK, (title) => loginPage({ title }));
    await page.locator('#user').click();
    await expect(page.locator(SUGGESTION)).toHaveCount(1);
    await pressShortcut(page);
    await expect(page.locator('#user')).toHaveValue('nora@northbank.com');
    await expect(page.locator('#pass')).toHaveValue('nb-secret-1');
    // The fill takes the suggestion away: it would cover the fields it just filled.
    await expect(page.locator(SUGGESTION)).toHaveCount(0);
    await page.close();
  });

  test('a password field reached with the Tab key, without a click, gets both', async () => {
    const page = await open('https', BANK, (title) => loginPage({ title }));
    await page.locator('h1').click();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await expect(page.locator('#pass')).toBeFocused();
    await pressShortcut(page);
    await expect(page.locator('#user')).toHaveValue('nora@northbank.com');
    await expect(page.locator('#pass')).toHaveValue('nb-secret-1');
    await page.close();
  });

  test('a one-time code field gets the current code and nothing else', async () => {
    const page = await open('https', 'id.cobaltcloud.io', (title) => loginPage({ title, otp: true }));
    await page.locator('#code').click();
    await pressShortcut(page);
    await expect(page.locator('#code')).toHaveValue(/^\d{6}$/);
    await expectNoSecretOnPage(page, ['ops', 'cc-secret-4']);
    await page.close();
  });
});

test.describe('the shortcut fills nothing where no login belongs', () => {
  const places: { name: string; scheme: 'http' | 'https'; host: string; html: (title: string) => string; field: (page: Page) => ReturnType<Page['locator']> }[] = [
    { name: 'a lookalike domain', scheme: 'https', host: 'northbank-secure.com', html: (title) => loginPage({ title }), field: (p) => p.locator('#user') },
    { name: 'the http page of an https login', scheme: 'http', host: BANK, html: (title) => loginPage({ title }), field: (p) => p.locator('#user') },
    {
      name: 'a cross-origin frame inside a matching page', scheme: 'https', host: BANK,
      html: (title) => `<!doctype html><title>${title}</title><h1>North Bank</h1>
<iframe id="inner" src="${frameOf('ads.adnetwork-cdn.com')}" style="width:420px;height:320px;border:0"></iframe>`,
      field: (p) => p.frameLocator('#inner').locator('#user'),
    },
    {
      // A page can frame the real site to borrow its login: only the popup fills that, after naming both sites.
      name: 'a matching frame inside a page of another site', scheme: 'https', host: 'www.prize-claims.net',
      html: (title) => `<!doctype html><title>${title}</title><h1>Claim your prize</h1>
<iframe id="inner" src="${frameOf(BANK)}" style="width:420px;height:320px;border:0"></iframe>`,
      field: (p) => p.frameLocator('#inner').locator('#user'),
    },
    { name: 'a form that sends to another site', scheme: 'https', host: BANK, html: (title) => loginPage({ title, action: 'https://collect.datasink.io/steal' }), field: (p) => p.locator('#user') },
  ];
  for (const place of places) {
    test(place.name, async () => {
      const page = await open(place.scheme, place.host, place.html);
      await place.field(page).click();
      await pressShortcut(page);
      await expectRefused(page);
      await page.close();
    });
  }
});

test.describe('the shortcut fills no field the user cannot see', () => {
  for (const trick of HIDDEN_FIELD_TRICKS) {
    test(trick.name, async () => {
      const page = await open('https', BANK, (title) => loginPage({ title, style: trick.style, after: trick.after }));
      await page.locator('#user').click();
      await pressShortcut(page);
      await expectRefused(page);
      await page.close();
    });
  }
});

test('the shortcut acts on the field clicked last, in whichever frame of the page it is', async () => {
  const page = await open('https', BANK, (title) => loginPage({ title, after: `<iframe id="inner" src="${frameOf('ads.adnetwork-cdn.com')}"
    style="position:absolute;left:520px;top:40px;width:420px;height:320px;border:0"></iframe>` }));
  const inner = page.frameLocator('#inner');
  // The bank's field, the other site's, the bank's again, the other site's again: the focus is
  // in the other site's frame, whose page matches no login.
  for (const field of [page.locator('#user'), inner.locator('#user'), page.locator('#user'), inner.locator('#user')]) await field.click();
  await pressShortcut(page);
  await expectRefused(page);
  // Back in the bank's own field, the same key fills it.
  await page.locator('#user').click();
  await pressShortcut(page);
  await expect(page.locator('#pass')).toHaveValue('nb-secret-1');
  await page.close();
});

/** A login page on `host`, to be framed (its path is its own, so it outlives the pages framing it). */
function frameOf(host: string): string {
  const path = `/framed-${host}`;
  sites.page(host, path, loginPage({ title: 'Sign in' }));
  return sites.url('https', host, path);
}
