// The shared vault-format cases, read as the window reads documents: what a sync server sends
// (checked before anything is derived, merged or stored) and what its own store holds (unlocked
// with the password, ids mended). The server's and the command line's suites read the same file.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import {
  base64urlDecode, checkKdfCosts, DecryptionError, DocumentError, isValidItemId, KdfError, RecordCache, repairItemIds,
  unlockVault, WrongPassword, type EncryptedVault,
} from '../engine';
import { requireKdfFloor, WeakKdfError } from './server-guards';
import { checkPulledDocument, ServerForgeryError, verifyPulledRecords } from './verify';

interface Case {
  group: string;
  name: string;
  expect: { server: string; pulled: string; stored: string };
  items?: number;
  document: EncryptedVault;
}
const file = JSON.parse(readFileSync(new URL('../../vault-format/cases/documents.json', import.meta.url), 'utf8')) as {
  password: string;
  vaultKey: string;
  cases: Case[];
};

// The reasons of the case file, as the window words them.
const pulledReasons: Record<string, (e: unknown) => boolean> = {
  id: (e) => e instanceof ServerForgeryError && /id that is not 1 to 64 base64url/.test(e.message),
  'duplicate-id': (e) => e instanceof ServerForgeryError && /two records for item/.test(e.message),
  'kdf-floor': (e) => e instanceof WeakKdfError,
  'kdf-ceiling': (e) => e instanceof KdfError && /more than 1 GiB|more key-derivation work/.test(e.message),
  shape: (e) => e instanceof ServerForgeryError && /shape that is not a vault record|without a list of records/.test(e.message),
  depth: (e) => e instanceof ServerForgeryError && /nested deeper than/.test(e.message),
  sealed: (e) =>
    e instanceof ServerForgeryError && /did not seal|did not make|another item|type its contents|time (its contents|it was not)/.test(e.message),
};
const storedReasons: Record<string, (e: unknown) => boolean> = {
  // The narrower reason first.
  'kdf-ceiling': (e) => e instanceof KdfError && /more than 1 GiB|more key-derivation work/.test(e.message),
  kdf: (e) => e instanceof KdfError,
  password: (e) => e instanceof WrongPassword,
  decrypt: (e) => e instanceof DecryptionError,
  shape: (e) => e instanceof DocumentError,
};

async function outcome(run: () => Promise<unknown>, reasons: Record<string, (e: unknown) => boolean>): Promise<string> {
  try {
    return String(await run());
  } catch (e) {
    const reason = Object.keys(reasons).find((r) => reasons[r](e));
    return reason ? `refuse:${reason}` : `refuse:unexpected ${(e as Error).name}: ${(e as Error).message}`;
  }
}

const vaultKey = base64urlDecode(file.vaultKey);

// What a restore or a cycle does with a pulled document before it merges or stores anything.
async function readPulled(doc: EncryptedVault): Promise<string> {
  requireKdfFloor(doc.header?.kdf);
  checkKdfCosts(doc.header.kdf);
  checkPulledDocument(doc);
  await verifyPulledRecords({ vaultKey, records: new RecordCache() }, doc.records);
  return 'open';
}

async function readStored(doc: EncryptedVault, items: number | undefined): Promise<string> {
  const { unlocked } = await unlockVault(doc, file.password);
  const repaired = repairItemIds(unlocked);
  const held = repaired ?? unlocked;
  // Nothing the user saved is lost, and what is held can be pushed.
  if (items !== undefined) expect(held.items).toHaveLength(items);
  const ids = [...held.items.map((i) => i.id), ...held.deletedRecords.map((r) => r.id)];
  expect(ids.every(isValidItemId)).toBe(true);
  expect(new Set(ids).size).toBe(ids.length);
  return repaired ? 'repair' : 'open';
}

describe.each([...new Set(file.cases.map((c) => c.group))])('vault-format %s', (group) => {
  const cases = file.cases.filter((c) => c.group === group);
  test.each(cases.map((c) => [c.name, c] as const))('%s: pulled from a server', async (_name, c) => {
    expect(await outcome(() => readPulled(structuredClone(c.document)), pulledReasons)).toBe(c.expect.pulled);
  });
  test.each(cases.map((c) => [c.name, c] as const))('%s: unlocked from the store', async (_name, c) => {
    expect(await outcome(() => readStored(structuredClone(c.document), c.items), storedReasons)).toBe(c.expect.stored);
  });
});

test('the case file covers every group and outcome it names', () => {
  expect(new Set(file.cases.map((c) => c.group))).toEqual(new Set(['ids', 'headers', 'records', 'nesting']));
  const outcomes = new Set(file.cases.flatMap((c) => Object.values(c.expect)));
  for (const o of ['open', 'repair', 'refuse:id', 'refuse:duplicate-id', 'refuse:sealed', 'refuse:kdf-floor']) expect(outcomes).toContain(o);
});
