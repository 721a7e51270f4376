// A first launch says where the vault goes: Create shows the sync server it will use (or
// "This device only"), and the vault syncs there from the start.
import { test, expect, SYNC_URL, SETTINGS_KEY, authScreen, masterPassword, submitButton, uniqueAccount, waitForWorkspace, storedValue } from './helpers';

const PASSWORD = 'First-launch-Passw0rd!';
const stored = (page: import('@playwright/test').Page) =>
  storedValue(page, SETTINGS_KEY).then((t) => JSON.parse(t ?? 'null'));

async function fillCreate(page: import('@playwright/test').Page, account: string): Promise<void> {
  await page.goto('/');
  await expect(authScreen(page)).toBeVisible();
  await page.getByLabel('ACCOUNT (EMAIL)').fill(account);
  await masterPassword(page).fill(PASSWORD);
  await page.getByLabel('CONFIRM MASTER PASSWORD').fill(PASSWORD);
}

test.describe('with a sync server known from the start', () => {
  test.use({ syncUrl: SYNC_URL });

  test('Create shows it, and the new vault syncs there', async ({ page, guard }) => {
    guard.allowRefusal('/api/login', 401);
    guard.allowRefusal('/api/kdf', 404);
    await fillCreate(page, uniqueAccount('first'));
    const server = page.getByLabel('SYNC SERVER', { exact: true });
    await expect(server).toHaveValue(SYNC_URL);
    await expect(page.getByLabel(/This device only/)).not.toBeChecked();
    await page.screenshot({ path: 'e2e/screenshots/first-launch-create.png' });
    await submitButton(page).click();
    await waitForWorkspace(page);
    await expect(page.locator('.status-text')).toHaveText('SEALED · SYNCED', { timeout: 30_000 });
    expect(await stored(page)).toMatchObject({ syncUrl: SYNC_URL });
  });

  test('"This device only" keeps the new vault off every server', async ({ page }) => {
    await fillCreate(page, uniqueAccount('local'));
    await page.getByLabel(/This device only/).check();
    await expect(page.getByLabel('SYNC SERVER', { exact: true })).toBeDisabled();
    await submitButton(page).click();
    await waitForWorkspace(page);
    expect(await stored(page)).toMatchObject({ syncUrl: '' });
    await expect(page.getByRole('button', { name: 'Sync now' })).toBeDisabled();
  });

  test('an address that is not a sync address is refused before anything is made', async ({ page }) => {
    await fillCreate(page, uniqueAccount('bad'));
    for (const [address, problem] of [['', /sync server this vault will use/], ['ftp://x.example', /./]] as const) {
      await page.getByLabel('SYNC SERVER', { exact: true }).fill(address);
      await submitButton(page).click();
      await expect(page.locator('.auth-error')).toHaveText(problem);
    }
    await expect(authScreen(page)).toBeVisible();
    expect(await storedValue(page, 'qorv-vault:v1')).toBeNull();
  });
});

test('a page whose IndexedDB cannot be opened says so, keeps nothing elsewhere, and a vault it had stays where it was', async ({ page }) => {
  await page.addInitScript(() => {
    // As a profile whose database cannot be opened (a full or read-only disk).
    IDBFactory.prototype.open = () => {
      throw new DOMException('The operation failed for reasons unrelated to the database itself.', 'UnknownError');
    };
    if (localStorage.getItem('qorv-vault:v1') === null) localStorage.setItem('qorv-vault:v1', '{"an earlier vault":true}');
  });
  await fillCreate(page, uniqueAccount('nostore'));
  const problem = page.locator('.auth-store-problem');
  await expect(problem).toHaveText("This device's storage for the vault (IndexedDB) cannot be opened, so no vault can be read or saved here.");
  await page.getByLabel(/This device only/).check();
  await submitButton(page).click();
  await expect(page.locator('.auth-error').last()).toContainText('cannot be opened');
  await expect(authScreen(page)).toBeVisible();
  expect(await page.evaluate(() => localStorage.getItem('qorv-vault:v1'))).toBe('{"an earlier vault":true}');
});
