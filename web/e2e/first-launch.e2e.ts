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
