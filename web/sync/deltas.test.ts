import { describe, expect, it } from 'vitest';
import type { EncryptedVault, VaultHeader, VaultRecord } from '../engine';
import type { ChangesAnswer } from './api';
import { applyChanges, changesToPush } from './deltas';

const header = (salt: string) => ({ version: 1, account: 'a@example.com', kdf: { alg: 'argon2id', t: 2, m: 32768, p: 1, salt }, createdAt: 1 }) as unknown as VaultHeader;
const rec = (id: string, ct: string, updatedAt = 1): VaultRecord => ({ id, type: 'login', cipher: { iv: 'i', ct, v: 1 }, updatedAt });
const doc = (records: VaultRecord[], h = header('s1'), folders: unknown[] = []): EncryptedVault => ({ header: h, records, folders });
const changes = (c: Partial<ChangesAnswer>): ChangesAnswer => ({ version: 2, full: false, records: [], removed: [], ...c });

describe('applyChanges', () => {
  const base = doc([rec('a', '1'), rec('b', '1'), rec('c', '1')]);

  it('replaces changed records in place, adds new ones last and drops removed ids, as the server keeps them', () => {
    const out = applyChanges(base, changes({ records: [rec('new', '1'), rec('b', '2')], removed: ['c'] }));
    expect(out.records.map((r) => `${r.id}${r.cipher.ct}`)).toEqual(['a1', 'b2', 'new1']);
    expect(out.header).toBe(base.header);
    expect(out.folders).toBe(base.folders);
    expect(base.records).toHaveLength(3); // the base is left as it was
  });

  it('takes a changed header and folders, and the whole vault of a full answer whatever the base', () => {
    const h = header('s2');
    expect(applyChanges(base, changes({ header: h, folders: ['f'] }))).toEqual(doc(base.records, h, ['f']));
    const full = changes({ full: true, header: h, records: [rec('z', '9')] });
    expect(applyChanges(base, full)).toEqual(doc([rec('z', '9')], h));
    expect(applyChanges(null, full)).toEqual(doc([rec('z', '9')], h));
  });

  it('refuses changes that have nothing to apply to', () => {
    expect(() => applyChanges(null, changes({ records: [rec('a', '1')] }))).toThrow(/without the vault/);
  });
});

describe('changesToPush', () => {
  const server = doc([rec('a', '1'), rec('b', '1')]);

  it('is nothing when the server holds every merged record as it is, in whatever order', () => {
    expect(changesToPush(server, doc([rec('b', '1'), rec('a', '1')]))).toBeNull();
  });

  it('holds the merged header and folders and only the records the server lacks or holds otherwise', () => {
    const merged = doc([rec('a', '1'), rec('b', '2', 5), rec('c', '1')]);
    expect(changesToPush(server, merged)).toEqual(doc([rec('b', '2', 5), rec('c', '1')]));
  });

  it('pushes a header change on its own', () => {
    const h = header('s2');
    expect(changesToPush(server, doc(server.records, h))).toEqual(doc([], h));
  });
});
