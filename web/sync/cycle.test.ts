import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  createVault, encryptItem, encryptVault, KnownRecords, makeTombstone, type VaultRecord,
} from '../engine';
import type { VaultItem } from '../items';
import { ServerForgeryError, verifyPulledRecords } from './verify';

const item = (id: string, name: string, updatedAt: number, extra: Record<string, unknown> = {}): VaultItem => ({
  id,
  name,
  createdAt: 1,
  updatedAt,
  type: 'login',
  ...extra,
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('checking what the server sends', () => {
  it('opens only records this device has not sealed or checked, and keeps a checked one as received', async () => {
    const { unlocked } = await createVault('a@b.c', 'pw', {
      kdf: { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
    });
    const key = unlocked.vaultKey;
    const otherDevice = new Uint8Array(key);
    const gone = await makeTombstone(key, item('g', '', 1), 3);
    const held = { ...unlocked, items: [item('a', 'a', 1), item('b', 'b', 2)], deletedRecords: [gone] };
    const local = await encryptVault(held);
    const theirs = await encryptItem(otherDevice, item('c', 'from elsewhere', 5));
    const wire = <T,>(v: T): T => JSON.parse(JSON.stringify(v)) as T;
    const pulled: VaultRecord[] = wire([...local.records, theirs]);

    const decrypt = vi.spyOn(crypto.subtle, 'decrypt');
    const opened = await verifyPulledRecords(held, pulled, new Map(), new KnownRecords(held));
    expect(decrypt).toHaveBeenCalledTimes(1);
    expect(opened.get(pulled[0])).toBe(held.items[0]);
    expect(opened.get(pulled[2])).toBeNull();
    expect(opened.get(pulled[3])?.name).toBe('from elsewhere');

    // Next cycle: the checked item is held, and its record comes back again unopened.
    const next = { ...held, items: [...held.items, opened.get(pulled[3])!] };
    decrypt.mockClear();
    await verifyPulledRecords(next, wire(pulled), new Map(), new KnownRecords(next));
    expect(decrypt).not.toHaveBeenCalled();
    // and the next save writes it as received
    expect((await encryptVault(next)).records[2]).toBe(pulled[3]);
  });

  it('a record of an item edited here since the last sync comes back unopened', async () => {
    const { unlocked } = await createVault('a@b.c', 'pw', {
      kdf: { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
    });
    const held = { ...unlocked, items: [item('a', 'a', 1), item('b', 'b', 2)] };
    const synced = await encryptVault(held);
    unlocked.records.rememberSynced(synced.records);
    const edited = { ...held, items: [{ ...held.items[0], name: 'a2', updatedAt: 3 }, held.items[1]] };
    const decrypt = vi.spyOn(crypto.subtle, 'decrypt');
    const pulled = JSON.parse(JSON.stringify(synced.records)) as VaultRecord[];
    const opened = await verifyPulledRecords(edited, pulled, new Map(), new KnownRecords(edited));
    expect(decrypt).not.toHaveBeenCalled();
    expect(opened.get(pulled[0])).toBe(held.items[0]);
  });

  it('opens and refuses a record that differs from a held one in a clear field', async () => {
    const { unlocked } = await createVault('a@b.c', 'pw', {
      kdf: { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
    });
    const held = { ...unlocked, items: [item('a', 'a', 1)] };
    const [record] = (await encryptVault(held)).records;
    const replayed = { ...record, updatedAt: 99 };
    await expect(verifyPulledRecords(held, [replayed], new Map(), new KnownRecords(held))).rejects.toThrow(ServerForgeryError);
  });
});
