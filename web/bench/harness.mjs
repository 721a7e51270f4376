// Shared plumbing of the benchmarks: engine modules loaded in Node through Vite, and the
// bench page built like the product, served with the product's policy and opened in headless
// Debian Chromium.
import { build, createServer } from 'vite';
import { createServer as createHttpServer } from 'node:http';
import { mkdtempSync, readFileSync, rmSync, existsSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, extname, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { argon2idSimdModule } from '../tooling/argon2id-simd-plugin.mjs';

export const web = fileURLToPath(new URL('..', import.meta.url));
const POLICY = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self' http://localhost:* http://127.0.0.1:* https:; script-src 'self' 'wasm-unsafe-eval'";

/** Loads a TypeScript module of web/ in Node and hands it to fn. */
export async function withNodeModule(path, fn) {
  const vite = await createServer({
    root: web, configFile: false, logLevel: 'error', server: { middlewareMode: true, hmr: false },
    define: { __DEFAULT_SYNC_URL__: '""' }, optimizeDeps: { noDiscovery: true }, plugins: [argon2idSimdModule()],
  });
  try {
    return await fn(await vite.ssrLoadModule(path));
  } finally {
    await vite.close();
  }
}

/** Builds bench/page, serves it on loopback with the product policy, opens it in Chromium. */
export async function withBenchPage(fn) {
  const out = mkdtempSync(join(tmpdir(), 'ferrolith-bench-'));
  let browser = null;
  let http = null;
  try {
    await build({ configFile: join(web, 'bench/page/vite.config.ts'), build: { outDir: out }, logLevel: 'error' });
    http = createHttpServer((req, res) => {
      const p = decodeURIComponent((req.url ?? '/').split('?')[0]).replace(/^\/+/, '') || 'index.html';
      const file = normalize(join(out, p));
      if (!file.startsWith(out) || !existsSync(file) || !statSync(file).isFile()) {
        res.writeHead(404).end();
        return;
      }
      const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
      const headers = { 'content-type': types[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' };
      // Pages and scripts alike, as the program sends it: a worker obeys its own script's policy.
      if (extname(file) === '.html' || extname(file) === '.js') headers['content-security-policy'] = POLICY;
      res.writeHead(200, headers).end(readFileSync(file));
    });
    await new Promise((r) => http.listen(0, '127.0.0.1', r));
    browser = await chromium.launch({
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync'],
    });
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`http://127.0.0.1:${http.address().port}/index.html`);
    await page.waitForFunction(() => document.getElementById('out')?.textContent === 'ready', null, { timeout: 60000 });
    const result = await fn(page, browser.version());
    if (errors.length) console.log('page errors:', errors.join('; '));
    return result;
  } finally {
    await browser?.close();
    http?.close();
    rmSync(out, { recursive: true, force: true });
  }
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
