// The authentication screen keeps its look while its glows and shadows are drawn cheaply:
// Chromium's picture of the screen, animations stood still, is compared pixel by pixel with
// the reference picture of the older, filter-drawn screen.
// Thresholds: mean absolute difference under 0.5 % of full scale, and under 1 % of the
// pixels off by more than 8 levels (of 255) in any channel.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { test, expect, authScreen } from './helpers';
import { difference } from './pictures';

const REFERENCE = fileURLToPath(new URL('./fixtures/auth-screen-reference.png', import.meta.url));
const MAX_MEAN = 0.005;
const MAX_SHARE = 0.01;
const LEVELS = 8;

test('the authentication screen looks as the reference picture, within the thresholds', async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto('/');
  await expect(authScreen(page)).toBeVisible();
  await page.evaluate(() => document.fonts.ready);
  // The backdrop grids are bitmaps drawn just after the first frame, at the size of their box.
  await page.waitForFunction(() => [...document.querySelectorAll('canvas.hero-grid, canvas.auth-grid')].every((c) =>
    (c as HTMLCanvasElement).width === Math.round(c.getBoundingClientRect().width * devicePixelRatio)));
  // Finite animations and transitions end; endless ones (the blinking cursor, the breathing
  // dot) stand at their start.
  await page.evaluate(() => {
    for (const a of document.getAnimations()) {
      if ((a.effect?.getComputedTiming().iterations ?? 1) === Infinity) {
        a.pause();
        a.currentTime = 0;
      } else {
        a.finish();
      }
    }
  });
  const shot = await page.screenshot({ animations: 'disabled', caret: 'hide' });
  // Writes the picture instead, once, to make the reference from a build of the older drawing.
  if (process.env.FERROLITH_AUTH_LOOK_WRITE) {
    writeFileSync(process.env.FERROLITH_AUTH_LOOK_WRITE, shot);
    return;
  }
  const d = await difference(page, readFileSync(REFERENCE), shot, LEVELS);
  test.info().annotations.push({ type: 'difference', description: `mean ${d.mean.toFixed(5)}, share off by more than ${LEVELS} levels ${d.share.toFixed(5)}` });
  console.log(`chromium: mean absolute difference ${d.mean.toFixed(5)} of full scale, ${d.share.toFixed(5)} of the pixels off by more than ${LEVELS} levels`);
  expect(d.mean).toBeLessThan(MAX_MEAN);
  expect(d.share).toBeLessThan(MAX_SHARE);
});

test('while the rotor spins, the bolts are pictures of themselves that look exactly like them', async ({ page }) => {
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto('/');
  await expect(page.locator('.bolt.pictured')).toHaveCount(8);
  const stage = page.locator('.vault-stage');
  const drawn = await stage.screenshot({ animations: 'disabled' });
  // The spinning state, the rotor held at its resting angle: the pictures stand in for the bolts.
  await page.evaluate(() => {
    const rotor = document.querySelector<HTMLElement>('.rotor')!;
    rotor.style.transition = 'none';
    rotor.style.transform = 'none';
    rotor.classList.add('spin');
  });
  const bolt = page.locator('.bolt').first();
  await expect(bolt).toHaveCSS('box-shadow', 'none');
  await expect(bolt.locator('canvas.bolt-picture')).toBeVisible();
  const pictured = await stage.screenshot({ animations: 'disabled' });
  const d = await difference(page, drawn, pictured, LEVELS);
  console.log(`chromium: bolts as pictures, mean ${d.mean.toFixed(5)}, share off by more than ${LEVELS} levels ${d.share.toFixed(5)}`);
  expect(d.share).toBeLessThan(0.001);
  expect(d.mean).toBeLessThan(0.001);
});

test('on a display of twice the pixel density the backdrop grids are drawn at its own pixels', async ({ browser }) => {
  const context = await browser.newContext({ deviceScaleFactor: 2, viewport: { width: 1200, height: 800 } });
  try {
    const page = await context.newPage();
    await page.goto('/');
    await page.waitForFunction(() => [...document.querySelectorAll('canvas.hero-grid, canvas.auth-grid')].every((c) =>
      c.getBoundingClientRect().width > 0 && (c as HTMLCanvasElement).width === Math.round(c.getBoundingClientRect().width * 2)));
  } finally {
    await context.close();
  }
});
