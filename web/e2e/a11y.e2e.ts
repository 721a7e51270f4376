// Every screen and dialog checked by axe-core: no serious or critical violation.
import type { Page } from '@playwright/test';
import { seriousFindings } from './axe';
import { test, expect, createVault, lockVault, modeTab, authScreen, masterPassword } from './helpers';

const PASSWORD = 'correct horse battery 9';
const dialog = (page: Page) => page.getByRole('dialog');

async function expectAccessible(page: Page, screen: string): Promise<void> {
  // Colours are checked as they finally show: finite animations and transitions are taken to
  // their end (the one-time code's countdown restarts one every second, so waiting never ends).
  await page.evaluate(() => {
    for (const a of document.getAnimations()) {
      if ((a.effect?.getComputedTiming().iterations ?? 1) !== Infinity) a.finish();
    }
  });
  expect.soft(await seriousFindings(page), `${screen}: serious or critical accessibility findings`).toEqual([]);
}

async function importSample(page: Page): Promise<void> {
  const now = 1_700_000_000_000;
  const items = [
    { id: 'a'.repeat(22), name: 'Mail', createdAt: now, updatedAt: now, type: 'login', username: 'ada',
      password: 'Tr0ub4dor&3-horse', totp: 'JBSWY3DPEHPK3PXP', uris: [{ uri: 'mail.example.com', match: 'domain' }],
      notes: 'Main account', tags: ['work'], favorite: true },
    { id: 'b'.repeat(22), name: 'Visa', createdAt: now, updatedAt: now, type: 'card', cardholder: 'Ada', number: '4111111111111111' },
    { id: 'c'.repeat(22), name: 'Deploy key', createdAt: now, updatedAt: now, type: 'cryptoKey', keyType: 'ssh', privateKey: 'PRIV' },
  ];
  await page.getByRole('button', { name: /Settings/ }).first().click();
  await dialog(page).locator('input[type="file"]').setInputFiles({
    name: 'backup.json', mimeType: 'application/json',
    buffer: Buffer.from(JSON.stringify({ exportedAt: '2026-01-01T00:00:00.000Z', items })),
  });
  await dialog(page).getByRole('button', { name: 'Import 3' }).click();
  await dialog(page).locator('.modal-head').getByRole('button', { name: 'Close' }).click();
  await expect(dialog(page)).toHaveCount(0);
}

test('the authentication screen in its three modes', async ({ page }) => {
  await page.goto('/');
  await expect(authScreen(page)).toBeVisible();
  await expectAccessible(page, 'create');
  await modeTab(page, 'Restore').click();
  await expectAccessible(page, 'restore');
  await modeTab(page, 'Unlock').click();
  await expectAccessible(page, 'unlock without a vault');
});

test('the workspace, its detail view and every dialog', async ({ page }) => {
  await createVault(page, 'axe@example.com', PASSWORD);
  await expectAccessible(page, 'workspace, empty');

  await importSample(page);
  await expectAccessible(page, 'workspace, full');

  await page.getByRole('option', { name: /Mail/ }).click();
  await expect(page.locator('.otp-block')).toBeVisible();
  await expectAccessible(page, 'detail view');

  await page.getByRole('button', { name: 'Edit' }).click();
  await expect(dialog(page)).toBeVisible();
  await expectAccessible(page, 'editor');
  await dialog(page).getByPlaceholder('Login name').fill('Mail, renamed');
  await page.keyboard.press('Escape');
  const discard = page.getByRole('alertdialog', { name: 'Discard your changes?' });
  await expect(discard).toBeVisible();
  await expectAccessible(page, 'discard prompt');
  await discard.getByRole('button', { name: 'Discard' }).click();
  await expect(dialog(page)).toHaveCount(0);

  await page.getByRole('button', { name: 'New', exact: true }).click();
  await expect(page.getByRole('menu')).toBeVisible();
  await expectAccessible(page, 'new item menu');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: /Password Generator/ }).click();
  await expectAccessible(page, 'generator');
  await dialog(page).locator('.modal-foot').getByRole('button', { name: 'Close', exact: true }).click();

  await page.getByRole('button', { name: /Settings/ }).first().click();
  await expectAccessible(page, 'settings');
  await dialog(page).locator('.modal-head').getByRole('button', { name: 'Close' }).click();

  // With a vault stored, creating another asks before replacing it: the screen that asks.
  await lockVault(page);
  await expectAccessible(page, 'unlock');
  await modeTab(page, 'Create').click();
  await page.getByLabel('ACCOUNT (EMAIL)').fill('other@example.com');
  await masterPassword(page).fill(PASSWORD);
  await page.getByLabel('CONFIRM MASTER PASSWORD').fill(PASSWORD);
  await expectAccessible(page, 'create over a stored vault (the replace question)');
});
