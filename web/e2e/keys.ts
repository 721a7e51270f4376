// Keyboard helpers for the browser tests that drive the interface without a mouse.
import type { Locator, Page } from '@playwright/test';
import { expect } from './helpers';

/** True when the locator's element holds the focus. */
export function isFocused(target: Locator): Promise<boolean> {
  return target.evaluate((el) => el === document.activeElement);
}

/**
 * Presses Tab (Shift+Tab when `back`) until `target` holds the focus; fails after `max`
 * presses. Only keys are used, as a keyboard user would.
 */
export async function tabTo(page: Page, target: Locator, { back = false, max = 60 } = {}): Promise<void> {
  for (let i = 0; i < max; i++) {
    if (await target.count() === 1 && await isFocused(target)) return;
    await page.keyboard.press(back ? 'Shift+Tab' : 'Tab');
  }
  await expect(target, `reached by ${back ? 'Shift+Tab' : 'Tab'} within ${max} presses`).toBeFocused();
}

/** The accessible description of the focused element: tag, role, name or label. */
export function focusedSummary(page: Page): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el) return 'none';
    return [el.tagName.toLowerCase(), el.getAttribute('role') ?? '', el.getAttribute('aria-label') ?? '',
      (el.textContent ?? '').trim().slice(0, 30)].join('|');
  });
}
