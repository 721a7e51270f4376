// Debian's Chromium with the built extension loaded (headless, or headed on a given display), test sites reached by name, and
// the extension's pages: the popup opened as a page for a given tab.
import { chromium, type BrowserContext, type Page, type Worker } from '@playwright/test';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const EXTENSION_DIR = fileURLToPath(new URL('../../../build/extension', import.meta.url));

export interface ExtensionBrowser {
  context: BrowserContext;
  id: string;
  worker: Worker;
  /** The popup, opened as a page that acts on the tab of `target`. */
  popup(target: Page): Promise<Page>;
  /** Closes the browser; the profile stays when `keepProfile` (to start the browser on it again). */
  close(keepProfile?: boolean): Promise<void>;
  profile: string;
}

export interface LaunchOptions {
  /** An X display to draw the browser's windows on (headed), for keys the browser itself must receive. */
  display?: string;
}

export async function launchWithExtension(hosts: string[], existingProfile?: string, options: LaunchOptions = {}): Promise<ExtensionBrowser> {
  if (!existsSync(join(EXTENSION_DIR, 'manifest.json'))) throw new Error(`extension tests need ${EXTENSION_DIR}: build it with \`make extension\``);
  const profile = existingProfile ?? mkdtempSync(join(tmpdir(), 'ferrolith-ext-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: options.display === undefined,
    ...(options.display === undefined ? {} : { env: { ...process.env, DISPLAY: options.display } }),
    viewport: { width: 1100, height: 800 },
    args: [
      `--disable-extensions-except=${EXTENSION_DIR}`, `--load-extension=${EXTENSION_DIR}`,
      `--host-resolver-rules=${hosts.map((h) => `MAP ${h} 127.0.0.1`).join(', ')}`,
      // The test sites' certificate is made for this run; only this throw-away profile trusts it.
      '--ignore-certificate-errors',
      '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
  const worker = context.serviceWorkers()[0] ?? await context.waitForEvent('serviceworker');
  const id = new URL(worker.url()).host;
  return {
    context,
    id,
    worker,
    profile,
    async popup(target: Page) {
      // A page that is no web page (about:blank) has no address the extension may see.
      const tab = target.url().startsWith('http') ? `?tab=${await tabIdOf(worker, target.url())}` : '';
      const popup = await context.newPage();
      await popup.goto(`chrome-extension://${id}/popup.html${tab}`);
      return popup;
    },
    async close(keepProfile = false) {
      await context.close();
      if (!keepProfile) rmSync(profile, { recursive: true, force: true });
    },
  };
}

/** The browser's tab id of the page now showing `url` (asked of the extension's worker). */
export async function tabIdOf(worker: Worker, url: string): Promise<number> {
  return worker.evaluate(async (u) => {
    const tabs = await chrome.tabs.query({});
    const tab = tabs.find((t) => t.url === u);
    if (!tab?.id) throw new Error(`no tab shows ${u}`);
    return tab.id;
  }, url);
}
