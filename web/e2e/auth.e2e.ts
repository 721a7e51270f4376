// The authentication screen in a real browser: modes, validation, reveal, mode switch,
// the opening sequence, lock, wrong password, reset and restore from a sync server.
import type { Page } from '@playwright/test';
import {
  SETTINGS_KEY, SYNC_URL, VAULT_KEY, createVault, expect, expectNoProblems, lockVault, masterPassword,
  modeTab, submitButton, test, uniqueAccount, waitForWorkspace, watchPage, storedValue,
} from './helpers';

const SHOTS = 'e2e/screenshots';
const PASSWORD = 'correct horse battery staple';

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
    await expect(page.locator('.auth-label')).toHaveText(['ACCOUNT (EMAIL)', 'MASTER PASSWORD', 'CONFIRM MASTER PASSWORD', 'SYNC SERVER']);
    // This build has no sync server of its own here: the new vault would stay on this device.
    await expect(page.getByLabel(/This device only/)).toBeChecked();
    await expect(page.getByLabel('ACCOUNT (EMAIL)')).toBeFocused();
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

// Records, in the page, every change of the main button's label (with its time) and every
// long task, so that a test can read the sequence back after the screen has gone.
async function recordSequence(page: Page) {
  await page.evaluate(() => {
    const w = window as unknown as Recorded;
    w.__seq = [];
    w.__longTasks = [];
    w.__handshake = '';
    w.__pointerFill = '';
    let last = '';
    const note = () => {
      const label = document.querySelector('.auth-submit-label')?.textContent ?? '(workspace)';
      const hs = document.querySelector('.auth-handshake')?.textContent;
      if (hs) w.__handshake = hs;
      if (label !== last) {
        last = label;
        w.__seq.push([label, performance.now()]);
        if (label === 'Decrypting…') {
          // The pointer's colour shortly after the dial opened.
          setTimeout(() => {
            const pointer = document.querySelector('.vault-pointer');
            w.__pointerFill = pointer ? getComputedStyle(pointer).fill : '';
          }, 100);
        }
      }
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) w.__longTasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask' });
  });
}

interface Recorded {
  __seq: [string, number][];
  __longTasks: [number, number][];
  __handshake: string;
  __pointerFill: string;
}

async function readSequence(page: Page) {
  const { seq, tasks, handshake, pointerFill } = await page.evaluate(() => {
    const w = window as unknown as Recorded;
    return { seq: w.__seq, tasks: w.__longTasks, handshake: w.__handshake, pointerFill: w.__pointerFill };
  });
  const at = (label: string) => seq.find(([l]) => l === label)?.[1] ?? NaN;
  const verifyFrom = at('Verifying…');
  const verifyTo = at('Decrypting…');
  // The longest task that overlaps the time "Verifying…" was showing.
  const longest = tasks
    .filter(([start, dur]) => start < verifyTo && start + dur > verifyFrom)
    .reduce((m, [, dur]) => Math.max(m, dur), 0);
  return {
    labels: seq.map(([l]) => l),
    verifyingMs: verifyTo - verifyFrom,
    openingMs: at('(workspace)') - verifyTo,
    longestTaskMs: longest,
    handshake,
    pointerFill,
  };
}

const storedAccount = (page: Page) =>
  storedValue(page, VAULT_KEY).then((text) => (JSON.parse(text ?? 'null') as { header?: { account?: string } } | null)?.header?.account ?? null);

test('create, opening sequence, lock, wrong and right password, replace question, reset', async ({ page }) => {
  const account = uniqueAccount('main');
  await page.goto('/');
  await page.getByLabel('ACCOUNT (EMAIL)').fill(`  ${account}  `);
  await masterPassword(page).fill(PASSWORD);
  await page.getByLabel('CONFIRM MASTER PASSWORD').fill(PASSWORD);
  await recordSequence(page);
  await submitButton(page).click();
  await expect(submitButton(page)).toBeDisabled();
  // While the attempt runs, the mode switch and Enter do nothing.
  await modeTab(page, 'Restore').click();
  await page.getByLabel('CONFIRM MASTER PASSWORD').press('Enter');
  await expect(modeTab(page, 'Create')).toHaveAttribute('aria-selected', 'true');

  // The dial opens only after the operation succeeded.
  await expect(submitButton(page)).toHaveText('Decrypting…');
  await expect(page.locator('.vault')).toHaveClass(/unlocked/);
  await expect(page.locator('.rotor')).toHaveClass(/spin/);
  await expect(page.locator('.unlock-ring')).toHaveClass(/fire/);
  await waitForWorkspace(page);

  const created = await readSequence(page);
  expect(created.labels).toEqual(['Create Vault', 'Verifying…', 'Decrypting…', 'Vault Unlocked', '(workspace)']);
  expect(created.handshake).toMatch(/^ferrolith›vault sealed — handshake accepted$/);
  // 1500 ms, then 650 ms; measured between two renders, so allow for a late first render.
  expect(created.openingMs).toBeGreaterThanOrEqual(2000);
  // The account reaches the vault trimmed, its letter case kept.
  expect(await storedAccount(page)).toBe(account);

  // A new start with a stored vault opens in Unlock mode with the reset link.
  await page.reload();
  await expect(modeTab(page, 'Unlock')).toHaveAttribute('aria-selected', 'true');
  await expect(page.getByRole('heading', { level: 1 })).toHaveText('Unlock your vault');
  await expect(page.getByRole('button', { name: 'Reset vault' })).toBeVisible();
  await expect(masterPassword(page)).toBeFocused();
  await page.screenshot({ path: `${SHOTS}/auth-unlock.png` });

  // A wrong password leaves the vault sealed and the screen ready for the next attempt.
  await masterPassword(page).fill('not the password');
  await masterPassword(page).press('Enter');
  await expect(errorLine(page)).toHaveText('Incorrect master password. Vault remains sealed.', { timeout: 30_000 });
  await expect(submitButton(page)).toHaveText('Unlock Vault');
  await expect(submitButton(page)).toBeEnabled();
  await expect(page.locator('.vault')).not.toHaveClass(/unlocked/);
  await expect(masterPassword(page)).toHaveValue('not the password');

  // The right one opens it; measure how long the page stays busy while the key is derived.
  await masterPassword(page).fill(PASSWORD);
  await recordSequence(page);
  await submitButton(page).click();
  await waitForWorkspace(page);
  const unlocked = await readSequence(page);
  expect(unlocked.labels).toEqual(['Unlock Vault', 'Verifying…', 'Decrypting…', 'Vault Unlocked', '(workspace)']);
  test.info().annotations.push({
    type: 'unlock timing',
    description: `"Verifying…" shown ${Math.round(unlocked.verifyingMs)} ms; longest task meanwhile ${Math.round(unlocked.longestTaskMs)} ms`,
  });
  console.log(`unlock: Verifying… ${Math.round(unlocked.verifyingMs)} ms, longest task ${Math.round(unlocked.longestTaskMs)} ms`);

  // Lock: a fresh authentication screen, dial at rest.
  await lockVault(page);
  await expect(modeTab(page, 'Unlock')).toHaveAttribute('aria-selected', 'true');
  await expect(masterPassword(page)).toHaveValue('');
  await expect(page.locator('.vault')).not.toHaveClass(/unlocked/);

  // Creating over the stored vault asks first; Cancel changes nothing.
  await modeTab(page, 'Create').click();
  await page.getByLabel('ACCOUNT (EMAIL)').fill('other@example.org');
  await masterPassword(page).fill('another password');
  await page.getByLabel('CONFIRM MASTER PASSWORD').fill('another password');
  const questions: string[] = [];
  page.once('dialog', (d) => { questions.push(d.message()); void d.dismiss(); });
  await submitButton(page).click();
  await expect.poll(() => questions).toEqual(['This replaces the existing vault on this device. Continue?']);
  await expect(submitButton(page)).toHaveText('Create Vault');
  await expect(submitButton(page)).toBeEnabled();
  await expect(errorLine(page)).toHaveCount(0);
  await expect(masterPassword(page)).toHaveValue('another password');
  expect(await storedAccount(page)).toBe(account);

  // Reset: Cancel keeps the vault, OK erases it and the screen stays in Unlock mode.
  await modeTab(page, 'Unlock').click();
  page.once('dialog', (d) => { questions.push(d.message()); void d.dismiss(); });
  await page.getByRole('button', { name: 'Reset vault' }).click();
  await expect.poll(() => questions.length).toBe(2);
  expect(await storedAccount(page)).toBe(account);
  page.once('dialog', (d) => { questions.push(d.message()); void d.accept(); });
  await page.getByRole('button', { name: 'Reset vault' }).click();
  await expect(page.getByRole('button', { name: 'Reset vault' })).toHaveCount(0);
  expect(questions.slice(1)).toEqual([
    'Erase the local vault on this device? This cannot be undone.',
    'Erase the local vault on this device? This cannot be undone.',
  ]);
  await expect(modeTab(page, 'Unlock')).toHaveAttribute('aria-selected', 'true');
  expect(await storedValue(page, VAULT_KEY)).toBeNull();
  expect(await storedValue(page, SETTINGS_KEY)).not.toBeNull();

  // Unlocking with nothing stored shows the provider's message and stays usable.
  await masterPassword(page).fill(PASSWORD);
  await submitButton(page).click();
  await expect(errorLine(page)).toHaveText('No vault is stored on this device.');
  await expect(submitButton(page)).toBeEnabled();
  await page.reload();
  await expect(modeTab(page, 'Create')).toHaveAttribute('aria-selected', 'true');
});

test('the workspace is drawn beneath the opening sequence, and answers nothing until it is revealed', async ({ page }) => {
  await page.goto('/');
  await page.getByLabel('ACCOUNT (EMAIL)').fill(uniqueAccount('beneath'));
  await masterPassword(page).fill(PASSWORD);
  await page.getByLabel('CONFIRM MASTER PASSWORD').fill(PASSWORD);
  await submitButton(page).click();
  await expect(submitButton(page)).toHaveText('Decrypting…');

  // Drawn while the dial still turns: laid out, not shown, out of reach of the keyboard and
  // of assistive technology.
  const preparing = page.locator('.workspace.preparing');
  await expect(preparing).toHaveAttribute('inert', '');
  await expect(preparing).toBeHidden();
  await expect(page.getByPlaceholder('search vault…')).not.toBeFocused();
  await expect(page.locator('.auth-screen')).toBeVisible();
  // Drawn a column per frame, the whole of it is there before the reveal.
  await expect(preparing.locator(':scope > .sidebar, :scope > .list-col, :scope > .detail-col')).toHaveCount(3);
  // Its shortcuts are not listening yet: Ctrl+N would otherwise open a new login behind the dial.
  await page.keyboard.press('Control+N');

  await waitForWorkspace(page);
  await expect(page.locator('.workspace')).not.toHaveClass(/preparing/);
  await expect(page.locator('.workspace')).not.toHaveAttribute('inert');
  await expect(page.getByPlaceholder('search vault…')).toBeFocused();
  await expect(page.locator('.scrim')).toHaveCount(0);
  // Revealed, the same shortcut works.
  await page.keyboard.press('Control+N');
  await expect(page.locator('.scrim')).toHaveCount(1);
});

test.describe('with reduced motion', () => {
  test('the opening sequence is short and the dial changes colour at once', async ({ page }) => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await page.goto('/');
    await page.getByLabel('ACCOUNT (EMAIL)').fill(uniqueAccount('calm'));
    await masterPassword(page).fill(PASSWORD);
    await page.getByLabel('CONFIRM MASTER PASSWORD').fill(PASSWORD);
    await recordSequence(page);
    await submitButton(page).click();
    await waitForWorkspace(page);
    const seq = await readSequence(page);
    expect(seq.pointerFill).toBe('rgb(54, 224, 164)'); // no colour transition to wait for
    expect(seq.labels).toEqual(['Create Vault', 'Verifying…', 'Decrypting…', 'Vault Unlocked', '(workspace)']);
    // 260 ms + 150 ms; well under the full 2150 ms, with room for a slow machine.
    expect(seq.openingMs).toBeGreaterThanOrEqual(380);
    expect(seq.openingMs).toBeLessThan(1500);
  });
});

test.describe('restore from a sync server', () => {
  test('a vault made on one device is restored onto another', async ({ page, browser, guard }) => {
    const account = uniqueAccount('restore');
    // Device A creates the vault; its first sync registers the account and uploads it.
    const deviceA = await browser.newContext();
    const pageA = await deviceA.newPage();
    const guardA = await watchPage(pageA, SYNC_URL);
    // The first cycle logs in, is refused, finds no account and registers.
    guardA.allowRefusal('/api/login', 401);
    guardA.allowRefusal('/api/kdf', 404);
    await pageA.goto('/');
    await createVault(pageA, account, PASSWORD);
    // Its settings show when that first sync is done.
    await pageA.locator('.side-entry', { hasText: 'Settings' }).click();
    await expect(pageA.getByRole('dialog', { name: 'Settings' }).locator('.settings-sync-message'))
      .toHaveText(/^Synced · /, { timeout: 30_000 });

    // Device B: unknown account, wrong password, then the right one.
    guard.allowRefusal('/api/kdf', 404);
    guard.allowRefusal('/api/login', 401);
    await page.goto('/');
    await modeTab(page, 'Restore').click();
    await page.getByLabel('SYNC SERVER').fill(`  ${SYNC_URL}  `);
    await page.getByLabel('ACCOUNT (EMAIL)').fill(uniqueAccount('nobody'));
    await masterPassword(page).fill(PASSWORD);
    await submitButton(page).click();
    await expect(errorLine(page)).toHaveText('Invalid account or master password', { timeout: 30_000 });
    await expect(submitButton(page)).toHaveText('Restore Vault');

    // The server refuses the wrong password's proof; nothing is stored.
    await page.getByLabel('ACCOUNT (EMAIL)').fill(account);
    await masterPassword(page).fill('not the password');
    await submitButton(page).click();
    await expect(errorLine(page)).toHaveText('Invalid account or master password', { timeout: 30_000 });
    await expect(submitButton(page)).toBeEnabled();
    expect(await storedAccount(page)).toBeNull();

    await masterPassword(page).fill(PASSWORD);
    await submitButton(page).click();
    await waitForWorkspace(page);
    expect(await storedAccount(page)).toBe(account);
    const settings = JSON.parse((await storedValue(page, SETTINGS_KEY)) ?? '{}');
    expect(settings.syncUrl).toBe(SYNC_URL);

    expectNoProblems(guardA);
    await deviceA.close();
  });
});

test('screenshots of the opening sequence, its two waits stretched', async ({ page }) => {
  // Stretch the 1500 ms and 650 ms waits so that the screenshots catch each state.
  await page.addInitScript(() => {
    const original = window.setTimeout.bind(window);
    window.setTimeout = ((fn: TimerHandler, ms?: number, ...rest: unknown[]) =>
      original(fn, ms === 1500 || ms === 650 ? 6000 : ms, ...rest)) as typeof window.setTimeout;
  });
  await page.goto('/');
  await page.getByLabel('ACCOUNT (EMAIL)').fill(uniqueAccount('shots'));
  await masterPassword(page).fill(PASSWORD);
  await page.getByLabel('CONFIRM MASTER PASSWORD').fill(PASSWORD);
  await submitButton(page).click();
  await expect(page.locator('.auth-spinner')).toBeVisible();
  await expect(submitButton(page)).toHaveText('Decrypting…', { timeout: 60_000 });
  await page.waitForTimeout(700); // the rotor is mid-turn (1.9 s)
  await page.screenshot({ path: `${SHOTS}/auth-dial-opening.png` });
  // Headless Chromium stops drawing frames after a screenshot until the page is brought to
  // the front again; without frames the next animations would not start.
  await page.bringToFront();
  await expect(submitButton(page)).toHaveText('Vault Unlocked', { timeout: 10_000 });
  await expect(submitButton(page)).toHaveClass(/success/);
  await expect(page.locator('.auth-check')).toBeVisible();
  await expect(page.locator('.auth-handshake')).toBeVisible();
  await page.waitForTimeout(600);
  await page.screenshot({ path: `${SHOTS}/auth-success.png` });
  await waitForWorkspace(page);
});
