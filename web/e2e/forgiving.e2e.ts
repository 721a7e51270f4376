// What a new user meets first, with the mouse and with the keyboard alone: nothing typed is
// lost to a stray click, imports say what fits before the work and keep their groups, and the
// keyboard reaches everything with shortcuts a hint names.
import type { Page } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { test, expect, createVault, expectNotice, authScreen, modeTab } from './helpers';
import { tabTo } from './keys';

const PASSWORD = 'Forgiving-e2e-Passw0rd!';
const SCREENS = 'e2e/screenshots';

const anyDialog = (page: Page) => page.getByRole('dialog');
const discard = (page: Page) => page.getByRole('alertdialog', { name: 'Discard your changes?' });
const listbox = (page: Page) => page.getByRole('listbox', { name: 'Items' });
const option = (page: Page, name: string) => listbox(page).getByRole('option', { name: new RegExp(name) });

/**
 * Ctrl+N and Ctrl+Shift+N. Chromium keeps these two for its own windows and never hands them to
 * a page, whatever the page does; the desktop window hands every key to the page. So here the
 * key press the window would deliver is sent to the focused element as the page receives it.
 */
async function pressNewWindowKey(page: Page, key: 'n' | 'N', shift = false): Promise<void> {
  await page.evaluate(({ key, shift }) => {
    const target = document.activeElement ?? document.body;
    target.dispatchEvent(new KeyboardEvent('keydown', { key, ctrlKey: true, shiftKey: shift, bubbles: true, cancelable: true }));
  }, { key, shift });
}

/** The workspace has started: its first act is to put the focus in the search field. */
async function workspaceReady(page: Page): Promise<void> {
  await expect(page.getByRole('textbox', { name: 'Search vault' })).toBeFocused({ timeout: 30_000 });
}

/** A click on the backdrop, beside the dialog's box. */
async function clickBeside(page: Page): Promise<void> {
  await page.mouse.click(8, 8);
}

test('a changed editor or settings dialog asks before a stray click or Escape throws it away', async ({ page }) => {
  await createVault(page, 'discard@example.org', PASSWORD);
  await workspaceReady(page);

  // Unchanged, a click beside the editor closes it at once.
  await pressNewWindowKey(page, 'n');
  await expect(anyDialog(page)).toHaveAccessibleName('New · Login');
  await clickBeside(page);
  await expect(anyDialog(page)).toHaveCount(0);

  // Changed: the click asks, in the page, with "Keep editing" as the default.
  await pressNewWindowKey(page, 'n');
  await page.keyboard.type('Half-typed bank');
  await clickBeside(page);
  await expect(discard(page)).toBeVisible();
  await expect(discard(page).getByRole('button', { name: 'Keep editing' })).toBeFocused();
  await page.screenshot({ path: `${SCREENS}/discard-prompt-chromium.png` });
  await page.keyboard.press('Enter');
  await expect(discard(page)).toHaveCount(0);
  await expect(anyDialog(page).getByPlaceholder('Login name')).toHaveValue('Half-typed bank');
  await expect(anyDialog(page)).toBeFocused();

  // Escape goes the same way; Escape on the question keeps editing as well.
  await page.keyboard.press('Escape');
  await expect(discard(page)).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(discard(page)).toHaveCount(0);
  await expect(anyDialog(page).getByPlaceholder('Login name')).toHaveValue('Half-typed bank');
  await page.keyboard.press('Escape');
  await discard(page).getByRole('button', { name: 'Discard' }).click();
  await expect(anyDialog(page)).toHaveCount(0);
  await expect(listbox(page)).toHaveCount(0); // nothing was saved

  // Cancel asks the same question of a changed editor; Discard then closes it.
  await pressNewWindowKey(page, 'n');
  await page.keyboard.type('Typed then cancelled');
  await anyDialog(page).getByRole('button', { name: 'Cancel' }).click();
  await discard(page).getByRole('button', { name: 'Discard' }).click();
  await expect(anyDialog(page)).toHaveCount(0);
  await expect(listbox(page)).toHaveCount(0);

  // The settings dialog asks too, for a changed field.
  await page.locator('.side-entry', { hasText: 'Settings' }).click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  await clickBeside(page);
  await expect(settings).toHaveCount(0);
  await page.locator('.side-entry', { hasText: 'Settings' }).click();
  await settings.getByLabel('Auto-lock after (minutes, 0 = never)').fill('7');
  await clickBeside(page);
  await expect(discard(page)).toBeVisible();
  await discard(page).getByRole('button', { name: 'Keep editing' }).click();
  await expect(settings.getByLabel('Auto-lock after (minutes, 0 = never)')).toHaveValue('7');
  // ✕ asks too; Discard closes without saving.
  await settings.locator('.modal-head').getByRole('button', { name: 'Close' }).click();
  await discard(page).getByRole('button', { name: 'Discard' }).click();
  await expect(settings).toHaveCount(0);
});

/** A Bitwarden CSV of `rows` logins, each carrying `padding` characters of notes. */
function bitwardenCsv(rows: number, padding: number): string {
  const lines = ['folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp'];
  for (let i = 0; i < rows; i++) {
    lines.push(`Work,0,login,Site ${i},${'n'.repeat(padding)},,0,https://s${i}.example,user${i},pw-${i}-secret,`);
  }
  return lines.join('\n');
}

test('an import that cannot fit is refused before the work, with how many items still fit', async ({ page }) => {
  test.setTimeout(300_000); // thousands of items sealed and stored on a shared, loaded machine
  // The store goes by what the browser says the origin may keep: here 10 MiB, as on a nearly full disk.
  await page.addInitScript(() => {
    navigator.storage.estimate = async () => ({ quota: 10 * 1024 * 1024, usage: 0 });
  });
  await createVault(page, 'fits@example.org', PASSWORD);
  await page.locator('.side-entry', { hasText: 'Settings' }).click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  const chooser = settings.getByLabel('Import file');

  // About 12 MB once sealed, over the 10 MiB the origin may keep.
  await chooser.setInputFiles({ name: 'big.csv', mimeType: 'text/csv', buffer: Buffer.from(bitwardenCsv(12_000, 400)) });
  const refusal = settings.getByRole('alert');
  // Reading 12,000 rows takes a while on a loaded machine.
  await expect(refusal).toContainText('These 12000 items do not fit: vault storage on this device is', { timeout: 60_000 });
  const room = Number(/can keep about ([\d,]+) of them/.exec(await refusal.innerText())?.[1].replace(/,/g, ''));
  expect(room).toBeGreaterThan(4_000);
  expect(room).toBeLessThan(12_000);
  await expect(settings.getByRole('button', { name: /^Import \d/ })).toHaveCount(0);
  await refusal.scrollIntoViewIfNeeded();
  await page.screenshot({ path: `${SCREENS}/import-refusal-chromium.png` });

  // What the refusal says fits does fit, and the step shows the share before and after.
  await chooser.setInputFiles({ name: 'part.csv', mimeType: 'text/csv', buffer: Buffer.from(bitwardenCsv(room, 400)) });
  await expect(settings.getByText(/^Vault storage on this device: under 1 % used now, about (8\d|90) % after this import$/))
    .toBeVisible({ timeout: 60_000 });
  await settings.getByRole('button', { name: `Import ${room}` }).click();
  await expectNotice(page, `Imported ${room} items from Bitwarden (CSV)`, 180_000);
  await expect(settings.getByText(/^Vault storage on this device: (8\d|90) % used$/)).toBeVisible();
});

test('a KeePassXC export keeps its groups as tags', async ({ page }) => {
  await createVault(page, 'groups@example.org', PASSWORD);
  await page.locator('.side-entry', { hasText: 'Settings' }).click();
  const settings = page.getByRole('dialog', { name: 'Settings' });
  const csv = readFileSync(new URL('../transfer/testing/fixtures/keepassxc-groups.csv', import.meta.url));
  await settings.getByLabel('Import file').setInputFiles({ name: 'keepassxc.csv', mimeType: 'text/csv', buffer: csv });
  await settings.getByRole('button', { name: 'Import 3' }).click();
  await expectNotice(page, 'Imported 3 items from KeePass');
  await settings.locator('.modal-head').getByRole('button', { name: 'Close' }).click();
  await option(page, 'Console').click();
  await expect(page.locator('.d-tags .tag')).toHaveText(['#Dev', '#Cloud']);
});

test('from the keyboard alone: focus where the work is, shortcuts, the New menu and the list', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.goto('/');
  await expect(authScreen(page)).toBeVisible();
  await expect(modeTab(page, 'Create')).toHaveAttribute('aria-selected', 'true');

  // Create: the account field first, then the passwords in order; the vault opens on the search.
  await expect(page.getByLabel('ACCOUNT (EMAIL)')).toBeFocused();
  await page.keyboard.type('keys-first@example.org');
  await page.keyboard.press('Tab');
  await expect(page.getByLabel('MASTER PASSWORD', { exact: true })).toBeFocused();
  await page.keyboard.type(PASSWORD);
  await tabTo(page, page.getByLabel('CONFIRM MASTER PASSWORD'));
  await page.keyboard.type(PASSWORD);
  await page.keyboard.press('Enter');
  const search = page.getByRole('textbox', { name: 'Search vault' });
  await expect(search).toBeFocused({ timeout: 60_000 });
  await expect(page.locator('.search-kbd')).toHaveText('Ctrl K');
  await expect(search).toHaveAttribute('title', /Ctrl N: new login/i);

  // Ctrl+N: a new login; "+ Add website" gives the new field the focus; after Save the
  // focus is on the saved item's row.
  await pressNewWindowKey(page, 'n');
  const editor = page.getByRole('dialog', { name: 'New · Login' });
  await expect(editor.getByPlaceholder('Login name')).toBeFocused();
  await page.keyboard.type('Keyboard Bank');
  await tabTo(page, editor.getByLabel('Username / Email', { exact: true }));
  await page.keyboard.type('kb-user');
  await tabTo(page, editor.getByLabel('Password', { exact: true }));
  await page.keyboard.type('Hunter2-keys-only!');
  await tabTo(page, editor.getByRole('button', { name: '＋ Add website' }));
  await page.keyboard.press('Enter');
  await expect(editor.getByLabel('Website 1')).toBeFocused();
  await page.keyboard.type('bank.example');
  await tabTo(page, editor.getByRole('button', { name: 'Save' }));
  await page.keyboard.press('Enter');
  await expect(editor).toHaveCount(0);
  await expect(option(page, 'Keyboard Bank')).toBeFocused();

  // Ctrl+Shift+N opens the type menu on its first entry; arrows, Home and End move; Escape
  // gives the focus back to the New button; Enter there opens it again.
  await pressNewWindowKey(page, 'N', true);
  const menu = page.getByRole('menu', { name: 'New item' });
  const entries = menu.getByRole('menuitem');
  await expect(entries.first()).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(entries.nth(1)).toBeFocused();
  await page.keyboard.press('End');
  await expect(entries.last()).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(entries.first()).toBeFocused();
  await page.keyboard.press('ArrowUp');
  await expect(entries.last()).toBeFocused();
  await page.keyboard.press('Home');
  await expect(entries.first()).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(menu).toHaveCount(0);
  const newButton = page.getByRole('button', { name: 'New', exact: true });
  await expect(newButton).toBeFocused();
  await page.keyboard.press('Enter');
  await expect(entries.first()).toBeFocused();
  await page.keyboard.press('ArrowDown');
  const secondType = (await entries.nth(1).locator('.side-label').innerText()).trim();
  await page.keyboard.press('Enter');
  await expect(page.getByRole('dialog', { name: `New · ${secondType}` })).toBeVisible();
  await page.keyboard.press('Escape'); // unchanged: closes at once
  await expect(anyDialog(page)).toHaveCount(0);

  // Ctrl+K, then Down: from the search field straight into the list.
  await page.keyboard.press('Control+K');
  await expect(search).toBeFocused();
  await page.keyboard.press('ArrowDown');
  await expect(option(page, 'Keyboard Bank')).toBeFocused();

  // The focus ring on a row stands at least 3:1 against the row.
  const contrast = await option(page, 'Keyboard Bank').evaluate((el) => {
    const rgb = (text: string) => (text.match(/[\d.]+/g) ?? []).slice(0, 3).map(Number);
    const lum = ([r, g, b]: number[]) => {
      const c = [r, g, b].map((v) => { const s = v / 255; return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4; });
      return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    };
    const style = getComputedStyle(el);
    let bg = style.backgroundColor;
    for (let n: Element | null = el; n && /rgba\(.*, 0\)|transparent/.test(bg); n = n.parentElement) bg = getComputedStyle(n).backgroundColor;
    const [a, b] = [lum(rgb(style.outlineColor)), lum(rgb(bg))];
    return { width: style.outlineWidth, ratio: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) };
  });
  expect(contrast.width).toBe('2px');
  expect(contrast.ratio).toBeGreaterThanOrEqual(3);

  // Ctrl+Shift+C copies the selected item's password; Ctrl+L locks.
  await page.keyboard.press('Control+Shift+C');
  await expect.poll(() => page.evaluate(() => navigator.clipboard.readText())).toBe('Hunter2-keys-only!');
  await page.keyboard.press('Control+L');
  await expect(authScreen(page)).toBeVisible();
});

test('small things: international names, long chips, the status bar, reveal state, expiry and length limits', async ({ page }) => {
  await createVault(page, 'looks@example.org', PASSWORD);
  await workspaceReady(page);
  const longHost = 'xn--bcher-kva.sehr-lange-adresse-mit-vielen-teilen.beispiel-ünd-noch-mehr.example';
  await pressNewWindowKey(page, 'n');
  const editor = page.getByRole('dialog', { name: 'New · Login' });
  await editor.getByPlaceholder('Login name').fill('Bücherei');
  await editor.getByLabel('Password', { exact: true }).fill('Shelf-Passw0rd!');
  await editor.getByRole('button', { name: '＋ Add website' }).click();
  await editor.getByLabel('Website 1').fill(`https://${longHost}/konto`);
  await editor.getByLabel('Notes', { exact: true }).fill(Array.from({ length: 40 }, (_, i) => `line ${i + 1}`).join('\n'));

  // A 2 MB paste into the name is refused with a word; what was typed stays.
  await editor.getByPlaceholder('Login name').focus();
  await page.evaluate(() => {
    const input = document.querySelector<HTMLInputElement>('.editor-name')!;
    const big = 'x'.repeat(2 * 1024 * 1024);
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    setter.call(input, big);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await expectNotice(page, 'Name holds at most 300 characters: the text was not added.');
  await expect(editor.getByPlaceholder('Login name')).toHaveValue('Bücherei');
  await editor.getByRole('button', { name: 'Save' }).click();
  await expect(editor).toHaveCount(0);

  // The header's chip shows the name in Unicode on one line, cut short; the link keeps ASCII.
  const chip = page.locator('.d-chip-host');
  await expect(chip).toHaveText(/^bücher\.sehr-lange-adresse/);
  expect(await chip.evaluate((el) => el.scrollWidth > el.clientWidth)).toBe(true);
  expect(await chip.evaluate((el) => el.getBoundingClientRect().height)).toBeLessThan(30);
  await expect(page.locator('.d-link')).toHaveAttribute('href', /^https:\/\/xn--bcher-kva\./);
  await page.screenshot({ path: `${SCREENS}/detail-international-chromium.png` });

  // Reveal: the label and the pressed state follow what is shown.
  const reveal = page.locator('.pw-card').getByRole('button', { name: 'Reveal' });
  await expect(reveal).toHaveAttribute('aria-pressed', 'false');
  await reveal.click();
  await expect(page.locator('.pw-card').getByRole('button', { name: 'Hide' })).toHaveAttribute('aria-pressed', 'true');

  // Scrolled to the end, the last block stands clear of the floating status bar.
  await page.locator('.d-body').evaluate((el) => { el.scrollTop = el.scrollHeight; });
  const clear = await page.evaluate(() => {
    const body = document.querySelector('.d-body')!;
    const last = body.lastElementChild!.getBoundingClientRect();
    const bar = document.querySelector('.capture-bar')!.getBoundingClientRect();
    return last.bottom <= bar.top;
  });
  expect(clear).toBe(true);
  await page.screenshot({ path: `${SCREENS}/detail-international-end-chromium.png` });

  // A card's expiry month 13 is refused; 12 is taken.
  await pressNewWindowKey(page, 'N', true);
  await page.getByRole('menuitem', { name: /Card/ }).click();
  const card = page.getByRole('dialog', { name: /^New · / });
  await card.getByPlaceholder(/name$/).fill('Travel card');
  await card.getByLabel('Exp. Month').fill('13');
  await card.getByRole('button', { name: 'Save' }).click();
  await expectNotice(page, 'The expiry month is a number from 1 to 12.');
  await expect(card).toBeVisible();
  await card.getByLabel('Exp. Month').fill('12');
  await card.getByLabel('Exp. Year').fill('2029');
  await card.getByRole('button', { name: 'Save' }).click();
  await expect(card).toHaveCount(0);
});

test('item texts cannot reorder what is shown, and only TOTP links and base32 seeds give a code', async ({ page }) => {
  await createVault(page, 'bidi@example.org', PASSWORD);
  await workspaceReady(page);
  const cases = [
    { name: 'Pay\u202Elapyap', website: 'https://example.com/\u202Eexe.gnp', totp: 'otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1' },
    { name: 'Bang', website: 'https://bang.example', totp: '!!!!' },
  ];
  for (const c of cases) {
    await pressNewWindowKey(page, 'n');
    const editor = page.getByRole('dialog', { name: 'New · Login' });
    await editor.getByPlaceholder('Login name').fill(c.name);
    await editor.getByRole('button', { name: '＋ Add website' }).click();
    await editor.getByLabel('Website 1').fill(c.website);
    await editor.getByLabel('Authenticator (TOTP secret)').fill(c.totp);
    await editor.getByRole('button', { name: 'Save' }).click();
    await expect(editor).toHaveCount(0);
  }
  await option(page, 'Pay').click();
  // What the window shows holds no bidirectional control: each is a visible U+FFFD instead.
  const shown = await page.evaluate(() =>
    ['.d-title', '.d-link', '.row-name'].map((s) => Array.from(document.querySelectorAll(s), (e) => e.textContent ?? '').sort().join('|')));
  expect(shown).toEqual(['Pay\uFFFDlapyap', 'https://example.com/\uFFFDexe.gnp', 'Bang|Pay\uFFFDlapyap']);
  // The link keeps every character.
  await expect(page.locator('.d-link')).toHaveAttribute('href', 'https://example.com/%E2%80%AEexe.gnp');
  for (const name of ['Pay', 'Bang']) {
    await option(page, name).click();
    await expect(page.locator('.otp-invalid')).toHaveText('Invalid TOTP secret');
  }
});
