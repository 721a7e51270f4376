// Shared steps of the extension's browser tests: a restored extension, the inline suggestion,
// and the question every attack test asks: did any secret reach the page?
import { expect, type Frame, type FrameLocator, type Page } from '@playwright/test';
import { launchWithExtension, type ExtensionBrowser, type LaunchOptions } from './browser';
import { seeding } from './seed';
import type { LoginSeed } from './seed-vault';
import { STEADY_MS } from '../../extension/pages/visible-guard';

/** Restores the account into the extension through its popup's first run. */
export async function restoreInExtension(browser: ExtensionBrowser, anyPage: Page, syncUrl: string, account: string, password: string): Promise<void> {
  const popup = await browser.popup(anyPage);
  await popup.getByLabel('Sync server').fill(syncUrl);
  await popup.getByLabel('Account').fill(account);
  await popup.getByLabel('Master password').fill(password);
  await popup.getByRole('button', { name: 'Restore' }).click();
  await expect(popup.getByRole('searchbox', { name: 'Search' })).toBeFocused({ timeout: 60_000 });
  await popup.close();
}

/** A fresh browser whose extension has restored a new account holding `logins`. */
export async function restoredExtension(hosts: string[], syncUrl: string, tag: string, password: string, logins: LoginSeed[],
  launch: LaunchOptions = {}): Promise<{ browser: ExtensionBrowser; account: string }> {
  const account = `${tag}-${Date.now()}@example.com`;
  await (await seeding()).seedAccount(syncUrl, account, password, logins);
  const browser = await launchWithExtension(hosts, undefined, launch);
  const first = await browser.context.newPage();
  await restoreInExtension(browser, first, syncUrl, account, password);
  await first.close();
  return { browser, account };
}

export const SUGGESTION = 'iframe[src*="/suggest.html"]';

export function suggestion(page: Page | Frame): FrameLocator {
  return page.frameLocator(SUGGESTION);
}

/**
 * Waits until the extension's frame matched by `selector` could take a click: the browser's own
 * visibility tracking has reported it unobscured, and it has stayed so for the steady time. The
 * frame's guard counts from that same report, which can come well after the frame is drawn on a
 * busy machine, so the steady time is counted from it, not from when the frame appeared.
 */
export async function waitUntilSteady(page: Page | Frame, selector: string): Promise<void> {
  const frame = await (await page.locator(selector).elementHandle())!.contentFrame();
  if (!frame) throw new Error(`${selector} holds no frame`);
  await frame.evaluate(() => new Promise<void>((resolve) => {
    new IntersectionObserver((entries) => {
      if ((entries[entries.length - 1] as IntersectionObserverEntry & { isVisible: boolean }).isVisible) resolve();
    }, { threshold: [1], trackVisibility: true, delay: 100 } as IntersectionObserverInit).observe(document.body);
  }));
  // the guard's own reports come at most 100 ms apart from this one's
  await page.waitForTimeout(STEADY_MS + 200);
}

/** Clicks a login in the suggestion once it has been on screen as long as a person needs to see it. */
export async function pickSuggestion(page: Page | Frame, name: string | RegExp): Promise<void> {
  const button = suggestion(page).getByRole('button', { name });
  await expect(button).toBeVisible();
  await waitUntilSteady(page, SUGGESTION);
  await button.click();
}

/** Every value the page's own script could have read: its inputs and what its listeners recorded, in every frame. */
export async function whatThePageSaw(page: Page): Promise<string> {
  const seen: string[] = [];
  for (const frame of page.frames()) {
    if (!frame.url().startsWith('http')) continue;
    seen.push(await frame.evaluate(() => JSON.stringify({
      values: [...document.querySelectorAll('input')].map((i) => i.value),
      seen: (window as unknown as { __seen?: string[] }).__seen ?? [],
      text: document.body?.innerText ?? '',
    })).catch(() => ''));
  }
  return seen.join('\n');
}

export async function expectNoSecretOnPage(page: Page, secrets: string[]): Promise<void> {
  const saw = await whatThePageSaw(page);
  for (const s of secrets) expect(saw, 'a secret reached the page').not.toContain(s);
}
