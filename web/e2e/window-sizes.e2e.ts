// The window's sizes: at its default size a first launch shows the whole create form down to
// the mode switch, and at its smallest size no short text in the workspace ends in an
// ellipsis or is cut at the edge of its box.
import type { Page } from '@playwright/test';
import { test, expect, SYNC_URL, authScreen, createVault, modeTab } from './helpers';

const PASSWORD = 'Window-sizes-Passw0rd!';

/** Every element drawn on one line that its box cuts, with the text that does not fit. */
function cutTexts(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const out: string[] = [];
    for (const el of document.querySelectorAll<HTMLElement>('.workspace *')) {
      if (el.childElementCount > 0 || (el.textContent ?? '').trim() === '') continue;
      const s = getComputedStyle(el);
      if (s.display === 'none' || s.visibility === 'hidden' || el.getClientRects().length === 0) continue;
      // A box that hides what overflows it, or a line that ends in an ellipsis.
      const clips = s.textOverflow === 'ellipsis' || s.overflowX === 'hidden' || s.overflowX === 'clip';
      if (clips && el.scrollWidth > el.clientWidth + 1) out.push(`${el.className}: ${el.textContent}`);
    }
    // A chip or a badge cut by its row: its right edge past the row's.
    for (const el of document.querySelectorAll<HTMLElement>('.d-chips > *')) {
      const row = el.parentElement!.getBoundingClientRect();
      if (el.getBoundingClientRect().right > row.right + 1) out.push(`${el.className}: ${el.textContent}`);
    }
    return out;
  });
}

test.describe('at the default size', () => {
  test.use({ syncUrl: SYNC_URL });

  test('a first launch shows the create form, its sync server and the mode switch without scrolling', async ({ page }) => {
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.goto('/');
    await expect(authScreen(page)).toBeVisible();
    await expect(page.getByLabel('SYNC SERVER', { exact: true })).toHaveValue(SYNC_URL);
    const scroll = await page.locator('.auth-scroll').evaluate((el) => ({ content: el.scrollHeight, box: el.clientHeight }));
    expect(scroll.content).toBeLessThanOrEqual(scroll.box);
    await expect(modeTab(page, 'Restore')).toBeInViewport({ ratio: 1 });
  });
});

test('at the smallest size no short text in the workspace is cut', async ({ page }) => {
  await page.setViewportSize({ width: 940, height: 600 });
  await createVault(page, 'sizes@example.org', PASSWORD);
  await expect(page.getByRole('textbox', { name: 'Search vault' })).toBeFocused({ timeout: 30_000 });
  expect(await cutTexts(page), 'the empty workspace').toEqual([]);

  // An identity (its header had the most chips) and a login with a one-time code.
  for (const [type, name, fields] of [
    ['Identity / Autofill', 'Ana Ruiz', [['First Name', 'Ana'], ['Email', 'ana@example.org']]],
    ['Login', 'Mail', [['Username / Email', 'ana@example.org'], ['Password', 'Tr0ub4dor&3-horse'],
      ['Authenticator (TOTP secret)', 'JBSWY3DPEHPK3PXP']]],
  ] as const) {
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: type }).click();
    const editor = page.getByRole('dialog');
    await editor.getByLabel('Name', { exact: true }).fill(name);
    for (const [label, value] of fields) await editor.getByLabel(label, { exact: true }).fill(value);
    await editor.getByRole('button', { name: 'Save' }).click();
    await expect(editor).toHaveCount(0);
    await expect(page.locator('.d-title')).toContainText(name);
    expect(await cutTexts(page), `the detail of "${name}"`).toEqual([]);
  }
});
