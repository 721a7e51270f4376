// A screen at rest moves only on the beat: no keyframe animation runs (one that runs, even in
// steps, has the page's styles worked out at every frame of the display), the cursors and dots
// change together twice a second, and under a dialog nothing moves at all.
import type { Page } from '@playwright/test';
import { test, expect, createVault } from './helpers';

const PASSWORD = 'At-rest-e2e-Passw0rd!';

/** The endless animations still running, and the beat each moving element shows. */
function state(page: Page) {
  return page.evaluate(() => ({
    running: document.getAnimations()
      .filter((a) => a.playState === 'running' && a.effect?.getComputedTiming().iterations === Infinity).length,
    beats: [...document.querySelectorAll('.fe-blink, .breathing-dot, .fe-scan')]
      .map((e) => `${e.className.split(' ')[0]}=${e.getAttribute('data-beat')}`),
  }));
}

/** The beats seen at `times` samples 250 ms apart. */
async function samples(page: Page, times: number): Promise<string[]> {
  const seen: string[] = [];
  for (let i = 0; i < times; i++) {
    seen.push((await state(page)).beats.join(' '));
    await page.waitForTimeout(250);
  }
  return seen;
}

test('the workspace at rest runs no animation, steps its cursors and dots together, and holds them still under a dialog', async ({ page }) => {
  await createVault(page, 'rest@example.org', PASSWORD);
  await expect(page.getByRole('textbox', { name: 'Search vault' })).toBeFocused({ timeout: 30_000 });
  await page.waitForTimeout(1000); // the opening's own animations end

  const first = await state(page);
  expect(first.running).toBe(0);
  // The brand and prompt cursors and the two dots, each with a beat.
  expect(first.beats.length).toBeGreaterThanOrEqual(4);
  expect(first.beats.every((b) => !b.endsWith('=null'))).toBe(true);

  // Over two seconds the look changes, and the two cursors always agree, as do the two dots.
  const seen = await samples(page, 8);
  expect(new Set(seen).size).toBeGreaterThan(1);
  for (const line of seen) {
    const cursors = line.split(' ').filter((b) => /cursor=/.test(b)).map((b) => b.split('=')[1]);
    expect(new Set(cursors).size, line).toBe(1);
    const dots = line.split(' ').filter((b) => b.startsWith('breathing-dot=')).map((b) => b.split('=')[1]);
    expect(new Set(dots).size, line).toBe(1);
  }

  // Under the generator dialog's backdrop nothing changes for two seconds.
  await page.getByRole('button', { name: 'Password Generator' }).click();
  await expect(page.getByRole('dialog')).toBeVisible();
  await page.waitForTimeout(600);
  const under = await samples(page, 8);
  expect(new Set(under).size, under.join(' | ')).toBe(1);
  expect((await state(page)).running).toBe(0);
});
