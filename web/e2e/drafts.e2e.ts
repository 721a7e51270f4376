// Nothing typed is lost: an editor's changes survive the auto-lock (offered back after the
// unlock), Cancel on a changed editor asks first, and Ctrl+Enter saves from any field.
import type { Page } from '@playwright/test';
import { test, expect, createVault, unlock, authScreen, expectNotice, everythingStored } from './helpers';

const PASSWORD = 'drafts are kept 42';
const dialog = (page: Page) => page.getByRole('dialog');
// A label's name takes in its text area's text, so the notes are found by their caption.
const notes = (page: Page) => dialog(page).locator('label.field', { has: page.locator('.field-label', { hasText: /^Notes$/ }) }).locator('textarea');

async function openNew(page: Page, type: string): Promise<void> {
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('menuitem', { name: type }).click();
  await expect(dialog(page)).toBeVisible();
}

async function setAutoLockMinutes(page: Page, minutes: number): Promise<void> {
  await page.getByRole('button', { name: 'Settings' }).click();
  await dialog(page).getByLabel('Auto-lock after (minutes, 0 = never)').fill(String(minutes));
  await dialog(page).getByRole('button', { name: 'Save settings' }).click();
  await dialog(page).getByRole('button', { name: 'Done' }).click();
  await expect(dialog(page)).toHaveCount(0);
}

test('the auto-lock keeps a new note being typed, and the unlock offers it back', async ({ page }) => {
  await page.clock.install();
  await createVault(page, 'drafts@example.com', PASSWORD);
  await setAutoLockMinutes(page, 1);
  await openNew(page, 'Secure Note');
  await page.getByPlaceholder('Secure Note name').fill('Recovery codes');
  await notes(page).fill('one two three\nfour five');

  await page.clock.runFor(61_000);
  await expect(authScreen(page)).toBeVisible();
  // Kept sealed: nothing typed is in the store in the clear.
  const stored = await everythingStored(page);
  expect(stored).not.toContain('Recovery codes');
  expect(stored).not.toContain('four five');

  await unlock(page, PASSWORD);
  const offer = page.getByRole('alertdialog');
  await expect(offer).toContainText('You were editing “Recovery codes”');
  await offer.getByRole('button', { name: 'Restore' }).click();
  await expect(page.getByPlaceholder('Secure Note name')).toHaveValue('Recovery codes');
  await expect(notes(page)).toHaveValue('one two three\nfour five');

  // Ctrl+Enter saves from the field being typed in.
  await notes(page).press('Control+Enter');
  await expectNotice(page, 'Saved to vault');
  await expect(dialog(page)).toHaveCount(0);
  await expect(page.locator('.list-scroll .row-name')).toHaveText(['Recovery codes']);
});

test('Cancel and ✕ on a changed editor ask first; on an untouched one they close at once', async ({ page }) => {
  await createVault(page, 'cancel@example.com', PASSWORD);
  await openNew(page, 'Login');
  await dialog(page).getByRole('button', { name: 'Cancel' }).click();
  await expect(dialog(page)).toHaveCount(0);

  await openNew(page, 'Login');
  await page.getByPlaceholder('Login name').fill('Half typed');
  for (const close of ['Cancel', 'Close']) {
    await dialog(page).first().getByRole('button', { name: close, exact: true }).click();
    const ask = page.getByRole('alertdialog');
    await expect(ask).toContainText('Discard your changes?');
    await ask.getByRole('button', { name: 'Keep editing' }).click();
    await expect(page.getByPlaceholder('Login name')).toHaveValue('Half typed');
  }
  await dialog(page).getByRole('button', { name: 'Cancel' }).click();
  await page.getByRole('alertdialog').getByRole('button', { name: 'Discard' }).click();
  await expect(page.getByRole('dialog')).toHaveCount(0);
  await expect(page.locator('.list-scroll .row')).toHaveCount(0);
});
