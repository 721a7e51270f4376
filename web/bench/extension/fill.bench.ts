// Focus → suggestion drawn and click → fields filled on a login page, with 1,000 logins in the
// vault beside a vault of one login, measured in the same run (the cost of the extension's
// messaging, frames and visibility checks whatever the vault holds). Medians of ROUNDS runs,
// timed from the test process: the click is sent, then the suggestion's list (or the filled
// password) is awaited.
import { test } from '@playwright/test';
import { loginPage, Sites } from '../../e2e/extension/sites';
import { restoredExtension, SUGGESTION, suggestion } from '../../e2e/extension/flows';
import { STEADY_MS } from '../../extension/pages/visible-guard';
import type { LoginSeed } from '../../e2e/extension/seed-vault';

const SYNC_URL = process.env.FERROLITH_E2E_SYNC_URL ?? '';
const HOST = 'login.northbank.com';
const ROUNDS = Number(process.env.EXTENSION_BENCH_ROUNDS ?? 15);
const PASSWORD = 'bench master password';

function manyLogins(count: number): LoginSeed[] {
  const logins: LoginSeed[] = [{ name: 'North Bank', username: 'nora', password: 'nb-1', uris: [{ uri: 'https://northbank.com', match: 'domain' }] }];
  const modes = ['domain', 'host', 'startsWith', 'exact', 'regex'];
  for (let i = 1; i < count; i++) {
    const mode = modes[i % 50 === 0 ? 4 : i % 4];
    const uri = mode === 'regex' ? `^https://portal${i}\\.example-${i % 97}\\.com/` : `https://portal${i}.example-${i % 97}.com/login`;
    logins.push({ name: `Portal ${i}`, username: `user${i}`, password: `pw-${i}`, uris: [{ uri, match: mode }] });
  }
  return logins;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(sites: Sites, count: number): Promise<{ suggest: number; fill: number }> {
  const { browser } = await restoredExtension([HOST], SYNC_URL, `bench-${count}`, PASSWORD, manyLogins(count));
  try {
    const page = await browser.context.newPage();
    const suggest: number[] = [];
    const fill: number[] = [];
    for (let round = 0; round <= ROUNDS; round++) {
      await page.goto(sites.url('https', HOST, '/login'));
      const start = performance.now();
      await page.locator('#user').click();
      await suggestion(page).locator('button.pick').first().waitFor();
      const drawn = performance.now() - start;
      await page.waitForTimeout(STEADY_MS + 100);
      const clickAt = performance.now();
      await suggestion(page).locator('button.pick').first().click();
      await page.waitForFunction(() => (document.getElementById('pass') as HTMLInputElement).value !== '', null, { polling: 'raf' });
      const filled = performance.now() - clickAt;
      await page.locator(SUGGESTION).waitFor({ state: 'detached' });
      // The first round warms the browser up.
      if (round > 0) {
        suggest.push(drawn);
        fill.push(filled);
      }
    }
    return { suggest: median(suggest), fill: median(fill) };
  } finally {
    await browser.close();
  }
}

test('extension: focus → suggestion and click → filled, 1 login beside 1,000', async () => {
  const sites = await Sites.start([HOST]);
  sites.page(HOST, '/login', loginPage());
  try {
    const one = await measure(sites, 1);
    const many = await measure(sites, 1000);
    const line = (what: string, a: number, b: number) =>
      `extension: ${what}, median of ${ROUNDS}: 1 login ${a.toFixed(0)} ms · 1,000 logins ${b.toFixed(0)} ms (×${(b / a).toFixed(2)})`;
    console.log(line('focus → suggestion drawn', one.suggest, many.suggest));
    console.log(line('click → fields filled', one.fill, many.fill));
  } finally {
    await sites.stop();
  }
});
