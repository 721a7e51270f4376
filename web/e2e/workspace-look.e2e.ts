// The workspace's backdrop is one bitmap; it looks as the style sheet's four gradient layers
// (base colour, hairline grid, accent glow, vignette) that it stands in for.
import { test, expect, createVault } from './helpers';
import { difference } from './pictures';

const GRADIENTS = `
  radial-gradient(ellipse 1400px 900px at 50% 30%, transparent, rgba(5, 6, 8, .55) 92%),
  radial-gradient(ellipse 900px 520px at 86% -8%, rgba(54, 198, 255, .05), transparent 60%),
  linear-gradient(to right, #15191f 1px, transparent 1px) 0 0 / 44px 44px,
  linear-gradient(to bottom, #15191f 1px, transparent 1px) 0 0 / 44px 44px,
  #07080a`;

test('the workspace backdrop bitmap looks as its gradients, at two window sizes', async ({ page }) => {
  await createVault(page, 'backdrop@example.org', 'Backdrop-e2e-Passw0rd!');
  await expect(page.getByRole('textbox', { name: 'Search vault' })).toBeFocused({ timeout: 30_000 });
  // The columns go out of sight: only the backdrop is compared.
  await page.addStyleTag({ content: '.workspace > :not(.ws-backdrop), .toast { opacity: 0 !important; }' });
  for (const size of [{ width: 1200, height: 800 }, { width: 1600, height: 1000 }]) {
    await page.setViewportSize(size);
    await expect.poll(() => page.locator('canvas.ws-backdrop').evaluate((c: HTMLCanvasElement) =>
      c.width === Math.round(c.getBoundingClientRect().width * devicePixelRatio))).toBe(true);
    const bitmap = await page.screenshot();
    await page.evaluate((gradients) => {
      document.querySelector<HTMLElement>('canvas.ws-backdrop')!.style.display = 'none';
      document.querySelector<HTMLElement>('.workspace')!.style.background = gradients;
    }, GRADIENTS);
    const drawn = await page.screenshot();
    const d = await difference(page, bitmap, drawn, 8);
    expect(d.mean, `${size.width}×${size.height}`).toBeLessThan(0.002);
    expect(d.share, `${size.width}×${size.height}`).toBeLessThan(0.002);
    await page.evaluate(() => {
      document.querySelector<HTMLElement>('canvas.ws-backdrop')!.style.display = '';
      document.querySelector<HTMLElement>('.workspace')!.style.background = '';
    });
  }
});
