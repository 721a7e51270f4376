// The sync client in Chromium, from the product page and under its policy, against the real
// sync server: cross-origin requests with a JSON content type and a bearer token (preflighted),
// Web Crypto, and the browser's own transport failure text.
import { test, expect } from '@playwright/test';
import { join } from 'node:path';
import { bundleOne } from '../tooling/bundle-one.mjs';
import { fileURLToPath } from 'node:url';
import { startServer, type RunningServer } from '../sync/testing';
import { PAGE_ORIGIN } from './page-origin';

const webDir = fileURLToPath(new URL('..', import.meta.url));

test.describe('sync client in the browser', () => {
  let server: RunningServer;
  let probe = '';
  test.beforeAll(async () => {
    // One file, served as the page's script: the chunks the engine loads on demand are inlined,
    // and the Argon2id module is built as the product's build does it.
    probe = await bundleOne(join(webDir, 'e2e/fixtures/sync-probe.ts'), {
      platform: 'browser', banner: 'globalThis.__DEFAULT_SYNC_URL__ = "";',
    });
    server = await startServer(['--cors-origins', PAGE_ORIGIN]);
  });
  test.afterAll(async () => {
    await server?.dispose();
  });

  test('registers, syncs and restores across the origin boundary', async ({ page }) => {
    await page.route('**/sync-probe.js', (route) => route.fulfill({ body: probe, contentType: 'text/javascript' }));
    await page.goto('/');
    const result = await page.evaluate(async (url) => {
      const m = await import('/sync-probe.js' as string);
      const kdf = { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: 'YnJvd3Nlci1zYWx0LTEyMzQ' }; // the weakest a restore accepts
      const made = await m.createVault('browser+1@example.com', 'pw in chromium', { kdf });
      const vault = { ...made.unlocked, items: [{ id: 'aaaaaaaaaaaaaaaaaaaaaa', name: 'from chromium', createdAt: 1, updatedAt: 2, type: 'secureNote' }] };
      const ctx = { syncUrl: url, account: 'browser+1@example.com', proof: { kind: 'settled' as const, proof: made.authProof }, vault, signal: new AbortController().signal };
      const first = await m.syncCycle(ctx);
      const second = (await m.syncCycle({ ...ctx, vault: first.result.vault })).result;
      const restored = await m.restoreFromSync(url + '/', 'browser+1@example.com', 'pw in chromium');
      const unreachable = await m.syncCycle({ ...ctx, syncUrl: 'http://127.0.0.1:9' });
      const down = `${unreachable.status} ${unreachable.kind}: ${unreachable.message}`;
      let native = '';
      try {
        await fetch('http://127.0.0.1:9/api/login');
      } catch (e) {
        native = (e as Error).message;
      }
      return {
        names: second.vault.items.map((i: { name: string }) => i.name),
        restored: restored.unlocked.items.map((i: { name: string }) => i.name),
        sameDocument: JSON.stringify(restored.encrypted) === JSON.stringify(second.merged),
        kdf: await m.lookupKdf(url, 'browser+1@example.com'),
        down,
        native,
      };
    }, server.url);
    expect(result.names).toEqual(['from chromium']);
    expect(result.restored).toEqual(['from chromium']);
    expect(result.sameDocument).toBe(true);
    expect(result.kdf).toMatchObject({ alg: 'argon2id', t: 2, m: 32768, p: 1 });
    // A transport failure is said in words, without the browser's own ("Failed to fetch").
    expect(result.native.length).toBeGreaterThan(0);
    expect(result.down).toMatch(/^failed passing: Sync server unreachable: nothing answered at 127\.0\.0\.1:\d+\. /);
    expect(result.down).not.toContain(result.native);
  });
});
