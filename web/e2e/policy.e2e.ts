// The served policy in Chromium, with the same probe pages the window test runs: they are
// handed out under the exact headers the program sends (a page's policy for the page, a
// script's for its scripts), so the module worker obeys a policy of its own, as in the window.
import { test, expect } from '@playwright/test';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const probes = fileURLToPath(new URL('../../desktop/shell/tests/pages/__test__/', import.meta.url));
// Another origin that really serves a script (any origin may read it): the policy's connect-src
// lets the page fetch it, its script-src must refuse to run it.
const FOREIGN = 'https://foreign.test/foreign.js';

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
  await page.route(FOREIGN, (route) => route.fulfill({
    body: 'globalThis.foreignRan = true;\n',
    headers: { 'content-type': 'text/javascript', 'access-control-allow-origin': '*' },
  }));
  await page.goto(`/__test__/policy.html?foreign=${encodeURIComponent(FOREIGN)}`);
  await page.waitForFunction(() => (window as unknown as { policyResult?: unknown }).policyResult, null, { timeout: 60_000 });
  const result = await page.evaluate(() => (window as unknown as { policyResult: Record<string, Record<string, string>> }).policyResult);

  for (const scope of ['page', 'worker'] as const) {
    expect(result[scope], scope).toMatchObject({
      wasmInstantiate: '5',
      wasmSimd: '7',
      eval: 'refused: EvalError',
      newFunction: 'refused: EvalError',
      foreignFetch: '200',
      foreignImport: expect.stringMatching(/^refused:/),
    });
  }
  expect(result.page.inlineScript).toMatch(/^refused: script-src/);
});
