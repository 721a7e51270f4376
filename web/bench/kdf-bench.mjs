// Key derivation at new-vault costs (Argon2id t 2, m 32 MiB, p 1) on the same inputs:
// the interface's Argon2id in Node and in headless Chromium (page and worker built like the
// product, served with the product's policy), against native libargon2.
// Usage: node bench/kdf-bench.mjs <native-binary|-> <runs>
import { build, createServer } from 'vite';
import { createServer as createHttpServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const web = fileURLToPath(new URL('..', import.meta.url));
const [nativeBin = '-', runsArg = '5'] = process.argv.slice(2);
const runs = Number(runsArg);
const PASSWORD = 'correct horse battery staple';
const SALT = 'saltsaltsaltsalt';
const POLICY = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self' http://localhost:* http://127.0.0.1:* https:";

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (x) => x.toFixed(1).padStart(8);

// The machine may be shared: the implementations take turns, one run each per round, so that
// a busy moment weighs on all of them alike.
const names = [];
const series = new Map();
function record(name, tag, ms, note) {
  if (!series.has(name)) {
    names.push(name);
    series.set(name, { tag, ms: [], note });
  }
  const s = series.get(name);
  s.ms.push(ms);
  s.tag = tag;
  if (note) s.note = note;
}

const vite = await createServer({
  root: web, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false },
  define: { __DEFAULT_SYNC_URL__: '""' }, optimizeDeps: { noDiscovery: true },
});
const out = mkdtempSync(join(tmpdir(), 'ferrolith-kdf-bench-'));
let browser = null;
let http = null;
try {
  const nodeBench = await vite.ssrLoadModule('/bench/kdf-node.ts');
  await build({ configFile: join(web, 'bench/kdf-page/vite.config.ts'), build: { outDir: out }, logLevel: 'error' });
  http = createHttpServer((req, res) => {
    const p = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\/+/, '') || 'index.html';
    const file = normalize(join(out, p));
    if (!file.startsWith(out) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    const types = { '.html': 'text/html', '.js': 'text/javascript' };
    const headers = { 'content-type': types[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' };
    if (extname(file) === '.html') headers['content-security-policy'] = POLICY;
    res.writeHead(200, headers).end(readFileSync(file));
  });
  await new Promise((r) => http.listen(0, '127.0.0.1', r));
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(`http://127.0.0.1:${http.address().port}/index.html`);
  await page.waitForFunction(() => document.getElementById('out')?.textContent === 'ready', null, { timeout: 30000 });
  const version = browser.version();

  // Warm-up round: worker start, JIT.
  const warm = await page.evaluate(([pw, salt]) => window.runBench(pw, salt, 1), [PASSWORD, SALT]);
  await nodeBench.run(PASSWORD, SALT, 1);
  const workerStart = `first call ${warm.worker[0].toFixed(0)} ms including the worker's start`;

  let gap = 0;
  for (let round = 0; round < runs; round++) {
    if (nativeBin !== '-') {
      const [tag, ms] = execFileSync(nativeBin, [PASSWORD, SALT, '2', '32768', '1', '1']).toString().trim().split('\n');
      record('native libargon2 (C, -O2, Debian libargon2)', tag, Number(ms));
    }
    const n = await nodeBench.run(PASSWORD, SALT, 1);
    record(`Node ${process.version}, engine (@noble/hashes)`, n.tag, n.ms[0]);
    const r = await page.evaluate(([pw, salt]) => window.runBench(pw, salt, 1), [PASSWORD, SALT]);
    gap = Math.max(gap, r.gaps[0]);
    record(`Chromium ${version}, engine in module worker`, r.tag, r.worker[0], workerStart);
    record(`Chromium ${version}, on the page thread`, r.mainTag, r.main[0], 'blocks the page');
  }
  series.get(`Chromium ${version}, engine in module worker`).note += `; longest frame gap meanwhile ${gap.toFixed(0)} ms`;
  if (errors.length) console.log('page errors:', errors.join('; '));
} finally {
  await browser?.close();
  http?.close();
  await vite.close();
  rmSync(out, { recursive: true, force: true });
}

const rows = names.map((name) => ({ name, ...series.get(name) }));
const reference = rows[0].tag;
const base = rows[0];
console.log(`Argon2id t=2 m=32768 KiB p=1, 32-byte tag, ${runs} timed runs each (median)`);
console.log(`${'implementation'.padEnd(58)}   median ms     min ms   vs ${base.name.split(' ')[0]}  tag`);
for (const row of rows) {
  const ratio = median(row.ms) / median(base.ms);
  const same = row.tag === reference ? 'same' : `DIFFERENT (${row.tag.slice(0, 16)}…)`;
  console.log(`${row.name.padEnd(58)} ${fmt(median(row.ms))}   ${fmt(Math.min(...row.ms))}   ${ratio.toFixed(2).padStart(6)}×  ${same}${row.note ? `  (${row.note})` : ''}`);
}
