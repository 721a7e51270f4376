// The vault workspace in a real browser against the built bundle: items of every type made
// through the "New" menu and the editor, the list and its counts, search, favourites,
// reveal and copy with clipboard clearing, one-time codes, delete, the generator, the search
// shortcut, and lock/unlock.
import { type Page } from '@playwright/test';
import { createHmac } from 'node:crypto';
import { mkdirSync } from 'node:fs';
import {
  test, expect, expectNotice, createVault as createThroughAuth, unlock as unlockThroughAuth,
} from './helpers';

const PASSWORD = 'correct horse battery 9';
const SHOTS = 'e2e/screenshots';
mkdirSync(SHOTS, { recursive: true });

// The shared fixture fails a test on console errors and policy violations, and starts every
// context without a sync server.

async function createVault(page: Page, account: string, password: string): Promise<void> {
  await page.goto('/');
  await createThroughAuth(page, account, password);
  await expect(page.locator('.workspace')).toBeVisible();
}

async function unlock(page: Page, password: string): Promise<void> {
  await unlockThroughAuth(page, password);
  await expect(page.locator('.workspace')).toBeVisible();
}

// ---- workspace helpers ----

const dialog = (page: Page) => page.getByRole('dialog');
const rows = (page: Page) => page.locator('.list-scroll .row');
const toast = (page: Page) => page.locator('.toast');

async function rowNames(page: Page): Promise<string[]> {
  return rows(page).locator('.row-name').allTextContents();
}

function sidebarCount(page: Page, label: string) {
  return page.locator('.sidebar .side-entry', { has: page.locator('.side-label', { hasText: new RegExp(`^${label.replace(/[/()]/g, '\\$&')}$`) }) })
    .locator('.side-count');
}

async function openNew(page: Page, typeLabel: string): Promise<void> {
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('menuitem', { name: typeLabel }).click();
  await expect(dialog(page)).toBeVisible();
}

async function save(page: Page, notice = 'Saved to vault'): Promise<void> {
  // The same notice twice in a row shows as one: let the earlier one go first.
  await expect(toast(page)).toHaveCount(0);
  await dialog(page).getByRole('button', { name: 'Save' }).click();
  await expectNotice(page, notice);
  await expect(dialog(page)).toHaveCount(0);
}

/** RFC 6238 code of a base32 seed, computed here independently of the product. */
function totpAt(seed: string, ms: number): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = 0;
  let acc = 0;
  const bytes: number[] = [];
  for (const ch of seed.toUpperCase()) {
    const v = alphabet.indexOf(ch);
    if (v < 0) continue;
    acc = (acc << 5) | v;
    bits += 5;
    if (bits >= 8) { bytes.push((acc >>> (bits - 8)) & 0xff); bits -= 8; }
  }
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(ms / 1000 / 30)));
  const mac = createHmac('sha1', Buffer.from(bytes)).update(counter).digest();
  const off = mac[mac.length - 1] & 0xf;
  const value = mac.readUInt32BE(off) & 0x7fffffff;
  return String(value % 1_000_000).padStart(6, '0');
}

const field = (page: Page, label: string) => dialog(page).getByLabel(label, { exact: true });

/** An item made through the New menu and the editor: its fields, and what the list shows. */
interface NewItem {
  type: string;
  name: string;
  /** Option fields' values before anything is changed. */
  defaults?: [label: string, value: string][];
  fields: [label: string, value: string][];
  /** Further checks of the open editor. */
  check?: (page: Page) => Promise<void>;
  subtitle: string;
}

// Every type but the two with flows of their own (Login and API Key, below).
const PLAIN_ITEMS: NewItem[] = [
  {
    type: 'Encryption Key', name: 'Deploy key', defaults: [['Key Type', 'ssh']],
    fields: [['Public Key', 'ssh-ed25519 AAAAC3Nza deploy@ci'],
      ['Private Key', '-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----'],
      ['Fingerprint', 'SHA256:xyz']],
    check: (page) => expect(field(page, 'Private Key')).toHaveClass(/concealed/),
    subtitle: 'ssh',
  },
  {
    type: 'Server / SSH', name: 'Build box',
    fields: [['Host / IP', '10.1.2.3'], ['Username', 'deploy'], ['Password', 's3rver-pass']],
    check: async (page) => {
      await expect(field(page, 'Port')).toHaveAttribute('placeholder', '22');
      await page.screenshot({ path: `${SHOTS}/editor-server.png` });
    },
    subtitle: '10.1.2.3',
  },
  {
    type: 'Database', name: 'Orders DB',
    fields: [['Engine', 'postgres'], ['Host', 'db-main.internal'], ['Port', '5432'], ['Database', 'orders']],
    subtitle: 'db-main.internal',
  },
  { type: 'Secure Note', name: 'Recipes', fields: [['Content', 'Bread: flour, water, salt']], subtitle: 'Secure Note' },
  {
    type: 'Identity / Autofill', name: 'Me',
    fields: [['First Name', 'Ann'], ['Email', 'ann.id@example.com'], ['City', 'Lisbon']],
    subtitle: 'ann.id@example.com',
  },
  {
    type: 'Card', name: 'Travel card',
    fields: [['Card Number', '4111111111111111'], ['Brand', 'Visa'], ['CVV', '123']],
    subtitle: 'Visa',
  },
  {
    type: 'Wi-Fi', name: 'Home network', defaults: [['Security', 'WPA2']],
    fields: [['Network (SSID)', 'homenet']],
    subtitle: 'homenet',
  },
];

async function makeItem(page: Page, item: NewItem): Promise<void> {
  await openNew(page, item.type);
  for (const [label, value] of item.defaults ?? []) await expect(field(page, label)).toHaveValue(value);
  await page.getByPlaceholder(`${item.type} name`).fill(item.name);
  for (const [label, value] of item.fields) await field(page, label).fill(value);
  await item.check?.(page);
  await save(page);
}

// ---- tests ----

test('items of every type are made through the New menu and listed with counts', async ({ page }) => {
  await createVault(page, 'ann@example.com', PASSWORD);
  await expect(page.locator('.side-entry.active .side-label')).toHaveText('All Items');
  await expect(page.locator('.list-empty')).toHaveText('Your vault is empty. Add your first secret →');
  await expect(page.locator('.list-count')).toHaveText('0 items');
  await expect(page.locator('.capture-text')).toHaveText('vault open — 0 secrets in-memory');
  // The test build sets no sync server: the vault is on this device only, and says so.
  await expect(page.locator('.status-text')).toHaveText('SEALED · LOCAL ONLY');

  // The New menu lists the nine types in type order.
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await expect(page.getByRole('menuitem')).toHaveText([
    '@Login', '#API Key', '~Encryption Key', '>Server / SSH', '$Database', '%Secure Note',
    '&Identity / Autofill', '=Card', '^Wi-Fi',
  ]);
  await page.screenshot({ path: `${SHOTS}/new-menu.png` });
  await page.locator('.menu-catcher').click({ position: { x: 900, y: 600 } });
  await expect(page.getByRole('menu')).toHaveCount(0);

  // Login: an empty name is refused, then the fields and a website.
  await openNew(page, 'Login');
  await expect(dialog(page).getByRole('heading')).toHaveText('New · Login');
  await expect(page.getByPlaceholder('Login name')).toBeFocused();
  await page.getByPlaceholder('Login name').fill('  ');
  await dialog(page).getByRole('button', { name: 'Save' }).click();
  await expectNotice(page, 'Give it a name first.');
  await expect(dialog(page)).toBeVisible();
  await page.getByPlaceholder('Login name').fill('Mail');
  await field(page, 'Username / Email').fill('ann@example.com');
  await field(page, 'Password').fill('hunter2-Quartz-77');
  await expect(field(page, 'Password')).toHaveAttribute('type', 'password');
  await dialog(page).getByRole('button', { name: '＋ Add website' }).click();
  await dialog(page).getByLabel('Website 1').fill('mail.example.com/inbox');
  await dialog(page).getByLabel('Tags (comma separated)').fill('work, home,');
  await save(page);
  await expect(page.locator('.d-title')).toHaveText('Mail');
  await expect(page.locator('.d-chip').nth(2)).toHaveText('mail.example.com');
  await expect(page.locator('.d-tags .tag')).toHaveText(['#work', '#home']);

  // API key: the option default, the secret's reveal and the generator button.
  await openNew(page, 'API Key');
  await expect(field(page, 'Environment')).toHaveValue('production');
  await page.getByPlaceholder('API Key name').fill('Payments');
  await field(page, 'Provider').fill('Stripe');
  await dialog(page).getByRole('button', { name: 'Generate' }).click();
  const generated = await field(page, 'Key / Token').inputValue();
  expect(generated).toHaveLength(20);
  await expect(field(page, 'Key / Token')).toHaveAttribute('type', 'text');
  await expect(dialog(page).locator('.strength')).toBeVisible();
  await field(page, 'Secret').fill('sk_live_secret');
  await save(page);

  for (const item of PLAIN_ITEMS) await makeItem(page, item);

  // Counts, newest first, subtitles.
  await expect(page.locator('.list-count')).toHaveText('9 items');
  await expect(sidebarCount(page, 'All Items')).toHaveText('9');
  await expect(sidebarCount(page, 'Favorites')).toHaveText('0');
  for (const label of ['Login', 'API Key', ...PLAIN_ITEMS.map((i) => i.type)]) {
    await expect(sidebarCount(page, label)).toHaveText('1');
  }
  const newestFirst = [...PLAIN_ITEMS].reverse();
  expect(await rowNames(page)).toEqual([...newestFirst.map((i) => i.name), 'Payments', 'Mail']);
  await expect(rows(page).locator('.row-sub')).toHaveText([...newestFirst.map((i) => i.subtitle), 'Stripe',
    'ann@example.com']);

  // The option defaults were stored without touching them.
  await rows(page).filter({ hasText: 'Payments' }).click();
  await expect(page.locator('[data-field="environment"] .d-value')).toHaveText('production');
  await rows(page).filter({ hasText: 'Home network' }).click();
  await expect(page.locator('[data-field="security"] .d-value')).toHaveText('WPA2');

  // A multi-line secret reveals with its line breaks.
  await rows(page).filter({ hasText: 'Deploy key' }).click();
  const privateKey = page.locator('[data-field="privateKey"]');
  await expect(privateKey.locator('.d-value')).toHaveText('•'.repeat(22));
  await privateKey.getByRole('button', { name: 'Reveal' }).click();
  await expect(privateKey.locator('.d-value')).toHaveText(/BEGIN OPENSSH PRIVATE KEY-----\nabc\n/);
  await page.screenshot({ path: `${SHOTS}/crypto-key-detail.png` });

  // Search: across name and subtitle, in notes-free subtitles, and no matches.
  const search = page.getByPlaceholder('search vault…');
  await search.fill('build box 10.1');
  expect(await rowNames(page)).toEqual(['Build box']);
  await search.fill('LOGIN');
  expect(await rowNames(page)).toEqual([]);
  await expect(page.locator('.list-empty')).toHaveText('No matches.');
  await search.fill('  visa ');
  expect(await rowNames(page)).toEqual(['Travel card']);
  await search.fill('');

  // Sections: a category keeps the shown item in the detail column without a highlighted row.
  await page.locator('.sidebar .side-entry', { hasText: 'Wi-Fi' }).click();
  expect(await rowNames(page)).toEqual(['Home network']);
  await rows(page).first().click();
  await page.locator('.sidebar .side-entry', { hasText: 'Card' }).click();
  await expect(page.locator('.d-title')).toHaveText('Home network');
  await expect(page.locator('.row.selected')).toHaveCount(0);
  await page.locator('.sidebar .side-entry', { hasText: 'All Items' }).click();

  // A favourite moves to the top, and shows in Favorites.
  await rows(page).filter({ hasText: 'Mail' }).click();
  await page.getByRole('button', { name: 'Favorite', exact: true }).click();
  await expect(rows(page).first().locator('.row-name')).toHaveText('Mail');
  await expect(sidebarCount(page, 'Favorites')).toHaveText('1');

  // Editing keeps the item's unknown members and reports "Updated"; cancelling changes nothing.
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  await expect(dialog(page).getByLabel('Tags (comma separated)')).toHaveValue('work, home');
  await page.getByPlaceholder('Login name').fill('Mail (personal)');
  await save(page, 'Updated');
  await expect(page.locator('.d-title')).toHaveText('Mail (personal)');
  await page.getByRole('button', { name: 'Edit', exact: true }).click();
  await page.getByPlaceholder('Login name').fill('Something else');
  await dialog(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(page.locator('.d-title')).toHaveText('Mail (personal)');
  expect((await rowNames(page))[0]).toBe('Mail (personal)');

  await page.screenshot({ path: `${SHOTS}/workspace.png` });
});

test('reveal, copy with clearing, one-time code, delete and lock', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  // The page's clock runs on its own until the test stops it to look at short-lived things.
  await page.clock.install();
  const seed = 'JBSWY3DPEHPK3PXP';
  const password = 'Tr0ub4dor&3-horse-staple';
  await createVault(page, 'bob@example.com', PASSWORD);

  await openNew(page, 'Login');
  await page.getByPlaceholder('Login name').fill('GitHub');
  await field(page, 'Username / Email').fill('bob');
  await field(page, 'Password').fill(password);
  await field(page, 'Authenticator (TOTP secret)').fill(seed);
  await dialog(page).getByRole('button', { name: '＋ Add website' }).click();
  await dialog(page).getByLabel('Website 1').fill('github.com:8443/login');
  await save(page);

  await openNew(page, 'API Key');
  await page.getByPlaceholder('API Key name').fill('Long key');
  await field(page, 'Key / Token').fill('k'.repeat(40));
  await save(page);
  await expect(page.locator('[data-field="key"] .d-value')).toHaveText('•'.repeat(22));

  await rows(page).filter({ hasText: 'GitHub' }).click();
  const card = page.locator('.pw-card');
  await expect(card.locator('.pw-value')).toHaveText('•'.repeat(14));
  await expect(card.locator('.pw-age')).toHaveText('rotated 0d ago');
  await expect(card.locator('.pw-seg.lit').first()).toBeVisible();
  await expect(page.locator('.d-chip').nth(2)).toHaveText('github.com:8443');

  // Stop the clock 10 s into a 30-s step of the one-time code.
  const stopped = (Math.floor(Date.now() / 30_000) + 3) * 30_000 + 10_000;
  await page.clock.pauseAt(stopped);

  // The one-time code matches an independent computation; the ring counts the step's seconds.
  const block = page.locator('.otp-block');
  const code = block.locator('.otp-code');
  const secs = block.locator('.otp-secs');
  await expect(block.locator('.otp-head')).toHaveText('Authenticator (2FA)');
  await expect(code).toHaveAttribute('data-code', totpAt(seed, stopped));
  await expect(secs).toHaveText('20');
  await expect(code.locator('> span')).toHaveCount(2);
  const offset = Number(await block.locator('.otp-arc').getAttribute('stroke-dashoffset'));
  expect(offset).toBeGreaterThanOrEqual(0);
  expect(offset).toBeLessThan(88);
  await page.clock.runFor(1_000);
  await expect(secs).toHaveText('19');

  // Reveal shows the password; copying puts the full value on the clipboard with the notice.
  await card.getByRole('button', { name: 'Reveal' }).click();
  await expect(card.locator('.pw-value')).toHaveText(password);
  await page.screenshot({ path: `${SHOTS}/login-detail.png` });
  await card.getByRole('button', { name: 'Copy' }).click();
  await expect(toast(page)).toHaveText('Copied — clears in 25s');
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  expect(await clipboard()).toBe(password);

  // Showing another item masks again; coming back starts masked too.
  await rows(page).filter({ hasText: 'Long key' }).click();
  await rows(page).filter({ hasText: 'GitHub' }).click();
  await expect(page.locator('.pw-card .pw-value')).toHaveText('•'.repeat(14));

  // The clipboard holds the password until 25 s after the copy, then nothing. Meanwhile
  // the code has moved on to the next step.
  await page.clock.runFor(24_000);
  await expect(code).toHaveAttribute('data-code', totpAt(seed, stopped + 25_000));
  await expect(secs).toHaveText('25');
  expect(await clipboard()).toBe(password);
  await page.clock.runFor(1_000);
  await expect.poll(clipboard).toBe('');

  // The one-time code copy has its own notice.
  await block.getByRole('button', { name: 'Copy code' }).click();
  await expect(toast(page)).toHaveText('Code copied');
  expect(await clipboard()).toBe(totpAt(seed, stopped + 26_000));
  await page.clock.resume();

  // Delete asks first; Cancel keeps the item, OK removes it and clears the selection.
  const asked: string[] = [];
  page.once('dialog', (d) => { asked.push(d.message()); void d.dismiss(); });
  await page.getByRole('button', { name: 'Delete' }).click();
  await expect(rows(page)).toHaveCount(2);
  page.once('dialog', (d) => { asked.push(d.message()); void d.accept(); });
  await page.getByRole('button', { name: 'Delete' }).click();
  await expect(rows(page)).toHaveCount(1);
  expect(asked).toEqual(['Move "GitHub" to the trash?', 'Move "GitHub" to the trash?']);
  await expect(page.locator('.detail-empty-title')).toHaveText('Select an item, or add a new secret.');

  // Lock returns to the authentication screen; unlocking starts at All Items, nothing selected.
  await rows(page).first().click();
  await page.locator('.sidebar .side-entry', { hasText: 'API Key' }).click();
  await page.getByPlaceholder('search vault…').fill('long');
  await page.getByRole('button', { name: 'Lock vault' }).click();
  await expect(page.locator('.workspace')).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Unlock Vault' })).toBeVisible();
  await unlock(page, PASSWORD);
  await expect(page.locator('.side-entry.active .side-label')).toHaveText('All Items');
  await expect(page.getByPlaceholder('search vault…')).toHaveValue('');
  await expect(page.locator('.row.selected')).toHaveCount(0);
  await expect(page.locator('.detail-empty')).toBeVisible();
  expect(await rowNames(page)).toEqual(['Long key']);
});

test('generator copies, settings opens, and Ctrl+K reaches the search behind a dialog', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await createVault(page, 'cy@example.com', PASSWORD);

  await page.locator('.sidebar .side-entry', { hasText: 'Password Generator' }).click();
  await expect(dialog(page).getByRole('heading')).toHaveText('Password Generator');
  const value = dialog(page).locator('.gen-value');
  const first = await value.textContent();
  expect(first).toHaveLength(20);
  await dialog(page).getByRole('button', { name: 'Regenerate' }).click();
  await expect(value).not.toHaveText(first!);

  await dialog(page).getByRole('button', { name: 'Passphrase' }).click();
  await dialog(page).locator('.gen-range').fill('3');
  await expect(dialog(page).getByText('Words · 3')).toBeVisible();
  expect(await value.textContent()).toMatch(/^[A-Z][a-z]+\d{0,2}(-[A-Z][a-z]+\d{0,2}){2}$/);
  await dialog(page).getByRole('button', { name: 'Random' }).click();
  await dialog(page).locator('.gen-range').fill('8');
  expect(await value.textContent()).toHaveLength(8);
  await page.screenshot({ path: `${SHOTS}/generator.png` });

  await dialog(page).getByRole('button', { name: 'Copy', exact: true }).click();
  await expectNotice(page, 'Copied');
  const copied = await value.textContent();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(copied);

  // The shortcut works with the dialog open; Ctrl+Shift+K too.
  await dialog(page).getByRole('button', { name: 'uppercase' }).focus();
  await page.keyboard.press('Control+k');
  await expect(page.getByPlaceholder('search vault…')).toBeFocused();
  await dialog(page).getByRole('button', { name: 'numbers' }).focus();
  await page.keyboard.press('Control+Shift+K');
  await expect(page.getByPlaceholder('search vault…')).toBeFocused();

  await dialog(page).getByRole('button', { name: 'Copy & Close' }).click();
  await expect(dialog(page)).toHaveCount(0);
  expect(await page.evaluate(() => navigator.clipboard.readText())).toHaveLength(8);

  // The settings entry and the account button open the settings dialog.
  await page.locator('.sidebar .side-entry', { hasText: 'Settings' }).click();
  await expect(dialog(page).getByRole('heading', { name: 'Settings' })).toBeVisible();
  await page.mouse.click(10, 10);
  await expect(dialog(page)).toHaveCount(0);
  await page.locator('.account-btn').click();
  await expect(dialog(page).getByRole('heading', { name: 'Settings' })).toBeVisible();
  await page.mouse.click(10, 10);
  await expect(dialog(page)).toHaveCount(0);
  await expect(page.locator('.account-name')).toHaveText('cy@example.com');
  await expect(page.locator('.avatar')).toHaveText('C');

  // A click on the backdrop closes it; inside the box it does not.
  await page.locator('.sidebar .side-entry', { hasText: 'Password Generator' }).click();
  await dialog(page).locator('.modal-body').click();
  await expect(dialog(page)).toBeVisible();
  await page.mouse.click(10, 10);
  await expect(dialog(page)).toHaveCount(0);
});
