// A vault far beyond the 10 MiB that Web Storage held: opened, changed and found again after a
// reload, in the real browser's IndexedDB.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { bundleOne } from '../tooling/bundle-one.mjs';
import { test, expect, unlock, uniqueAccount, storedValue, VAULT_KEY } from './helpers';
import type * as Large from './fixtures/large-vault';

// Bundled for the test process: the engine's Argon2id module is more than the test runner builds.
async function fixture(): Promise<typeof Large> {
  const entry = fileURLToPath(new URL('./fixtures/large-vault.ts', import.meta.url));
  const out = join(mkdtempSync(join(tmpdir(), 'ferrolith-large-')), 'large.mjs');
  writeFileSync(out, await bundleOne(entry, { platform: 'node', banner: 'globalThis.__DEFAULT_SYNC_URL__ = "";' }));
  return (await import(pathToFileURL(out).href)) as typeof Large;
}

const ITEMS = 30_000;

test('a vault of 30,000 items opens, takes a new item and has it after a reload', async ({ page }) => {
  test.setTimeout(240_000);
  const { LARGE_VAULT_PASSWORD, largeVaultText, plantVault } = await fixture();
  const text = await largeVaultText(ITEMS, uniqueAccount('large'));
  expect(text.length * 2).toBeGreaterThan(2 * 10 * 1024 * 1024); // twice what Web Storage ever took
  await page.goto('/');
  await page.evaluate(plantVault, text);
  await page.reload();
  const all = page.locator('.side-count').first();
  await unlock(page, LARGE_VAULT_PASSWORD);
  await expect(all).toHaveText(String(ITEMS), { timeout: 60_000 });

  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Login' }).click();
  await page.getByRole('dialog').getByRole('textbox', { name: 'Name', exact: true }).fill('The one more');
  await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
  await expect(all).toHaveText(String(ITEMS + 1));
  await expect.poll(async () => (JSON.parse((await storedValue(page, VAULT_KEY))!) as { records: unknown[] }).records.length).toBe(ITEMS + 1);

  await page.reload();
  await unlock(page, LARGE_VAULT_PASSWORD);
  await expect(all).toHaveText(String(ITEMS + 1), { timeout: 60_000 });
  await page.getByLabel('Search vault').fill('The one more');
  await expect(page.locator('.row-name', { hasText: 'The one more' })).toBeVisible();
});
