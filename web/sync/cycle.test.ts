import { describe, expect, it } from 'vitest';
import { createVault, decryptMerged, encryptItem, encryptVault, makeTombstone } from '../engine';
import type { VaultItem } from '../items';
import { openMerged } from './cycle';
import { mergeVaults } from './merge';

const item = (id: string, name: string, updatedAt: number, extra: Record<string, unknown> = {}): VaultItem => ({
  id,
  name,
  createdAt: 1,
  updatedAt,
  type: 'login',
  ...extra,
});

describe('openMerged', () => {
  it('gives what decryptMerged gives, reusing the items this cycle encrypted', async () => {
    const { unlocked } = await createVault('a@b.c', 'pw', {
      kdf: { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
    });
    const key = unlocked.vaultKey;
    const gone = item('gone', 'deleted here', 5);
    const held = {
      ...unlocked,
      // an undefined member vanishes through JSON, as it does through encryption
      items: [item('a', 'local a', 10), item('b', 'local b', 3), item('c', 'only local', 4, { notes: undefined })],
      deletedRecords: [await makeTombstone(key, gone, 6)],
    };
    const local = await encryptVault(held);
    const remote = {
      header: { ...held.header, createdAt: 999 },
      records: [
        await encryptItem(key, item('b', 'remote b (newer)', 8, { username: 'r' })),
        await encryptItem(key, item('r', 'only remote', 2)),
        await makeTombstone(key, item('a', '', 1), 11),
        await encryptItem(key, item('gone', 'older remote edit', 4)),
      ],
      folders: [],
    };
    const merged = mergeVaults(local, remote);
    const fast = await openMerged(held, local, merged);
    const full = await decryptMerged(held, merged);
    expect(fast).toStrictEqual(full);
    expect(fast.items.map((i) => i.name)).toEqual(['remote b (newer)', 'only remote', 'only local']);
    expect(fast.deletedRecords.map((r) => r.id)).toEqual(['a', 'gone']);
    expect(fast.header).toBe(held.header);
    // the items held before are not shared with the new vault
    expect(fast.items[2]).not.toBe(held.items[2]);
  });

  it('fails like decryptMerged on a record that does not decrypt', async () => {
    const { unlocked } = await createVault('a@b.c', 'pw', {
      kdf: { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
    });
    const held = { ...unlocked, items: [item('a', 'a', 1)] };
    const local = await encryptVault(held);
    const bad = { ...(await encryptItem(unlocked.vaultKey, item('x', 'x', 5))), cipher: { iv: 'AAAAAAAAAAAAAAAA', ct: 'AAAAAAAAAAAAAAAAAAAAAA', v: 1 } };
    const merged = mergeVaults(local, { ...local, records: [bad] });
    await expect(openMerged(held, local, merged)).rejects.toThrow(/could not be decrypted/);
  });
});
