// What the window says when the sync server went back to an older version of the vault (put
// back from a backup): the advice that keeps everything, offered as a button; and a restore over
// the stored vault that says first how many of its items the server does not hold.
import type { Page, Route } from '@playwright/test';
import {
  test, expect, createVault, lockVault, modeTab, masterPassword, submitButton, unlock, uniqueAccount, SYNC_URL,
} from './helpers';

const PASSWORD = 'correct horse battery 9';
const statusText = (page: Page) => page.locator('.status-text');

async function addLogin(page: Page, name: string): Promise<void> {
  await page.getByRole('button', { name: 'New', exact: true }).click();
  await page.getByRole('menuitem', { name: 'Login' }).click();
  await page.getByPlaceholder('Login name').fill(name);
  await page.getByRole('dialog').getByRole('button', { name: 'Save' }).click();
  await expect(page.getByRole('option', { name: new RegExp(name) })).toBeVisible();
}

async function syncNow(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Sync now' }).click();
}

test.describe('a sync server that went back in time', () => {
  test.skip(SYNC_URL === '', 'the sync server is not built');
  test.use({ syncUrl: SYNC_URL });

  test('is refused with the way that keeps everything, and a restore over the vault asks first', async ({ page, guard }) => {
    guard.allowRefusal('/api/login', 401); // the first cycle logs in, is refused, then registers
    guard.allowRefusal('/api/kdf', 404);
    const account = uniqueAccount('went-back');
    await createVault(page, account, PASSWORD);
    await addLogin(page, 'Before the backup');
    await syncNow(page);
    await expect(statusText(page)).toHaveText('SEALED · SYNCED', { timeout: 30_000 });

    // What the server answers now is what a backup will hold: the whole document, and what changed
    // since the version this device merged.
    const WHOLE = '**/api/vault';
    const CHANGES = /\/api\/vault\/changes(\?|$)/;
    let backup: { whole: string; changes: string } | null = null;
    await page.route(CHANGES, async (route) => {
      // A cycle's pull, not the wait for news that the open vault keeps on the server.
      if (route.request().method() !== 'GET' || new URL(route.request().url()).searchParams.has('wait')) return route.fallback();
      const answer = await route.fetch();
      if (!backup) {
        const whole = await route.fetch({ url: new URL('/api/vault', route.request().url()).href });
        backup = { whole: await whole.text(), changes: await answer.text() };
      }
      await route.fulfill({ response: answer });
    });
    await syncNow(page);
    await expect.poll(() => backup).not.toBeNull();
    await expect(statusText(page)).toHaveText('SEALED · SYNCED', { timeout: 30_000 });
    await page.unroute(CHANGES);
    await addLogin(page, 'After the backup');
    await syncNow(page);
    await expect(statusText(page)).toHaveText('SEALED · SYNCED', { timeout: 30_000 });

    // Now the server answers with the backup.
    const fromBackup = (part: 'whole' | 'changes') => (route: Route) =>
      route.request().method() === 'GET'
        ? route.fulfill({ status: 200, contentType: 'application/json', body: backup![part] })
        : route.fallback();
    await page.route(WHOLE, fromBackup('whole'));
    await page.route(CHANGES, fromBackup('changes'));
    await syncNow(page);
    const prompt = page.getByRole('dialog', { name: 'The sync server went back in time' });
    await expect(prompt).toBeVisible({ timeout: 30_000 });
    await expect(prompt).toContainText("upload this device's vault to it again");
    await prompt.getByRole('button', { name: 'Not now' }).click();
    await expect(prompt).toHaveCount(0);

    // A restore from it would lose the newer item: the question says so, and No keeps the vault.
    await lockVault(page);
    await modeTab(page, 'Restore').click();
    await page.getByLabel('SYNC SERVER').fill(SYNC_URL);
    await page.getByLabel('ACCOUNT (EMAIL)').fill(account);
    await masterPassword(page).fill(PASSWORD);
    const questions: string[] = [];
    page.once('dialog', (d) => { questions.push(d.message()); void d.dismiss(); });
    await submitButton(page).click();
    await expect.poll(() => questions, { timeout: 60_000 }).toEqual([
      'This replaces the vault stored on this device with the one on the sync server. 1 item on this device that the server does not hold will be lost. Continue?',
    ]);
    await expect(submitButton(page)).toHaveText('Restore Vault');
    await expect(submitButton(page)).toBeEnabled();

    // The advice: upload this vault again; nothing is lost, and the status says synced.
    await unlock(page, PASSWORD);
    await expect(page.getByRole('option', { name: /After the backup/ })).toBeVisible();
    await syncNow(page);
    await expect(prompt).toBeVisible({ timeout: 30_000 });
    await page.unroute(WHOLE);
    await page.unroute(CHANGES);
    await prompt.getByRole('button', { name: 'Upload this vault again' }).click();
    await expect(prompt).toHaveCount(0, { timeout: 30_000 });
    await expect(statusText(page)).toHaveText('SEALED · SYNCED', { timeout: 30_000 });
    for (const name of ['Before the backup', 'After the backup']) {
      await expect(page.getByRole('option', { name: new RegExp(name) })).toBeVisible();
    }
  });
});
