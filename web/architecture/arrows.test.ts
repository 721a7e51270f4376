import { readdirSync, readFileSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import { ALLOWED, FOLDERS, checkArrows, findCycles, type Folder, type SourceFile } from './arrows';

const web = fileURLToPath(new URL('..', import.meta.url));

function sources(): SourceFile[] {
  const out: SourceFile[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const full = join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.tsx?$/.test(entry.name)) out.push({ path: relative(web, full).split(sep).join('/'), text: readFileSync(full, 'utf8') });
    }
  };
  for (const folder of FOLDERS) walk(join(web, folder));
  // Tests and benches beside the product folders, and the command line's, may use test support only through a testing/ index.
  for (const other of ['e2e', 'bench', '../cli/bench', '../cli/tests']) walk(join(web, other));
  return out;
}

test('the interface imports one way, through index.ts, with React in ui and crypto libraries in web/crypto', () => {
  const files = sources();
  expect(files.length).toBeGreaterThan(50);
  expect(checkArrows(files)).toEqual({ violations: [], cycles: [] });
});

test('the allowed arrows themselves form no cycle', () => {
  const edges = new Map(Object.entries(ALLOWED).map(([from, to]) => [from as Folder, new Set(to)]));
  expect(findCycles(edges)).toEqual([]);
});

describe('the check catches', () => {
  test.each([
    ['an arrow running back', 'engine/default-cycle.ts', "export { productSync } from '../sync';", /engine may not import sync/],
    ['a type-only import running back', 'items/types.ts', "import type { Settings } from '../engine';", /items may not import engine/],
    ['a dynamic import running back', 'transfer/csv.ts', "const ui = await import('../ui/frame/App');", /transfer may not import ui/],
    ['the extension reaching the screens', 'extension/pages/popup.ts', "import { copyToClipboard } from '../../ui/frame/clipboard';", /extension may not import ui/],
    ['the extension reaching import and export', 'extension/background/vault-host.ts', "import { importCsv } from '../../transfer';", /extension may not import transfer/],
    ['a product folder importing the extension', 'engine/session.ts', "import { VaultHost } from '../extension/background/vault-host';", /engine may not import extension/],
    ['React in the extension', 'extension/pages/popup.ts', "import { createRoot } from 'react-dom/client';", /React lives in ui only/],
    ['a reach into an inner file', 'sync/cycle.ts', "import {\n  encryptVault,\n} from '../engine/vault';", /reaches into engine/],
    ['a reach from a nested folder', 'ui/vault/VaultProvider.tsx', "import { VaultSession } from '../../engine/session';", /reaches into engine/],
    ['React outside ui', 'engine/VaultProvider.tsx', "import { useState } from 'react';", /React lives in ui only/],
    ['React DOM outside ui', 'sync/render.ts', "import { renderToString } from 'react-dom/server';", /React lives in ui only/],
    ['the sync client deriving a password itself', 'sync/restore.ts', "import { deriveMasterKey } from '../engine';", /sync asks the engine/],
    ['the sync client opening records itself', 'sync/verify.ts', 'const plains = await openEnvelopesOffThread(key, ciphers);', /sync asks the engine/],
    ['a crypto library outside web/crypto', 'items/totp.ts', "import { hmac } from '@noble/hashes/hmac.js';", /through web\/crypto/],
    ['the platform crypto outside web/crypto', 'engine/bytes.ts', 'crypto.getRandomValues(pool);', /go through web\/crypto/],
    ['production code importing test support', 'engine/session.ts', "import { FakeClock } from './testing';", /production code may not import test support/],
    ['production code importing test support of another folder', 'ui/frame/App.tsx', "import { startServer } from '../../sync/testing';", /production code may not import test support/],
    ['a bench reaching into a testing folder', 'bench/sync-bench.ts', "import { startServer } from '../sync/testing/server-process';", /reaches into sync\/testing/],
    ['another program reaching into a testing folder', '../cli/bench/open-get.ts', "import { startServer } from '../../web/sync/testing/server-process';", /reaches into sync\/testing/],
  ])('%s', (_name, path, text, message) => {
    const { violations } = checkArrows([{ path, text }]);
    expect(violations).toHaveLength(1);
    expect(violations[0]).toMatch(message);
  });

  test('a cycle between folders, named along its path', () => {
    const report = checkArrows([
      { path: 'engine/session.ts', text: "import { syncCycle } from '../sync';" },
      { path: 'sync/cycle.ts', text: "import { encryptVault } from '../engine';" },
    ]);
    expect(report.cycles).toEqual([['engine', 'sync', 'engine']]);
  });
});

test('legal imports pass: downward through an index, within a folder, React in ui, the platform crypto and test support in tests', () => {
  const report = checkArrows([
    { path: 'ui/vault/VaultProvider.tsx', text: "import { useState } from 'react';\nimport { VaultSession } from '../../engine';" },
    { path: 'ui/frame/App.tsx', text: "import { productSync } from '../../sync/index';\nimport { useVault } from '../vault/VaultProvider';" },
    { path: 'extension/background/make-host.ts', text: "import { productSync } from '../../sync';\nimport { VaultSession } from '../../engine';\nimport { RegexJudge } from '../matching/regex-judge';" },
    { path: 'sync/cycle.ts', text: "import { encryptVault } from '../engine/index.ts';\nimport { mergeVaults } from './merge';" },
    { path: 'crypto/random.ts', text: "import { hmac } from '@noble/hashes/hmac.js';\ncrypto.getRandomValues(out);" },
    { path: 'engine/vault.test.ts', text: "import { hkdfSync } from 'node:crypto';\ncrypto.subtle.digest('SHA-256', x);" },
    { path: 'sync/cycle.test.ts', text: "import { startLyingProxy } from './testing/lying-proxy';" },
    { path: 'ui/frame/App.test.tsx', text: "import { startServer } from '../../sync/testing';" },
    { path: 'e2e/global-setup.ts', text: "import { startServer } from '../sync/testing/index';" },
    { path: '../cli/bench/open-get.ts', text: "import { startServer } from '../../web/sync/testing';" },
  ]);
  expect(report).toEqual({ violations: [], cycles: [] });
});
