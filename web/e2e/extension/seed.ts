// The seeding module, bundled once per run for the test process (it loads the engine, whose
// Argon2id module the test runner cannot build by itself).
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { bundleOne } from '../../tooling/bundle-one.mjs';
import type * as Seed from './seed-vault';

let loaded: Promise<typeof Seed> | null = null;

export function seeding(): Promise<typeof Seed> {
  loaded ??= (async () => {
    const entry = fileURLToPath(new URL('./seed-vault.ts', import.meta.url));
    const out = join(mkdtempSync(join(tmpdir(), 'ferrolith-seed-')), 'seed.mjs');
    writeFileSync(out, await bundleOne(entry, { platform: 'node', banner: 'globalThis.__DEFAULT_SYNC_URL__ = "http://localhost:8787";' }));
    return (await import(pathToFileURL(out).href)) as typeof Seed;
  })();
  return loaded;
}
