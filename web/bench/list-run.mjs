// Times the workspace list in headless Chromium against the built bundle:
// opening the workspace to the first painted list, and a keystroke in the search box to the
// painted list, for vaults of several sizes. Prints milliseconds; never fails on a figure.
// Usage: node list-run.mjs <baseURL> <seed.mjs> <count>...
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';

const [baseURL, seedScript, ...counts] = process.argv.slice(2);
const PASSWORD = 'bench-password-1';

// Installed before the page's own script: a frame clock that notices when the workspace's
// list first shows, and a probe for "keystroke → next painted frame".
const PROBES = () => {
  let last = performance.now();
  let pendingStart = null;
  const loop = () => {
    const now = performance.now();
    if (pendingStart !== null) {
      // This frame runs after the frame that drew the list has been painted.
      window.__openMs = now - pendingStart;
      pendingStart = null;
    } else if (window.__openMs === undefined && document.querySelector('.list-scroll .row')) {
      pendingStart = last; // the last frame that ran before the workspace was rendered
    }
    last = now;
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  // Every key press: time from the keydown to the task after the next painted frame.
  window.__keyMs = [];
  window.addEventListener('keydown', () => {
    const t0 = performance.now();
    requestAnimationFrame(() => setTimeout(() => window.__keyMs.push(performance.now() - t0), 0));
  }, true);
};

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function measure(browser, count) {
  const doc = execFileSync('node', [seedScript, String(count), PASSWORD], { maxBuffer: 1 << 30 }).toString();
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  await context.addInitScript(({ doc }) => {
    if (!localStorage.getItem('qorv-vault:v1')) {
      localStorage.setItem('qorv-vault:v1', doc);
      localStorage.setItem('qorv-vault:settings', JSON.stringify({ syncUrl: '', autoLockMinutes: 0 }));
    }
  }, { doc });
  await context.addInitScript(PROBES);
  const page = await context.newPage();
  await page.goto(baseURL);
  // Three openings (unlock, lock, unlock again…), the median counts.
  const openRuns = [];
  for (let run = 0; run < 3; run++) {
    if (run > 0) {
      await page.getByRole('button', { name: 'Lock vault' }).click();
      await page.locator('.auth-screen').waitFor();
      await page.evaluate(() => { window.__openMs = undefined; });
    }
    await page.getByPlaceholder('Enter master password', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Unlock Vault' }).click();
    await page.locator('.list-scroll .row').first().waitFor({ timeout: 120_000 });
    await page.waitForFunction(() => window.__openMs !== undefined);
    openRuns.push(await page.evaluate(() => window.__openMs));
  }
  const openMs = median(openRuns);
  const rows = await page.locator('.list-scroll .row').count();

  const search = page.getByPlaceholder('search vault…');
  await search.click();
  await page.evaluate(() => { window.__keyMs = []; });
  const keys = ['e', 'm', 'b', 'e', 'r', 'Backspace', 'Backspace', 'Backspace', 'Backspace', 'Backspace'];
  for (let i = 0; i < keys.length; i++) {
    await page.keyboard.press(keys[i]);
    await page.waitForFunction((n) => window.__keyMs.length >= n, i + 1);
  }
  const keyMs = await page.evaluate(() => window.__keyMs);
  const shown = await page.locator('.list-count').textContent();
  await context.close();
  return { count, openMs, keyMedian: median(keyMs), keyMax: Math.max(...keyMs), rows, shown };
}

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const results = [];
try {
  for (const c of counts) {
    const r = await measure(browser, Number(c));
    results.push(r);
    console.log(`${String(r.count).padStart(5)} items: open → first painted list ${r.openMs.toFixed(1)} ms; ` +
      `keystroke → painted list median ${r.keyMedian.toFixed(1)} ms (max ${r.keyMax.toFixed(1)} ms over 10 keys); ` +
      `rows in the document ${r.rows}; list shows ${r.shown}`);
  }
} finally {
  await browser.close();
}
// The smallest vault is the baseline: what the window costs to draw whatever the list holds.
const base = results[0];
for (const r of results.slice(1)) {
  console.log(`ratio ${r.count}/${base.count} items: open ${(r.openMs / base.openMs).toFixed(2)}×, ` +
    `keystroke ${(r.keyMedian / base.keyMedian).toFixed(2)}×`);
}
