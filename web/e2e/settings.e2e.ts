// The settings dialog through the real workspace: import from other managers' files, the
// plaintext export, settings and a manual sync against the real server, and the change of the
// master password followed by an unlock and a restore on another device.
import { readFile } from 'node:fs/promises';
import type { Page } from '@playwright/test';
import {
  SETTINGS_KEY, SYNC_URL, createVault, expect, expectNoProblems, expectNotice, lockVault, masterPassword, restoreVault,
  submitButton, test, uniqueAccount, unlock, watchPage, storedValue, refuseStoreWrites,
} from './helpers';

const PASSWORD = 'Settings-e2e-Passw0rd!';
const GOOD = 'rgb(54, 224, 164)';
const BAD = 'rgb(255, 90, 106)';

// Chrome's export, with a byte-order mark and CRLF line ends as Windows tools write it.
const CHROME_CSV = '\ufeffname,url,username,password\r\n'
  + 'Forge,https://forge.example.com/login,ada,f0rge-secret\r\n'
  + '"Mail, personal",https://mail.example.org,ada@example.org,"m""ail-pass"\r\n';
const HEADER_ONLY_CSV = 'name,url,username,password\n';
const BITWARDEN_JSON = JSON.stringify({
  encrypted: false,
  folders: [],
  items: [
    { type: 1, name: 'Bank portal', notes: null,
      login: { username: 'ada', password: 'b4nk', uris: [{ uri: 'https://bank.example.net', match: null }] } },
  ],
}, null, 2);

const file = (name: string, mimeType: string, text: string) => ({ name, mimeType, buffer: Buffer.from(text, 'utf8') });

const dialog = (page: Page) => page.getByRole('dialog', { name: 'Settings' });
const chooser = (page: Page) => dialog(page).getByLabel('Import file');
const itemNames = (page: Page) => page.getByRole('listbox', { name: 'Items' }).locator('.row-name');

async function openSettings(page: Page): Promise<void> {
  await page.locator('.side-entry', { hasText: 'Settings' }).click();
  await expect(dialog(page)).toBeVisible();
}

async function storedSettings(page: Page): Promise<unknown> {
  return storedValue(page, SETTINGS_KEY).then((t) => JSON.parse(t ?? 'null'));
}

test('imports other managers\' files through the chooser and exports the vault as plaintext', async ({ page }) => {
  const account = uniqueAccount('import');
  await createVault(page, account, PASSWORD);
  await openSettings(page);
  const d = dialog(page);
  await expect(d.locator('.kv').first()).toContainText(account);
  await expect(d.locator('.kv .tag').first()).toHaveText('0 items');

  // A header without rows gives the error line and no Import button.
  await chooser(page).setInputFiles(file('empty.csv', 'text/csv', HEADER_ONLY_CSV));
  await expect(d.getByText('No importable items found in that file.')).toBeVisible();
  await expect(d.getByRole('button', { name: /^Import \d+$/ })).toHaveCount(0);

  // A Chrome CSV: the pending result replaces the error, with its count and source.
  await chooser(page).setInputFiles(file('chrome.csv', 'text/csv', CHROME_CSV));
  await expect(d.getByText('No importable items found in that file.')).toHaveCount(0);
  await expect(d.locator('.settings-pending')).toHaveText('2 items found · Chrome / Edge');
  await d.getByRole('button', { name: 'Import 2' }).click();
  await expectNotice(page, 'Imported 2 items from Chrome / Edge');
  await expect(d.getByRole('button', { name: /^Import \d+$/ })).toHaveCount(0);
  await expect(chooser(page)).toHaveValue('');
  await expect(d.locator('.kv .tag').first()).toHaveText('2 items');

  // A Bitwarden JSON export with one login: the singular wording.
  await chooser(page).setInputFiles(file('bitwarden.json', 'application/json', BITWARDEN_JSON));
  await expect(d.locator('.settings-pending')).toHaveText('1 item found · Bitwarden (JSON)');
  await d.getByRole('button', { name: 'Import 1' }).click();
  await expectNotice(page, 'Imported 1 item from Bitwarden (JSON)');
  await expect(d.locator('.kv .tag').first()).toHaveText('3 items');

  // The same file can be chosen again after an import.
  await chooser(page).setInputFiles(file('bitwarden.json', 'application/json', BITWARDEN_JSON));
  await expect(d.locator('.settings-pending')).toHaveText('1 item found · Bitwarden (JSON)');

  // A look at the whole dialog with a pending import and the strength meter showing.
  await d.getByLabel('New master password').fill('Ab3$xyZ');
  await d.locator('.modal-body').evaluate((el) => { el.scrollTop = 0; });
  await page.screenshot({ path: 'e2e/screenshots/settings-dialog.png' });
  await d.locator('.modal-body').evaluate((el) => { el.scrollTop = el.scrollHeight; });
  await page.screenshot({ path: 'e2e/screenshots/settings-dialog-bottom.png' });

  await d.getByRole('button', { name: 'Done' }).click();
  await expect(dialog(page)).toHaveCount(0);
  // The list shows every imported item (in its own order, most recent first).
  await expect(itemNames(page)).toHaveCount(3);
  expect((await itemNames(page).allTextContents()).sort()).toEqual(['Bank portal', 'Forge', 'Mail, personal']);

  // Export: a download named by the UTC date holding the export document.
  await openSettings(page);
  const before = new Date().toISOString().slice(0, 10);
  const [download] = await Promise.all([
    page.waitForEvent('download'),
    dialog(page).getByRole('button', { name: 'Export vault (plaintext)' }).click(),
  ]);
  const after = new Date().toISOString().slice(0, 10);
  expect([`qorv-vault-export-${before}.json`, `qorv-vault-export-${after}.json`]).toContain(download.suggestedFilename());
  await expectNotice(page, `Exported to your Downloads folder as ${download.suggestedFilename()}, numbered if that name was taken (plaintext — store it securely)`);
  const text = await readFile(await download.path(), 'utf8');
  const doc = JSON.parse(text) as { exportedAt: string; items: Array<Record<string, unknown>> };
  expect(Object.keys(doc)).toEqual(['exportedAt', 'items']);
  expect(doc.exportedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  // The vault's order: the newest import in front.
  expect(doc.items.map((i) => i.name)).toEqual(['Bank portal', 'Forge', 'Mail, personal']);
  expect(doc.items[2]).toMatchObject({ type: 'login', username: 'ada@example.org', password: 'm"ail-pass' });
  expect(text).toBe(JSON.stringify(doc, null, 2));
});

test('a Bitwarden export with custom fields, earlier passwords and a passkey says what it cannot keep before Import, and keeps the rest', async ({ page }) => {
  await createVault(page, uniqueAccount('import-extras'), PASSWORD);
  await openSettings(page);
  const d = dialog(page);
  const exported = JSON.stringify({
    encrypted: false,
    items: [{
      type: 1, name: 'Bank portal', favorite: true,
      fields: [{ name: 'Recovery PIN', value: '8812-pin', type: 1 }],
      login: { username: 'ada', password: 'b4nk-now', fido2Credentials: [{ credentialId: 'x' }] },
      passwordHistory: [{ lastUsedDate: '2025-05-01T00:00:00.000Z', password: 'b4nk-before' }],
    }],
  });
  await chooser(page).setInputFiles(file('bitwarden.json', 'application/json', exported));
  await expect(d.locator('.settings-pending')).toHaveText('1 item found · Bitwarden (JSON)');
  await expect(d.locator('.settings-unplaced')).toHaveText('Not kept: 1 passkey.');
  await d.getByRole('button', { name: 'Import 1' }).click();
  await expectNotice(page, 'Imported 1 item from Bitwarden (JSON)');
  await d.getByRole('button', { name: 'Done' }).click();

  await page.locator('.side-entry', { hasText: 'Favorites' }).click();
  await page.locator('.list-scroll .row', { hasText: 'Bank portal' }).click();
  const pin = page.locator('.d-custom .d-field', { hasText: 'Recovery PIN' });
  await expect(pin.locator('.d-value')).not.toContainText('8812-pin');
  await pin.getByRole('button', { name: 'Reveal' }).click();
  await expect(pin.locator('.d-value')).toHaveText('8812-pin');
  await page.locator('.h-passwords').getByRole('button', { name: 'Reveal earlier password' }).click();
  await expect(page.locator('.h-passwords .h-value')).toHaveText('b4nk-before');
});

test('a full store: a failed import and a failed settings save say so, and nothing shows as done', async ({ page }) => {
  await createVault(page, uniqueAccount('full'), PASSWORD);
  await openSettings(page);
  const d = dialog(page);
  await chooser(page).setInputFiles(file('chrome.csv', 'text/csv', CHROME_CSV));
  await expect(d.getByRole('button', { name: 'Import 2' })).toBeVisible();
  // The store refuses as a full disk would, leaving the stored vault and settings in place.
  await refuseStoreWrites(page);
  await d.getByRole('button', { name: 'Import 2' }).click();
  await expect(d.locator('.settings-import-error')).toHaveText(/storage for the vault is full/);
  // nothing shows as imported, and no pending import is left for a second click
  await expect(d.locator('.kv .tag').first()).toHaveText('0 items');
  await expect(d.getByRole('button', { name: /^Import \d+$/ })).toHaveCount(0);
  await expect(page.locator('.toast')).toHaveCount(0);

  // a value longer than the one stored: the write needs room the store no longer has
  await d.getByLabel('Qorv Sync Server URL').fill(`https://${'long-'.repeat(40)}example.com`);
  await d.getByLabel('Auto-lock after (minutes, 0 = never)').fill('1440');
  await d.getByRole('button', { name: 'Save settings' }).click();
  await expectNotice(page, "The settings could not be saved: this device's storage for the vault is full.");
  expect(await storedSettings(page)).not.toMatchObject({ autoLockMinutes: 1440 });
});

test('saves the settings it shows and syncs on demand against the real server', async ({ page, guard }) => {
  // The first cycle logs in, is refused, finds no account and registers.
  guard.allowRefusal('/api/login', 401);
  guard.allowRefusal('/api/kdf', 404);
  await createVault(page, uniqueAccount('settings'), PASSWORD);
  await openSettings(page);
  const d = dialog(page);
  const syncNow = d.getByRole('button', { name: 'Sync now' });
  const url = d.getByLabel('Qorv Sync Server URL');
  const autoLock = d.getByLabel('Auto-lock after (minutes, 0 = never)');
  await expect(url).toHaveValue('');
  await expect(url).toHaveAttribute('placeholder', /\(leave blank for local-only\)$/);
  await expect(autoLock).toHaveValue('15');

  // A typed but unsaved URL does not enable a sync.
  await url.fill(`  ${SYNC_URL}  `);
  await expect(syncNow).toBeDisabled();
  await d.getByRole('button', { name: 'Save settings' }).click();
  await expectNotice(page, 'Settings saved');
  expect(await storedSettings(page)).toEqual({ syncUrl: SYNC_URL, autoLockMinutes: 15 });
  // A new address is tried at once, without "Sync now".
  await expect(d.locator('.settings-sync-message')).toHaveText(/^Synced · \d/, { timeout: 30_000 });
  await expect(syncNow).toBeEnabled();

  // A cleared auto-lock field is stored as 0 (never lock).
  await autoLock.fill('');
  await d.getByRole('button', { name: 'Save settings' }).click();
  expect(await storedSettings(page)).toEqual({ syncUrl: SYNC_URL, autoLockMinutes: 0 });

  // A server address that answers every API call with 404: the failure shows in the danger colour.
  guard.allowRefusal('/nowhere/api/login', 404);
  guard.allowRefusal('/nowhere/api/register', 404);
  await url.fill(`${SYNC_URL}/nowhere`);
  await d.getByRole('button', { name: 'Save settings' }).click();
  await syncNow.click();
  const message = d.locator('.settings-sync-message');
  await expect(message).toHaveCSS('color', BAD, { timeout: 30_000 });
  await expect(message).not.toHaveText('');
  await expect(message).not.toHaveText(/^Sync(ed|ing)/);
  await expect(syncNow).toBeEnabled();

  await url.fill(SYNC_URL);
  await d.getByRole('button', { name: 'Save settings' }).click();
  await syncNow.click();
  await expect(message).toHaveText(/^Synced · \d/, { timeout: 30_000 });
  await expect(message).toHaveCSS('color', GOOD);
  await expect(syncNow).toBeEnabled();
  await page.screenshot({ path: 'e2e/screenshots/settings-synced.png' });

  // Closing changed fields asks first; discarded, the fields reopen from the held settings.
  await url.fill('https://unsaved.example.com');
  await d.getByRole('button', { name: 'Close' }).click();
  await page.getByRole('alertdialog', { name: 'Discard your changes?' }).getByRole('button', { name: 'Discard' }).click();
  await expect(dialog(page)).toHaveCount(0);
  await openSettings(page);
  await expect(url).toHaveValue(SYNC_URL);
  await expect(autoLock).toHaveValue('0');
  await page.mouse.click(8, 8); // the backdrop, outside the box
  await expect(dialog(page)).toHaveCount(0);
  expect(await storedSettings(page)).toEqual({ syncUrl: SYNC_URL, autoLockMinutes: 0 });
});

test.describe('with a sync server set from the start', () => {
  test.use({ syncUrl: SYNC_URL });

  test('changes the master password: the rules, then unlock and restore with the new one', async ({ page, browser, guard }) => {
    // The first cycle registers after a refused login and a lookup that finds no account; the
    // change of password then goes to the server at once, in one request with the previous proof.
    guard.allowRefusal('/api/login', 401);
    guard.allowRefusal('/api/kdf', 404);
    const account = uniqueAccount('rotate');
    const newPassword = 'Rotated-Passw0rd-2!';
    await createVault(page, account, PASSWORD);
    await openSettings(page);
    const d = dialog(page);
    // The first sync registers the account on the server.
    await expect(d.locator('.settings-sync-message')).toHaveText(/^Synced · /, { timeout: 30_000 });

    const current = d.getByLabel('Current master password');
    const fresh = d.getByLabel('New master password');
    const confirm = d.getByLabel('Confirm');
    const rotate = d.getByRole('button', { name: 'Rotate password' });
    await expect(rotate).toBeDisabled();
    await expect(d.locator('.strength')).toHaveCount(0);

    // Without the current password the change is not offered.
    await fresh.fill(newPassword);
    await confirm.fill(newPassword);
    await expect(rotate).toBeDisabled();
    await current.fill('not the password');

    // Weak: disabled whatever the confirmation says.
    await fresh.fill('qwertyui');
    await confirm.fill('qwertyui');
    await expect(d.locator('.strength-label')).toHaveText('Very weak');
    await expect(rotate).toBeDisabled();

    // Seven characters of all four classes rate Fair: enabled, and the click names the length rule.
    await fresh.fill('Ab3$xyZ');
    await confirm.fill('Ab3$xyZ');
    await expect(d.locator('.strength-label')).toHaveText('Fair');
    await rotate.click();
    await expectNotice(page, 'Use at least 8 characters.');
    await expect(fresh).toHaveValue('Ab3$xyZ');

    await fresh.fill(newPassword);
    await confirm.fill(`${newPassword}x`);
    await rotate.click();
    await expectNotice(page, 'Passwords do not match.');
    await expect(confirm).toHaveValue(`${newPassword}x`);

    // A wrong current password, checked on this device: nothing changes, nothing is cleared.
    await confirm.fill(newPassword);
    await rotate.click();
    await expectNotice(page, 'That is not the current master password. Nothing was changed.');
    await expect(d.getByRole('alert')).toHaveText('That is not the current master password. Nothing was changed.');
    await expect(current).toHaveAttribute('aria-invalid', 'true');
    await expect(fresh).toHaveValue(newPassword);

    await current.fill(PASSWORD);
    await expect(d.getByRole('alert')).toHaveCount(0);
    await rotate.click();
    await expectNotice(page, 'Master password changed');
    await expect(current).toHaveValue('');
    await expect(fresh).toHaveValue('');
    await expect(confirm).toHaveValue('');

    // The server has the new proof already; a cycle now logs in with it.
    await d.getByRole('button', { name: 'Sync now' }).click();
    await expect(d.locator('.settings-sync-message')).toHaveText(/^Synced · /, { timeout: 30_000 });
    await d.getByRole('button', { name: 'Done' }).click();

    await lockVault(page);
    await masterPassword(page).fill(PASSWORD);
    await submitButton(page).click();
    await expect(page.getByText('Incorrect master password')).toBeVisible({ timeout: 30_000 });
    await unlock(page, newPassword);

    // Another device restores with the new password.
    const other = await browser.newContext();
    try {
      const device = await other.newPage();
      const deviceGuard = await watchPage(device, '');
      await restoreVault(device, SYNC_URL, account, newPassword);
      await device.locator('.side-entry', { hasText: 'Settings' }).click();
      await expect(device.getByRole('dialog', { name: 'Settings' }).locator('.kv').first()).toContainText(account);
      expectNoProblems(deviceGuard);
    } finally {
      await other.close();
    }
  });
});
