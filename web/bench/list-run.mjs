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
  window.__keyToPaint = () => new Promise((resolve) => {
    const onKey = () => {
      const t0 = performance.now();
      window.removeEventListener('keydown', onKey, true);
      requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - t0), 0));
    };
    window.addEventListener('keydown', onKey, true);
  });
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
  await page.getByPlaceholder('Enter master password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Unlock Vault' }).click();
  await page.locator('.list-scroll .row').first().waitFor({ timeout: 120_000 });
  await page.waitForFunction(() => window.__openMs !== undefined);
  const openMs = await page.evaluate(() => window.__openMs);
  const rows = await page.locator('.list-scroll .row').count();

  const search = page.getByPlaceholder('search vault…');
  await search.click();
  const keyMs = [];
  for (const text of ['e', 'm', 'b', 'e', 'r']) {
    const probe = page.evaluate(() => window.__keyToPaint());
    await page.keyboard.type(text);
    keyMs.push(await probe);
  }
  for (let i = 0; i < 5; i++) {
    const probe = page.evaluate(() => window.__keyToPaint());
    await page.keyboard.press('Backspace');
    keyMs.push(await probe);
  }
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
if (results.length >= 2) {
  const a = results[0];
  const b = results[results.length - 1];
  console.log(`ratio ${b.count}/${a.count} items: open ${(b.openMs / a.openMs).toFixed(2)}×, ` +
    `keystroke ${(b.keyMedian / a.keyMedian).toFixed(2)}×`);
}
