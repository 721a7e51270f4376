// Item ids the sync server refuses, in the real workspace against the real server: an import
// gives such an item a fresh id, and a vault that already holds one (stored by an older import)
// is mended at unlock, so in both cases the next sync goes through and another device restores
// every item.
import { readFileSync } from 'node:fs';
import type { Browser, Page } from '@playwright/test';
import {
  SYNC_URL, VAULT_KEY, createVault, expect, expectNoProblems, expectNotice, restoreVault, test, uniqueAccount, unlock,
  watchPage, storedValue,
} from './helpers';

const PASSWORD = 'Item-ids-e2e-Passw0rd!';
const dialog = (page: Page) => page.getByRole('dialog', { name: 'Settings' });
const itemNames = (page: Page) => page.getByRole('listbox', { name: 'Items' }).locator('.row-name');

async function openSettings(page: Page): Promise<void> {
  await page.locator('.side-entry', { hasText: 'Settings' }).click();
  await expect(dialog(page)).toBeVisible();
}

async function storedIds(page: Page): Promise<string[]> {
  return storedValue(page, VAULT_KEY).then((text) => (JSON.parse(text!) as { records: { id: string }[] }).records.map((r) => r.id));
}

/** Restores the account on a fresh device and gives the names it then lists. */
async function restoredNames(browser: Browser, account: string, password: string): Promise<string[]> {
  const other = await browser.newContext();
  try {
    const device = await other.newPage();
    const guard = await watchPage(device, '');
    await restoreVault(device, SYNC_URL, account, password);
    const names = (await itemNames(device).allTextContents()).sort();
    expectNoProblems(guard);
    return names;
  } finally {
    await other.close();
  }
}

const ID_RULE = /^[A-Za-z0-9_-]{1,64}$/;

test.describe('with a sync server set from the start', () => {
  test.use({ syncUrl: SYNC_URL });

  test('an imported item whose id the server refuses syncs under a fresh id', async ({ page, browser, guard }) => {
    guard.allowRefusal('/api/login', 401);
    guard.allowRefusal('/api/kdf', 404);
    const account = uniqueAccount('ids');
    await createVault(page, account, PASSWORD);
    await openSettings(page);
    const d = dialog(page);
    await expect(d.locator('.settings-sync-message')).toHaveText(/^Synced · /, { timeout: 30_000 });

    // Our own export, edited by hand: an id with a space.
    const exported = JSON.stringify({
      exportedAt: '2026-12-01T10:00:00.000Z',
      items: [{ id: 'item 1', type: 'login', name: 'Spaced id', createdAt: 1, updatedAt: 2, username: 'ada', password: 'pw', uris: [] }],
    }, null, 2);
    await d.getByLabel('Import file').setInputFiles({ name: 'export.json', mimeType: 'application/json', buffer: Buffer.from(exported) });
    await d.getByRole('button', { name: 'Import 1' }).click();
    await expectNotice(page, 'Imported 1 item from Ferrolith (JSON)');
    await d.getByRole('button', { name: 'Sync now' }).click();
    await expect(d.locator('.settings-sync-message')).toHaveText(/^Synced · /, { timeout: 30_000 });

    const ids = await storedIds(page);
    expect(ids).toHaveLength(1);
    expect(ids[0]).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(await restoredNames(browser, account, PASSWORD)).toEqual(['Spaced id']);
  });

  test('a stored vault holding such an item is mended at unlock and syncs again', async ({ page, browser, guard }) => {
    guard.allowRefusal('/api/login', 401);
    guard.allowRefusal('/api/kdf', 404);
    // A vault an older version stored: one of its three items has the id "item 1".
    const file = JSON.parse(readFileSync(new URL('../../vault-format/cases/documents.json', import.meta.url), 'utf8'));
    const held = file.cases.find((c: { name: string }) => c.name === 'an id with a space').document;
    expect(held.records.map((r: { id: string }) => r.id)).toContain('item 1');
    const account = uniqueAccount('mended');
    // The account is clear text in the header, bound to nothing sealed: this device is a new account.
    held.header.account = account;
    await page.addInitScript(([key, doc]) => {
      if (localStorage.getItem(key) === null) localStorage.setItem(key, doc);
    }, [VAULT_KEY, JSON.stringify(held)] as const);
    await page.goto('/');
    await unlock(page, file.password);
    await openSettings(page);
    await expect(dialog(page).locator('.settings-sync-message')).toHaveText(/^Synced · /, { timeout: 30_000 });

    const ids = await storedIds(page);
    expect(ids).not.toContain('item 1');
    expect(ids.every((id) => ID_RULE.test(id))).toBe(true);
    expect(await restoredNames(browser, account, file.password)).toEqual(['item AAAAAAAAAAAA', 'item Bbbbbbbbbbbb', 'item item 1']);
  });
});
