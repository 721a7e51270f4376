// The whole item path from the keyboard alone: create, find, open, reveal, copy, edit, delete
// and lock, with the list as a listbox, dialogs that keep the focus and give it back, and the
// mode switch as tabs.
import type { Page } from '@playwright/test';
import { test, expect, createVault, expectNotice, modeTab, authScreen } from './helpers';
import { isFocused, tabTo } from './keys';

const PASSWORD = 'correct horse battery 9';

const dialog = (page: Page) => page.getByRole('dialog');
const listbox = (page: Page) => page.getByRole('listbox', { name: 'Items' });
const option = (page: Page, name: string) => listbox(page).getByRole('option', { name: new RegExp(name) });
const toast = (page: Page) => page.locator('.toast');

/** New → a type, from the keyboard: the menu's entries follow the New button in tab order. */
async function newItemByKeys(page: Page, typeLabel: string): Promise<void> {
  await tabTo(page, page.getByRole('button', { name: 'New', exact: true }));
  await page.keyboard.press('Enter');
  await tabTo(page, page.getByRole('menuitem', { name: typeLabel }));
  await page.keyboard.press('Enter');
  await expect(dialog(page)).toBeVisible();
}

async function typeInto(page: Page, label: string, text: string): Promise<void> {
  await tabTo(page, dialog(page).getByLabel(label, { exact: true }));
  await page.keyboard.type(text);
}

// A notice can be taken away early by an earlier notice's timer, so notices are read from the
// page's record of every notice shown, not raced for on the screen.
async function saveByKeys(page: Page, notice: string): Promise<void> {
  // The same notice twice in a row is a change only once the slot has emptied.
  await expect(toast(page)).toHaveCount(0, { timeout: 5000 });
  await tabTo(page, dialog(page).getByRole('button', { name: 'Save' }));
  await page.keyboard.press('Enter');
  await expectNotice(page, notice);
  await expect(dialog(page)).toHaveCount(0);
}

test('the whole item path from the keyboard alone', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await createVault(page, 'keys@example.com', PASSWORD);

  // Create two logins; the editor's name field takes the focus when it opens.
  await newItemByKeys(page, 'Login');
  await expect(dialog(page).getByPlaceholder('Login name')).toBeFocused();
  await page.keyboard.type('Keyboard Bank');
  await typeInto(page, 'Username / Email', 'kb-user');
  await typeInto(page, 'Password', 'Hunter2-keys-only!');
  await saveByKeys(page, 'Saved to vault');
  await newItemByKeys(page, 'Login');
  await page.keyboard.type('Other Site');
  await saveByKeys(page, 'Saved to vault');

  // Find: Ctrl+K reaches the search field; the list narrows; Tab reaches the list's one stop.
  await page.keyboard.press('Control+K');
  await expect(page.getByPlaceholder('search vault…')).toBeFocused();
  await page.keyboard.type('bank');
  await expect(listbox(page).getByRole('option')).toHaveCount(1);
  await tabTo(page, option(page, 'Keyboard Bank'));

  // Open: an arrow key selects the row and the detail view follows.
  await page.keyboard.press('Home');
  await expect(option(page, 'Keyboard Bank')).toHaveAttribute('aria-selected', 'true');
  await expect(page.locator('.d-title')).toHaveText('Keyboard Bank');

  // Reveal and copy the password.
  const card = page.locator('.pw-card');
  await tabTo(page, card.getByRole('button', { name: 'Reveal' }));
  await page.keyboard.press('Enter');
  await expect(card.locator('.pw-value')).toHaveText('Hunter2-keys-only!');
  await tabTo(page, card.getByRole('button', { name: 'Copy' }));
  await page.keyboard.press('Enter');
  await expectNotice(page, 'Copied — clears in 25s');
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('Hunter2-keys-only!');

  // Edit: the editor opens from the Edit button and gives the focus back to it when it closes.
  const edit = page.getByRole('button', { name: 'Edit' });
  await tabTo(page, edit, { back: true });
  await page.keyboard.press('Enter');
  await expect(dialog(page)).toBeVisible();
  await tabTo(page, dialog(page).getByLabel('Username / Email', { exact: true }));
  await page.keyboard.press('Control+A');
  await page.keyboard.type('kb-renamed');
  await saveByKeys(page, 'Updated');
  await expect(edit).toBeFocused();
  await expect(page.locator('[data-field="username"] .d-value')).toHaveText('kb-renamed');

  // Delete: the question is answered and the item goes; the search found nothing else, so
  // the focus lands in the search field, where clearing the text shows the rest.
  page.once('dialog', (d) => { void d.accept(); });
  await tabTo(page, page.getByRole('button', { name: 'Delete' }));
  await page.keyboard.press('Enter');
  await expect(page.locator('.detail-empty')).toBeVisible();
  await expect(page.getByPlaceholder('search vault…')).toBeFocused();
  await page.keyboard.press('Control+A');
  await page.keyboard.press('Backspace');
  await expect(listbox(page).getByRole('option')).toHaveCount(1);
  await expect(option(page, 'Other Site')).toBeVisible();

  // Lock.
  await tabTo(page, page.getByRole('button', { name: 'Lock vault' }));
  await page.keyboard.press('Enter');
  await expect(authScreen(page)).toBeVisible();
});

test('the list is one tab stop whose keys move the selection and the view', async ({ page }) => {
  await createVault(page, 'list@example.com', PASSWORD);
  await importItems(page, 40);
  const options = listbox(page).getByRole('option');

  // Rows carry their place in the whole list, also those far from the top.
  await expect(options.first()).toHaveAttribute('aria-setsize', '40');
  await expect(options.first()).toHaveAttribute('aria-posinset', '1');
  await expect(page.locator('[role="option"][tabindex="0"]')).toHaveCount(1);

  // One tab stop: Tab enters the list, the next Tab leaves it.
  await page.keyboard.press('Control+K');
  await tabTo(page, options.first());
  await page.keyboard.press('Tab');
  expect(await page.evaluate(() => document.activeElement?.getAttribute('role'))).not.toBe('option');
  await page.keyboard.press('Shift+Tab');
  await expect(options.first()).toBeFocused();

  const selected = page.locator('[role="option"][aria-selected="true"]');
  const title = page.locator('.d-title');
  const press = async (key: string, position: number) => {
    await page.keyboard.press(key);
    await expect(selected).toHaveAttribute('aria-posinset', String(position));
    await expect(selected).toBeFocused();
    await expect(title).toHaveText(await selected.locator('.row-name').innerText());
  };
  await press('ArrowDown', 1);
  await press('ArrowDown', 2);
  await press('ArrowUp', 1);
  await press('End', 40);
  await press('Home', 1);
  const perPage = await page.locator('.list-scroll').evaluate((el) => Math.floor(el.clientHeight / 64));
  await press('PageDown', 1 + perPage);
  await press('PageUp', 1);

  // Moving down one row past the bottom edge scrolls just enough to show it whole.
  const scroller = page.locator('.list-scroll');
  for (let i = 1; i <= perPage; i++) await press('ArrowDown', 1 + i);
  const view = await scroller.evaluate((el) => ({ top: el.scrollTop, height: el.clientHeight }));
  const box = await selected.evaluate((el) => ({ top: (el as HTMLElement).offsetTop, height: (el as HTMLElement).offsetHeight }));
  expect(box.top + box.height + 8).toBeLessThanOrEqual(view.top + view.height + 1);
  expect(box.top).toBeGreaterThan(view.top + view.height - 2 * 64);

  // The list's keys act only while it holds the focus; Down in the search field goes on into
  // the list and selects the first result, which the detail then shows.
  await page.keyboard.press('Control+K');
  const before = await selected.getAttribute('aria-posinset');
  await page.keyboard.press('End');
  await expect(page.getByPlaceholder('search vault…')).toBeFocused();
  await expect(selected).toHaveAttribute('aria-posinset', before!);
  await page.keyboard.press('ArrowDown');
  await expect(selected).toBeFocused();
  await expect(selected).toHaveAttribute('aria-posinset', '1');
  await expect(title).toHaveText(await selected.locator('.row-name').innerText());

  // Deleting the shown item hands the focus back to the list, which counts one row fewer.
  page.once('dialog', (d) => { void d.accept(); });
  await tabTo(page, page.getByRole('button', { name: 'Delete' }));
  await page.keyboard.press('Enter');
  await expect(options.first()).toHaveAttribute('aria-setsize', '39');
  await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('role'))).toBe('option');
});

test('Enter opens a row, "e" edits it, copy shortcuts take the username, password and code, "?" lists them', async ({ page, context }) => {
  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  await createVault(page, 'keys@example.com', PASSWORD);

  // The New menu's entry under the arrows stands out from the others.
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.keyboard.press('ArrowDown');
  const entries = page.getByRole('menuitem');
  await expect(entries.nth(1)).toBeFocused();
  const look = (n: number) => entries.nth(n).evaluate((el) => getComputedStyle(el).backgroundColor);
  expect(await look(1)).not.toBe(await look(2));
  await page.keyboard.press('Enter');
  await expect(dialog(page)).toHaveAttribute('aria-labelledby', /.+/);
  await expect(dialog(page).locator('.modal-title')).toHaveText('New · API Key');
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);

  await page.keyboard.press('Control+N');
  await page.getByPlaceholder('Login name').fill('GitHub');
  await dialog(page).getByLabel('Username / Email', { exact: true }).fill('octo');
  await dialog(page).getByLabel('Password', { exact: true }).fill('hunter2-long-enough');
  await dialog(page).getByLabel('Authenticator (TOTP secret)', { exact: true }).fill('JBSWY3DPEHPK3PXP');
  await page.keyboard.press('Control+Enter');
  await expectNotice(page, 'Saved to vault');
  await expect(option(page, 'GitHub')).toBeFocused();

  // Enter goes into the item; Escape there comes back to its row; "e" edits it.
  await page.keyboard.press('Enter');
  await expect(page.locator('.detail')).toBeFocused();
  await page.keyboard.press('Escape');
  await expect(option(page, 'GitHub')).toBeFocused();
  await page.keyboard.press('e');
  await expect(dialog(page).locator('.modal-title')).toHaveText('Edit · Login');
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);

  await page.keyboard.press('Control+B');
  await expect.poll(clipboard).toBe('octo');
  await page.keyboard.press('Control+C');
  await expect.poll(clipboard).toBe('hunter2-long-enough');
  const shownCode = () => page.locator('.otp-code').getAttribute('data-code');
  const codeAtPress = await shownCode();
  await page.keyboard.press('Control+T');
  // The code may move to the next period between the press and the read: either one is right.
  await expect
    .poll(async () => {
      const copied = await clipboard();
      return copied === codeAtPress || copied === (await shownCode());
    })
    .toBe(true);
  // With text selected, Ctrl+C copies that text, as everywhere.
  await page.locator('.d-title').selectText();
  await page.keyboard.press('Control+C');
  await expect.poll(clipboard).toBe('GitHub');

  await page.locator('.list-scroll').click({ position: { x: 5, y: 5 } }).catch(() => undefined);
  await option(page, 'GitHub').focus();
  await page.keyboard.press('Shift+?');
  await expect(dialog(page).locator('.modal-title')).toHaveText('Keyboard shortcuts');
  await expect(dialog(page)).toContainText('Copy the one-time code');
  await page.keyboard.press('Escape');
  await expect(dialog(page)).toHaveCount(0);
});

test('dialogs keep Tab inside, give the focus back, and Ctrl+K still reaches the search', async ({ page }) => {
  await createVault(page, 'dialog@example.com', PASSWORD);
  const opener = page.getByRole('button', { name: /Password Generator/ });
  await tabTo(page, opener);
  await page.keyboard.press('Enter');
  await expect(dialog(page)).toBeVisible();

  for (const key of ['Tab', 'Shift+Tab']) {
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press(key);
      expect(await dialog(page).evaluate((d) => d.contains(document.activeElement)), `${key} #${i + 1}`).toBe(true);
    }
  }

  // Ctrl+K goes out to the search field; Tab from there comes back into the dialog.
  await page.keyboard.press('Control+K');
  await expect(page.getByPlaceholder('search vault…')).toBeFocused();
  await page.keyboard.press('Tab');
  expect(await dialog(page).evaluate((d) => d.contains(document.activeElement))).toBe(true);

  await tabTo(page, dialog(page).locator('.modal-foot').getByRole('button', { name: 'Close', exact: true }));
  await page.keyboard.press('Enter');
  await expect(dialog(page)).toHaveCount(0);
  await expect(opener).toBeFocused();
});

test('the mode switch is a row of tabs driven by the arrow keys', async ({ page }) => {
  await page.goto('/');
  await expect(authScreen(page)).toBeVisible();
  const create = modeTab(page, 'Create');
  const unlock = modeTab(page, 'Unlock');
  const restore = modeTab(page, 'Restore');
  await expect(create).toHaveAttribute('aria-selected', 'true');
  await expect(create).toHaveAttribute('tabindex', '0');
  await expect(restore).toHaveAttribute('tabindex', '-1');
  const panelId = await create.getAttribute('aria-controls');
  await expect(page.locator(`[id="${panelId}"]`)).toHaveAttribute('role', 'tabpanel');

  await create.focus();
  await page.keyboard.press('ArrowRight');
  await expect(unlock).toBeFocused();
  await expect(unlock).toHaveAttribute('aria-selected', 'true');
  await page.keyboard.press('End');
  await expect(restore).toBeFocused();
  await expect(page.getByLabel('SYNC SERVER')).toBeVisible();
  await page.keyboard.press('ArrowRight');
  await expect(create).toBeFocused();
  await expect(create).toHaveAttribute('aria-selected', 'true');
  await expect(page.locator(`[id="${panelId}"]`)).toHaveAttribute('aria-labelledby', (await create.getAttribute('id'))!);
  expect(await isFocused(page.getByLabel('MASTER PASSWORD', { exact: true }))).toBe(false);
});

/** Imports `count` notes through the settings dialog (set-up, not the path under test). */
async function importItems(page: Page, count: number): Promise<void> {
  const items = Array.from({ length: count }, (_, i) => ({
    id: `item${String(i).padStart(18, '0')}`, name: `Note ${String(i + 1).padStart(2, '0')}`,
    createdAt: 1_700_000_000_000 + i, updatedAt: 1_700_000_000_000 + i, type: 'secureNote', content: `c${i}`,
  }));
  await page.getByRole('button', { name: /Settings/ }).click();
  await dialog(page).locator('input[type="file"]').setInputFiles({
    name: 'backup.json', mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ exportedAt: '2026-01-01T00:00:00.000Z', items })),
  });
  await dialog(page).getByRole('button', { name: `Import ${count}` }).click();
  await expectNotice(page, `Imported ${count} items from Ferrolith (JSON)`);
  await dialog(page).locator('.modal-head').getByRole('button', { name: 'Close' }).click();
  await expect(listbox(page).getByRole('option').first()).toBeVisible();
}
