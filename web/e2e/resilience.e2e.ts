// Faults that must not strand or endanger the vault: a screen that fails to draw, a field
// appearing above revealed secrets, hostile website addresses, sync server addresses typed
// without their scheme, and requests to hosts the user never configured.
import type { Page, Request } from '@playwright/test';
import {
  test, expect, createVault, unlock, authScreen, modeTab, masterPassword, submitButton, SYNC_URL, VAULT_KEY,
  uniqueAccount, storedValue,
} from './helpers';

const PASSWORD = 'correct horse battery 9';
const dialog = (page: Page) => page.getByRole('dialog');
const toast = (page: Page) => page.locator('.toast');
const row = (page: Page, name: string) => page.getByRole('option', { name: new RegExp(name) });

/** Imports items of our own format through the settings dialog. */
async function importOwn(page: Page, items: object[]): Promise<void> {
  await page.getByRole('button', { name: /Settings/ }).first().click();
  await dialog(page).locator('input[type="file"]').setInputFiles({
    name: 'backup.json', mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ exportedAt: '2026-01-01T00:00:00.000Z', items })),
  });
  await dialog(page).getByRole('button', { name: `Import ${items.length}` }).click();
  await expect(toast(page)).toHaveText(new RegExp(`^Imported ${items.length} items?`));
  await dialog(page).locator('.modal-head').getByRole('button', { name: 'Close' }).click();
}

const item = (id: string, name: string, extra: object) => ({
  id: id.padEnd(22, 'x'), name, createdAt: 1_700_000_000_000, updatedAt: 1_700_000_000_000, ...extra,
});

test('a screen that fails to draw locks the vault and shows the way back', async ({ page, guard }) => {
  await createVault(page, 'fault@example.com', PASSWORD);
  await importOwn(page, [item('a', 'Mail', { type: 'login', uris: [], password: 'pw' })]);
  const stored = await storedValue(page, VAULT_KEY);

  // Inject the fault: the detail view's date formatting throws while it draws.
  await page.evaluate(() => {
    Date.prototype.toLocaleString = () => { throw new Error('injected render fault'); };
  });
  await row(page, 'Mail').click();
  const alert = page.getByRole('alert');
  await expect(alert).toContainText('Something went wrong while drawing this screen.');
  await expect(alert).toContainText('Your vault has been locked');
  await expect(page.locator('.workspace')).toHaveCount(0);
  // The guard handled the fault: nothing reached the console, where it could quote an item.
  expect(guard.problems).toEqual([]);

  await page.getByRole('button', { name: 'Back to unlock' }).click();
  await expect(authScreen(page)).toBeVisible();
  await expect(modeTab(page, 'Unlock')).toHaveAttribute('aria-selected', 'true');
  expect(await storedValue(page, VAULT_KEY)).toBe(stored);

  await page.reload();
  await unlock(page, PASSWORD);
  await expect(row(page, 'Mail')).toBeVisible();
});

test('a field appearing above keeps revealed secrets revealed and the code block running', async ({ page }) => {
  await createVault(page, 'blocks@example.com', PASSWORD);
  await importOwn(page, [item('b', 'Bank', { type: 'login', uris: [], password: 'S3cret-pass', totp: 'JBSWY3DPEHPK3PXP' })]);
  await row(page, 'Bank').click();
  const card = page.locator('.pw-card');
  await card.getByRole('button', { name: 'Reveal' }).click();
  await expect(card.locator('.pw-value')).toHaveText('S3cret-pass');
  const otp = await page.locator('.otp-block').elementHandle();

  // An edit adds a username: a new block appears above the password card.
  await page.getByRole('button', { name: 'Edit' }).click();
  await dialog(page).getByLabel('Username / Email', { exact: true }).fill('new-user');
  await dialog(page).getByRole('button', { name: 'Save' }).click();
  await expect(dialog(page)).toHaveCount(0);
  await expect(page.locator('[data-field="username"]')).toBeVisible();

  await expect(card.locator('.pw-value')).toHaveText('S3cret-pass');
  expect(await otp!.evaluate((el) => el.isConnected)).toBe(true);
});

test('the scanning underline lies inside the header and the status line fits the smallest window', async ({ page }) => {
  await page.setViewportSize({ width: 940, height: 600 });
  await createVault(page, 'fit@example.com', PASSWORD);
  await importOwn(page, [item('f', 'A rather long item name for the status line', { type: 'login', uris: [], password: 'p' })]);
  await row(page, 'A rather long').click();
  const geometry = await page.evaluate(() => {
    const rect = (sel: string) => document.querySelector(sel)!.getBoundingClientRect();
    const head = document.querySelector('.d-head') as HTMLElement;
    const headBox = head.getBoundingClientRect();
    return {
      scanBottom: rect('.d-scan').bottom, scanHeight: rect('.d-scan').height,
      headInnerBottom: headBox.bottom - parseFloat(getComputedStyle(head).borderBottomWidth),
      bar: { left: rect('.capture-bar').left, right: rect('.capture-bar').right },
      column: { left: rect('.detail-col').left, right: rect('.detail-col').right },
    };
  });
  expect(geometry.scanHeight).toBeGreaterThan(0);
  expect(geometry.scanBottom).toBeLessThanOrEqual(geometry.headInnerBottom);
  expect(geometry.bar.left).toBeGreaterThanOrEqual(geometry.column.left);
  expect(geometry.bar.right).toBeLessThanOrEqual(geometry.column.right);
  await page.screenshot({ path: 'e2e/screenshots/detail-940.png' });
});

test('only http and https addresses with a host become links', async ({ page }) => {
  await createVault(page, 'links@example.com', PASSWORD);
  const uris = ['https://ok.example/login', 'java\tscript:alert(1)', '\u0001javascript:alert(1)', 'file:///etc/passwd', '']
    .map((uri) => ({ uri, match: 'domain' }));
  await importOwn(page, [item('c', 'Links', { type: 'login', uris })]);
  await row(page, 'Links').click();
  const fields = page.locator('.d-field[data-field^="uri-"]');
  await expect(fields).toHaveCount(5);
  await expect(page.locator('.d-field a.d-link')).toHaveCount(1);
  await expect(page.locator('.d-field a.d-link')).toHaveAttribute('href', 'https://ok.example/login');
  for (let i = 1; i < 5; i++) {
    await expect(fields.nth(i).getByRole('button', { name: 'Open' })).toBeDisabled();
  }
  await expect(fields.nth(0).getByRole('button', { name: 'Open' })).toBeEnabled();
});

test.describe('sync server addresses', () => {
  test('restore refuses an address without its scheme before any request', async ({ page }) => {
    const asked: string[] = [];
    page.on('request', (r) => { if (new URL(r.url()).pathname.startsWith('/api/')) asked.push(r.url()); });
    await page.goto('/');
    await modeTab(page, 'Restore').click();
    await page.getByLabel('ACCOUNT (EMAIL)').fill('someone@example.com');
    await page.getByLabel('SYNC SERVER').fill('sync.example.com');
    await masterPassword(page).fill(PASSWORD);
    await submitButton(page).click();
    await expect(page.locator('.auth-error')).toContainText('starting with https://');
    await page.getByLabel('SYNC SERVER').fill('http://sync.example.com');
    await submitButton(page).click();
    await expect(page.locator('.auth-error')).toContainText('Plain http:// is only allowed');
    expect(asked).toEqual([]);
  });

  test('settings refuse an address without its scheme and keep the saved one', async ({ page }) => {
    await createVault(page, 'address@example.com', PASSWORD);
    await page.getByRole('button', { name: /Settings/ }).first().click();
    const url = dialog(page).getByLabel('Qorv Sync Server URL');
    const before = await url.inputValue();
    await url.fill('sync.example.com');
    await dialog(page).getByRole('button', { name: 'Save settings' }).click();
    await expect(dialog(page).getByRole('alert')).toContainText('starting with https://');
    await expect(url).toHaveAttribute('aria-invalid', 'true');
    const saved = (JSON.parse((await storedValue(page, 'qorv-vault:settings')) ?? '{}') as { syncUrl?: string }).syncUrl;
    expect(saved).toBe(before);
  });
});

test.describe('with a sync server', () => {
  test.skip(SYNC_URL === '', 'the sync server is not built');
  test.use({ syncUrl: SYNC_URL });

  test('the page asks only its own origin and the configured sync server', async ({ page, baseURL, guard }) => {
    guard.allowRefusal('/api/login', 401); // the first cycle logs in, is refused, then registers
    guard.allowRefusal('/api/kdf', 404);
    const hosts = new Set<string>();
    const record = (r: Request) => { hosts.add(new URL(r.url()).host); };
    page.on('request', record);
    await createVault(page, uniqueAccount('hosts'), PASSWORD);
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Login' }).click();
    await page.getByPlaceholder('Login name').fill('Hosts');
    await dialog(page).getByRole('button', { name: 'Save' }).click();
    await expect(toast(page)).toHaveText('Saved to vault');
    await row(page, 'Hosts').click();
    await page.getByRole('button', { name: 'Sync now' }).click();
    await expect(page.locator('.status-text')).toHaveText(/SYNCED/i, { timeout: 30_000 });
    await page.getByRole('button', { name: 'Lock vault' }).click();
    await unlock(page, PASSWORD);
    await expect(row(page, 'Hosts')).toBeVisible();
    page.off('request', record);

    // Hints and style sheets the policy refuses send no request the page can see: the document
    // itself must name no other host (a page served without the policy would follow them).
    const named = await page.evaluate(() => [...document.querySelectorAll('link[href], script[src], img[src]')]
      .map((el) => new URL((el as HTMLLinkElement).href || (el as HTMLScriptElement).src, location.href).host));
    expect(new Set(named)).toEqual(new Set([new URL(baseURL!).host]));
    expect(hosts.size).toBeGreaterThan(0);
    expect([...hosts].sort()).toEqual([...new Set([new URL(baseURL!).host, new URL(SYNC_URL).host])].sort());
  });
});
