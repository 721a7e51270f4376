// Earlier versions and the trash in a real browser against the built bundle: each save keeps the
// replaced version, the History section shows what differs (secrets masked until revealed) and
// restores one, a login lists its earlier passwords, deleting moves an item to the Trash section,
// and Restore, Delete forever and Empty trash ask first where they cannot be undone.
import { type Page } from '@playwright/test';
import { test, expect, expectNotice, createVault } from './helpers';

const dialog = (page: Page) => page.getByRole('dialog');
const rows = (page: Page) => page.locator('.list-scroll .row');
const side = (page: Page, label: string) => page.locator('.sidebar .side-entry', { has: page.locator('.side-label', { hasText: new RegExp(`^${label}$`) }) });

async function saveDialog(page: Page, notice: string): Promise<void> {
  await expect(page.locator('.toast')).toHaveCount(0);
  await dialog(page).getByRole('button', { name: 'Save' }).click();
  await expectNotice(page, notice);
  await expect(dialog(page)).toHaveCount(0);
}

async function newLogin(page: Page, name: string, password: string): Promise<void> {
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Login' }).click();
  await dialog(page).getByPlaceholder('Login name').fill(name);
  await dialog(page).getByLabel('Password', { exact: true }).fill(password);
  await saveDialog(page, 'Saved to vault');
}

async function editPassword(page: Page, password: string): Promise<void> {
  await page.getByRole('button', { name: 'Edit' }).click();
  await dialog(page).getByLabel('Password', { exact: true }).fill(password);
  await saveDialog(page, 'Updated');
}

test('each save keeps the version it replaced, which can be restored; earlier passwords are listed', async ({ page }) => {
  await page.goto('/');
  await createVault(page, 'history@example.com', 'correct horse battery 9');
  await newLogin(page, 'GitHub', 'first-pw');
  await rows(page).first().click();
  await editPassword(page, 'second-pw');
  await editPassword(page, 'third-pw');

  const versions = page.locator('.h-versions .h-version');
  await expect(versions).toHaveCount(2);
  await expect(versions.first().locator('.h-differs')).toHaveText('Password');
  await expect(page.locator('.h-passwords .h-password')).toHaveCount(2);
  await expect(page.locator('.h-passwords .h-value').first()).not.toContainText('second-pw');
  await page.locator('.h-passwords').getByRole('button', { name: 'Reveal earlier password' }).first().click();
  await expect(page.locator('.h-passwords .h-value').first()).toHaveText('second-pw');

  // The oldest version back: a new change, so the one it replaces joins the history.
  await versions.last().locator('.h-version-head').click();
  await versions.last().getByRole('button', { name: 'Restore this version' }).click();
  await expectNotice(page, 'Version restored');
  await page.locator('.pw-card').getByRole('button', { name: 'Reveal' }).click();
  await expect(page.locator('.pw-card .pw-value')).toHaveText('first-pw');
  await expect(versions).toHaveCount(2); // third-pw and second-pw; first-pw is the current one again
});

test('delete moves to the trash; restore brings it back; delete forever and empty trash ask first', async ({ page }) => {
  await page.goto('/');
  await createVault(page, 'trash@example.com', 'correct horse battery 9');
  for (const name of ['Keep', 'Forum', 'Shop']) await newLogin(page, name, `${name}-pw`);
  const asked: string[] = [];
  page.on('dialog', (d) => { asked.push(d.message()); void d.accept(); });

  for (const name of ['Forum', 'Shop']) {
    await rows(page).filter({ hasText: name }).click();
    await page.getByRole('button', { name: 'Delete' }).click();
    await expect(rows(page).filter({ hasText: name })).toHaveCount(0);
  }
  await expect(side(page, 'Trash').locator('.side-count')).toHaveText('2');
  await expect(side(page, 'All Items').locator('.side-count')).toHaveText('1');
  // Search leaves the trash out, outside the Trash section.
  await page.getByPlaceholder('search vault…').fill('forum');
  await expect(rows(page)).toHaveCount(0);
  await page.getByPlaceholder('search vault…').fill('');

  await side(page, 'Trash').click();
  await rows(page).filter({ hasText: 'Forum' }).click();
  await expect(page.locator('.trash-bar')).toContainText('In the trash');
  // An item in the trash is not edited, from its row's "e" either: it offers Restore instead.
  await expect(rows(page).filter({ hasText: 'Forum' })).toBeFocused();
  await page.keyboard.press('e');
  await expect(page.locator('.trash-bar')).toBeVisible();
  await expect(dialog(page)).toHaveCount(0);
  await page.locator('.trash-bar').getByRole('button', { name: 'Restore' }).click();
  await expectNotice(page, 'Restored');
  await expect(side(page, 'Trash').locator('.side-count')).toHaveText('1');

  await rows(page).filter({ hasText: 'Shop' }).click();
  await page.locator('.trash-bar').getByRole('button', { name: 'Delete forever' }).click();
  await expectNotice(page, 'Deleted for good');
  await expect(page.locator('.list-scroll')).toContainText('The trash is empty.');

  await side(page, 'All Items').click();
  await rows(page).filter({ hasText: 'Keep' }).click();
  await page.getByRole('button', { name: 'Delete' }).click();
  await side(page, 'Trash').click();
  await page.getByRole('button', { name: 'Empty trash' }).click();
  await expectNotice(page, 'Trash emptied');
  await expect(side(page, 'Trash').locator('.side-count')).toHaveText('0');
  await side(page, 'All Items').click();
  expect(await rows(page).locator('.row-name').allTextContents()).toEqual(['Forum']);
  expect(asked).toEqual([
    'Move "Forum" to the trash?', 'Move "Shop" to the trash?', 'Delete "Shop" for good? This cannot be undone.',
    'Move "Keep" to the trash?', 'Delete the item in the trash for good? This cannot be undone.',
  ]);
});
