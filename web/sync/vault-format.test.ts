// The shared vault-format cases, read as the window reads documents: what a sync server sends
// (checked before anything is derived, merged or stored) and what its own store holds (unlocked
// with the password, ids mended). The server's and the command line's suites read the same file.
import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import {
  base64urlDecode, checkKdfCosts, DecryptionError, DocumentError, documentFault, encryptVault, KdfError, RecordCache,
  repairStoredVault, unlockVault, WrongPassword, type EncryptedVault,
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
  account: string;
  password: string;
  vaultKey: string;
  cases: Case[];
};

// The reasons of the case file, as the window words them. The document's clear rules are the
// server's, and a refusal by them names the rule.
const formatReason = (reason: string) => (e: unknown) => e instanceof ServerForgeryError && e.reason === reason;
const pulledReasons: Record<string, (e: unknown) => boolean> = {
  ...Object.fromEntries(['id', 'duplicate-id', 'shape', 'depth', 'members', 'kdf', 'kdf-ceiling', 'account'].map((r) => [r, formatReason(r)])),
  'kdf-floor': (e) => e instanceof WeakKdfError,
  sealed: (e) =>
    e instanceof ServerForgeryError && e.reason === undefined &&
    /did not seal|did not make|another item|type its contents|time (its contents|it was not)/.test(e.message),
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

// What a restore does with a pulled document before it derives, merges or stores anything (a
// cycle does the same but for the floor: it never adopts the server's header).
async function readPulled(doc: EncryptedVault): Promise<string> {
  checkPulledDocument(doc, file.account);
  requireKdfFloor(doc.header.kdf);
  checkKdfCosts(doc.header.kdf);
  await verifyPulledRecords({ vaultKey, records: new RecordCache() }, doc.records);
  return 'open';
}

async function readStored(doc: EncryptedVault, items: number | undefined): Promise<string> {
  const { unlocked } = await unlockVault(doc, file.password);
  const repaired = repairStoredVault(unlocked, 1);
  const held = repaired ?? unlocked;
  // Nothing the user saved is lost, and what is held is a document the server takes.
  if (items !== undefined) expect(held.items).toHaveLength(items);
  expect(documentFault(await encryptVault(held))).toBeNull();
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

// A device refuses from a server what the server refuses from a device, and more only where the
// server cannot know: it holds no vault key, and the floor is what a device asks of a server.
test('a pulled document is refused exactly when the server refuses it, but for sealed faults and the floor', () => {
  for (const c of file.cases) {
    const { server, pulled } = c.expect;
    const deviceOnly = pulled === 'refuse:sealed' || pulled === 'refuse:kdf-floor';
    expect(deviceOnly ? server : pulled, c.name).toBe(deviceOnly ? 'open' : server);
  }
});

test('the case file covers every group and outcome it names', () => {
  expect(new Set(file.cases.map((c) => c.group))).toEqual(new Set(['ids', 'headers', 'records', 'nesting']));
  const outcomes = new Set(file.cases.flatMap((c) => Object.values(c.expect)));
  for (const o of ['open', 'repair', 'refuse:id', 'refuse:duplicate-id', 'refuse:sealed', 'refuse:kdf-floor']) expect(outcomes).toContain(o);
});
