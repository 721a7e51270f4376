// The authentication screen in a real browser: modes, validation, reveal, mode switch,
// the opening sequence, lock, wrong password, reset and restore from a sync server.
import type { Page } from '@playwright/test';
import {
  expect, masterPassword, modeTab, submitButton, test,
} from './helpers';

const SHOTS = 'e2e/screenshots';

const errorLine = (page: Page) => page.getByRole('alert');
const heading = (page: Page) => page.getByRole('heading', { level: 1 });

async function submitExpectingError(page: Page, message: string) {
  await submitButton(page).click();
  await expect(errorLine(page)).toHaveText(message);
  // Every error shakes the master password box, whichever field it concerns.
  await expect(page.locator('.auth-box.master')).toHaveClass(/shake/);
  await expect(submitButton(page)).toBeEnabled();
}

test.describe('without a stored vault', () => {
  test('opens in Create mode with its texts, fields and no reset link', async ({ page }) => {
    await page.goto('/');
    await expect(page).toHaveTitle('Ferrolith — Vault');
    await expect(modeTab(page, 'Create')).toHaveAttribute('aria-selected', 'true');
    await expect(page.getByRole('tablist', { name: 'Vault mode' }).getByRole('tab')).toHaveText(['Create', 'Unlock', 'Restore']);
    await expect(heading(page)).toHaveText('Create your vault');
    await expect(page.locator('.auth-kicker')).toHaveText('INITIALIZE');
    await expect(page.locator('.auth-sub')).toHaveText(
      'Choose a strong master password. Your keys are derived with Argon2id — never stored or transmitted.');
    await expect(submitButton(page)).toHaveText('Create Vault');
    await expect(page.locator('.auth-hint')).toHaveText('Zero-knowledge — your master password cannot be recovered.');
    await expect(page.locator('.auth-label')).toHaveText(['ACCOUNT (EMAIL)', 'MASTER PASSWORD', 'CONFIRM MASTER PASSWORD']);
    await expect(masterPassword(page)).toBeFocused();
    await expect(page.getByRole('button', { name: 'Reset vault' })).toHaveCount(0);
    await expect(page.locator('.hero')).toHaveAttribute('aria-hidden', 'true');
    await expect(page.locator('.rotor .tick')).toHaveCount(60);
    await expect(page.locator('.rotor .bolt')).toHaveCount(8);
    await page.screenshot({ path: `${SHOTS}/auth-create.png` });
  });

  test('reports validation errors in order and keeps the typed values', async ({ page }) => {
    await page.goto('/');
    await submitExpectingError(page, 'Enter your master password to continue.');
    await masterPassword(page).fill('abcde');
    await expect(errorLine(page)).toHaveCount(0); // typing the master password clears the error
    await submitExpectingError(page, 'Enter your account email — it’s your Ferrolith identity.');
    await page.getByLabel('ACCOUNT (EMAIL)').fill('   ');
    await submitExpectingError(page, 'Enter your account email — it’s your Ferrolith identity.');
    await page.getByLabel('ACCOUNT (EMAIL)').fill('ada@example.org');
    await page.getByLabel('CONFIRM MASTER PASSWORD').fill('different');
    await submitExpectingError(page, 'Master password must be at least 8 characters.');
    await masterPassword(page).fill('abcdefgh');
    await expect(page.locator('.strength-label')).toBeVisible();
    // Typing in another field leaves the error standing.
    await submitExpectingError(page, 'Passwords do not match.');
    await page.getByLabel('CONFIRM MASTER PASSWORD').fill('abcdefg');
    await expect(errorLine(page)).toHaveText('Passwords do not match.');
    await expect(page.getByLabel('ACCOUNT (EMAIL)')).toHaveValue('ada@example.org');
    await page.screenshot({ path: `${SHOTS}/auth-create-error.png` });
    // Enter in a field submits as well.
    await page.getByLabel('CONFIRM MASTER PASSWORD').press('Enter');
    await expect(errorLine(page)).toHaveText('Passwords do not match.');
  });

  test('restore mode checks its fields; the reveal button serves both password fields', async ({ page }) => {
    await page.goto('/');
    await page.getByLabel('ACCOUNT (EMAIL)').fill('keep@example.org');
    await masterPassword(page).fill('secret-one');
    await page.getByLabel('CONFIRM MASTER PASSWORD').fill('secret-one');
    const reveal = page.getByRole('button', { name: 'Show password' });
    await reveal.click();
    await expect(masterPassword(page)).toHaveAttribute('type', 'text');
    await expect(page.getByLabel('CONFIRM MASTER PASSWORD')).toHaveAttribute('type', 'text');
    await expect(errorLine(page)).toHaveCount(0); // the reveal button does not submit
    await page.getByRole('button', { name: 'Hide password' }).click();
    await expect(masterPassword(page)).toHaveAttribute('type', 'password');

    await modeTab(page, 'Restore').click();
    await expect(modeTab(page, 'Restore')).toHaveAttribute('aria-selected', 'true');
    await expect(heading(page)).toHaveText('Restore from sync');
    await expect(page.locator('.auth-kicker')).toHaveText('RECOVER');
    await expect(submitButton(page)).toHaveText('Restore Vault');
    await expect(page.locator('.auth-hint')).toHaveText('Pulls your encrypted vault from the Qorv sync server.');
    await expect(page.locator('.auth-label')).toHaveText(['ACCOUNT (EMAIL)', 'SYNC SERVER', 'MASTER PASSWORD']);
    // Switching modes clears the passwords, keeps the account.
    await expect(masterPassword(page)).toHaveValue('');
    await expect(page.getByLabel('ACCOUNT (EMAIL)')).toHaveValue('keep@example.org');
    await expect(masterPassword(page)).toBeFocused();
    await submitExpectingError(page, 'Enter your master password to continue.');
    await masterPassword(page).fill('secret-one');
    await submitExpectingError(page, 'Account and sync server are required.');
    await page.getByLabel('SYNC SERVER').fill('   ');
    await submitExpectingError(page, 'Account and sync server are required.');
    // The thumb lies under the active tab.
    const [thumb, tab] = await Promise.all([
      page.locator('.auth-thumb').boundingBox(), modeTab(page, 'Restore').boundingBox(),
    ]);
    await expect.poll(async () => Math.round((await page.locator('.auth-thumb').boundingBox())!.x)).toBe(Math.round(tab!.x));
    expect(Math.round(thumb!.width)).toBe(Math.round(tab!.width));
    await page.screenshot({ path: `${SHOTS}/auth-restore.png` });

    await modeTab(page, 'Unlock').click();
    await expect(heading(page)).toHaveText('Unlock your vault');
    await expect(page.locator('.auth-label')).toHaveText(['MASTER PASSWORD']);
    await expect(page.locator('.auth-hint')).toHaveText('Encrypted locally · zero-knowledge.');
    // No stored vault: no reset link even in Unlock mode.
    await expect(page.getByRole('button', { name: 'Reset vault' })).toHaveCount(0);
  });

  test('a narrow window hides the hero panel', async ({ page }) => {
    await page.setViewportSize({ width: 880, height: 760 });
    await page.goto('/');
    await expect(page.locator('.hero')).toBeHidden();
    const panel = await page.locator('.auth-panel').boundingBox();
    expect(Math.round(panel!.width)).toBe(880);
    const box = await masterPassword(page).locator('xpath=..').boundingBox();
    expect(Math.round(box!.x)).toBe(28);
    await page.screenshot({ path: `${SHOTS}/auth-narrow.png` });
  });
});

test('the three brand images are served and drawn', async ({ page }) => {
  await page.goto('/');
  await expect(page.locator('link[rel="icon"]')).toHaveAttribute('href', '/brand/favicon.svg');
  for (const name of ['favicon', 'icon', 'qorv-mark']) {
    const res = await page.request.get(`/brand/${name}.svg`);
    expect(res.headers()['content-type']).toContain('image/svg+xml');
    expect(await res.text()).toContain('<svg');
  }
  // Draw the three side by side, large, under the product's policy.
  await page.evaluate(() => {
    document.body.innerHTML = '';
    document.body.style.cssText = 'overflow:visible;background:#444;display:flex;gap:8px;padding:8px';
    for (const name of ['favicon', 'icon', 'qorv-mark']) {
      const img = document.createElement('img');
      img.src = `/brand/${name}.svg`;
      img.width = 300;
      img.height = 300;
      document.body.append(img);
    }
  });
  await expect.poll(() => page.locator('img').evaluateAll((imgs) => imgs.every((i) => (i as HTMLImageElement).naturalWidth > 0)))
    .toBe(true);
  await page.screenshot({ path: `${SHOTS}/brand-images.png`, clip: { x: 0, y: 0, width: 940, height: 320 } });
});
