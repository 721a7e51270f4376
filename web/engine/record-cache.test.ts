import { afterEach, describe, expect, test, vi } from 'vitest';
import {
  createVault, encryptItem, encryptVault, unlockVault, newKdfParams, vaultText, KnownRecords, RecordCache,
  type EncryptedVault, type UnlockedVault, type VaultRecord,
} from './index';
import type { VaultItem } from '../items';

const cheapKdf = () => ({ ...newKdfParams(), t: 1, m: 64, p: 1 });
const item = (id: string, name: string, updatedAt = 10): VaultItem => ({ id, type: 'login', name, createdAt: 1, updatedAt, uris: [] });
const wire = <T,>(v: T): T => JSON.parse(JSON.stringify(v)) as T;

async function vaultOf(names: string[]): Promise<UnlockedVault> {
  const { unlocked } = await createVault('me@example.org', 'pw', { kdf: cheapKdf() });
  return { ...unlocked, items: names.map((n) => item(`id-${n}`, n)) };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('records kept with the items they seal', () => {
  test('a save seals only new and replaced items; the others keep their records', async () => {
    const v1 = await vaultOf(['a', 'b', 'c']);
    const d1 = await encryptVault(v1);
    const v2 = { ...v1, items: [item('id-new', 'new'), v1.items[0], { ...v1.items[1], name: 'b2', updatedAt: 11 }, v1.items[2]] };
    const encrypt = vi.spyOn(crypto.subtle, 'encrypt');
    const d2 = await encryptVault(v2);
    expect(encrypt).toHaveBeenCalledTimes(2);
    expect(d2.records[1]).toBe(d1.records[0]);
    expect(d2.records[3]).toBe(d1.records[2]);
    expect(d2.records[2].cipher.iv).not.toBe(d1.records[1].cipher.iv);
    // The document opens to the held items, as a full re-encryption would.
    const opened = await unlockVault(wire(d2), 'pw');
    expect(opened.unlocked.items).toEqual(v2.items);
  });

  test('a record whose clear fields are not its item\'s is sealed again at the next save', async () => {
    const v = await vaultOf([]);
    const honest = await encryptItem(v.vaultKey, item('id-x', 'x', 10));
    const variants: Array<[string, VaultRecord]> = [
      ['older clear time', { ...honest, updatedAt: 5 }],
      ['other clear type', { ...honest, type: 'card' }],
      ['envelope version 2', { ...honest, cipher: { ...honest.cipher, v: 2 } }],
      ['keys in another order', { type: honest.type, id: honest.id, cipher: honest.cipher, updatedAt: honest.updatedAt }],
    ];
    for (const [label, record] of variants) {
      const doc: EncryptedVault = { header: v.header, records: [wire(record)], folders: [] };
      const opened = await unlockVault(doc, 'pw');
      const saved = await encryptVault(opened.unlocked);
      expect(saved.records[0], label).toEqual({ ...honest, cipher: expect.anything() });
      expect(saved.records[0].cipher.iv, label).not.toBe(honest.cipher.iv);
    }
  });

  test('a record from the server equal to a held one is recognised; any difference is opened', async () => {
    const held = await vaultOf(['a']);
    const [record] = (await encryptVault(held)).records;
    const known = new KnownRecords(held);
    expect(known.match(wire(record))).toBe(held.items[0]);
    const altered: Array<[string, unknown]> = [
      ['clear time', { ...record, updatedAt: record.updatedAt + 1 }],
      ['ciphertext', { ...record, cipher: { ...record.cipher, ct: `${record.cipher.ct[0] === 'A' ? 'B' : 'A'}${record.cipher.ct.slice(1)}` } }],
      ['an extra key', { ...record, deleted: false }],
      ['key order', { type: record.type, id: record.id, cipher: record.cipher, updatedAt: record.updatedAt }],
      ['envelope key order', { ...record, cipher: { ct: record.cipher.ct, iv: record.cipher.iv, v: 1 } }],
      ['a nested value', { ...record, cipher: { ...record.cipher, v: [1] } }],
      ['no envelope', { ...record, cipher: null }],
    ];
    for (const [label, r] of altered) expect(known.match(r as VaultRecord), label).toBeUndefined();
  });

  test('held items and their records cannot be changed in place', async () => {
    const v = await vaultOf(['a']);
    const doc = await encryptVault(v);
    expect(() => {
      (v.items[0] as Record<string, unknown>).name = 'changed';
    }).toThrow(TypeError);
    expect(() => {
      (v.items[0].uris as unknown[]).push('x');
    }).toThrow(TypeError);
    expect(() => {
      doc.records[0].cipher.iv = 'AAAAAAAAAAAAAAAA';
    }).toThrow(TypeError);
  });

  test('a vault with a fresh record cache seals every item afresh', async () => {
    const v = await vaultOf(['a', 'b']);
    const before = await encryptVault(v);
    const after = await encryptVault({ ...v, records: new RecordCache() });
    expect(after.records.map((r) => r.cipher.iv)).not.toContain(before.records[0].cipher.iv);
    expect(after.records.map((r) => r.cipher.iv)).not.toContain(before.records[1].cipher.iv);
  });

  test('a copy of the vault, or of its key bytes, keeps the records sealed before', async () => {
    const v = await vaultOf(['a', 'b']);
    const before = await encryptVault(v);
    for (const copy of [{ ...v }, { ...v, vaultKey: new Uint8Array(v.vaultKey) }]) {
      expect((await encryptVault(copy)).records).toEqual(before.records);
    }
  });
});

describe('vaultText', () => {
  test('is JSON.stringify of any document, whatever its shape', async () => {
    const v = await vaultOf(['a', 'b']);
    const doc = await encryptVault(v);
    const shapes: Array<[string, unknown]> = [
      ['written by the engine', doc],
      ['the same again (records remembered)', doc],
      ['as received, parsed', wire(doc)],
      ['keys in another order', { records: doc.records, header: doc.header, folders: [] }],
      ['an extra key', { ...doc, extra: 1 }],
      ['no folders', { header: doc.header, records: doc.records }],
      ['folders undefined', { header: doc.header, records: doc.records, folders: undefined }],
      ['odd records', { header: doc.header, records: [null, 3, 'x', [1], ...doc.records], folders: [{}] }],
    ];
    for (const [label, shape] of shapes) expect(vaultText(shape as EncryptedVault), label).toBe(JSON.stringify(shape));
  });
});
