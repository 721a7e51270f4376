// The served policy in Chromium, with the same probe pages the window test runs: they are
// handed out under the exact headers the program sends (a page's policy for the page, a
// script's for its scripts), so the module worker obeys a policy of its own, as in the window.
import { test, expect } from '@playwright/test';
import { createServer, type Server } from 'node:http';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { AddressInfo } from 'node:net';

const probes = fileURLToPath(new URL('../../desktop/shell/tests/pages/__test__/', import.meta.url));

let foreign: Server;
let foreignUrl = '';

test.beforeAll(async () => {
  // Another origin that really serves a script (and lets any origin read it).
  foreign = createServer((req, res) => {
    res.writeHead(req.url === '/foreign.js' ? 200 : 404,
      { 'content-type': 'text/javascript', 'access-control-allow-origin': '*' });
    res.end('globalThis.foreignRan = true;\n');
  });
  await new Promise<void>((resolve) => foreign.listen(0, '127.0.0.1', resolve));
  foreignUrl = `http://127.0.0.1:${(foreign.address() as AddressInfo).port}/foreign.js`;
});

test.afterAll(() => new Promise<void>((resolve) => foreign.close(() => resolve())));

test('WebAssembly instantiates in the page and its worker; eval, new Function, inline and foreign scripts stay refused', async ({ page, request }) => {
  const index = await request.get('/');
  const pagePolicy = index.headers()['content-security-policy'];
  const script = /src="(\/assets\/[^"]+\.js)"/.exec(await index.text())?.[1];
  expect(script).toBeTruthy();
  const scriptPolicy = (await request.get(script!)).headers()['content-security-policy'];
  expect(pagePolicy).toContain("'wasm-unsafe-eval'");
  expect(pagePolicy).not.toContain("'unsafe-eval'");
  expect(scriptPolicy).toBe(pagePolicy.replace(/ 'sha256-[^']+'/g, ''));

  await page.route('**/__test__/*', (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop()!;
    const html = name.endsWith('.html');
    void route.fulfill({
      body: readFileSync(probes + name),
      headers: { 'content-type': html ? 'text/html' : 'text/javascript', 'content-security-policy': html ? pagePolicy : scriptPolicy },
    });
  });
  await page.goto(`/__test__/policy.html?foreign=${encodeURIComponent(foreignUrl)}`);
  await page.waitForFunction(() => (window as unknown as { policyResult?: unknown }).policyResult, null, { timeout: 60_000 });
  const result = await page.evaluate(() => (window as unknown as { policyResult: Record<string, Record<string, string>> }).policyResult);

  for (const scope of ['page', 'worker'] as const) {
    expect(result[scope], scope).toMatchObject({
      wasmInstantiate: '5',
      eval: 'refused: EvalError',
      newFunction: 'refused: EvalError',
      foreignFetch: '200',
      foreignImport: expect.stringMatching(/^refused:/),
    });
  }
  expect(result.page.inlineScript).toMatch(/^refused: script-src/);
});
