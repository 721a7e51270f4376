import { afterEach, describe, expect, test } from 'vitest';
import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import fc from 'fast-check';
import {
  RecordBackend, STORE_UNAVAILABLE, WEB_STORAGE_KEYS, type MoveStep,
} from './record-store';
import { placeRecords } from './record-order';
import { MemoryStorage, SETTINGS_KEY, STORED_VAULT_DAMAGED, VAULT_KEY, VaultStore } from './store';
import { SEEN_VERSION_KEY } from './sync-memory';
import { vaultText } from './vault-text';
import type { EncryptedVault, VaultRecord } from './types';

const header = {
  version: 1, account: 'a@example.org',
  kdf: { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: 'AAAAAAAAAAAAAAAAAAAAAA' },
  wrappedVaultKey: { iv: 'AAAAAAAAAAAAAAAA', ct: 'AAAA', v: 1 }, createdAt: 5,
};
const rec = (id: string, ct = 'AAAA', updatedAt = 9): VaultRecord => ({ id, type: 'login', cipher: { iv: `${id}AAAAAAAAAAAAAAA`.slice(0, 16), ct, v: 1 }, updatedAt });
const docOf = (ids: string[]): EncryptedVault => ({ header, records: ids.map((id) => rec(id)), folders: [] });

// Counts what each transaction writes to the database.
const put = IDBObjectStore.prototype.put;
const del = IDBObjectStore.prototype.delete;
let writes: string[] = [];
let refuse = false;
IDBObjectStore.prototype.put = function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
  if (refuse) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  writes.push(`put ${this.name} ${String(key)}`);
  return put.call(this, value, key);
} as typeof put;
IDBObjectStore.prototype.delete = function (this: IDBObjectStore, key: IDBValidKey | IDBKeyRange) {
  writes.push(`delete ${this.name} ${String(key)}`);
  return del.call(this, key);
} as typeof del;
afterEach(() => {
  writes = [];
  refuse = false;
});

const open = (indexedDB: IDBFactory, legacy: MemoryStorage | null = null, onMoveStep?: (s: MoveStep) => void) =>
  RecordBackend.open({ indexedDB, legacy, quotaBytes: 1e9, onMoveStep });

describe('the record store', () => {
  test('a saved vault, settings and values come back after a restart, records in their order', async () => {
    const db = new IDBFactory();
    const store = new VaultStore(await open(db));
    const doc = docOf(['c', 'a', 'b']);
    await store.saveVault(doc, { [SEEN_VERSION_KEY]: '{"v":1}' });
    await store.saveSettings({ syncUrl: '', autoLockMinutes: 3 });
    const again = new VaultStore(await open(db));
    expect(vaultText(again.loadVault()!)).toBe(vaultText(doc));
    expect(again.loadSettings()).toEqual({ syncUrl: '', autoLockMinutes: 3 });
    expect(again.value(SEEN_VERSION_KEY)).toBe('{"v":1}');
    await again.removeVault();
    const third = new VaultStore(await open(db));
    expect(third.hasStoredVault()).toBe(false);
    expect(third.loadSettings().autoLockMinutes).toBe(3); // the settings stay
  });

  test.each([
    ['one record edited', ['a', 'b', 'c', 'd'], (d: EncryptedVault) => ({ ...d, records: d.records.map((r) => (r.id === 'b' ? rec('b', 'BBBB', 10) : r)) }), ['put records b']],
    ['a new record first', ['a', 'b', 'c'], (d: EncryptedVault) => ({ ...d, records: [rec('n'), ...d.records] }), ['put records n']],
    ['a record removed', ['a', 'b', 'c'], (d: EncryptedVault) => ({ ...d, records: d.records.filter((r) => r.id !== 'b') }), ['delete records b']],
    // a merge lists the server's records first: the item made here moves from first to last
    ['the first record moved last', ['n', 'a', 'b', 'c'], (d: EncryptedVault) => ({ ...d, records: [...d.records.slice(1), d.records[0]] }), ['put records n']],
    ['only the header changed', ['a', 'b'], (d: EncryptedVault) => ({ ...d, header: { ...d.header, createdAt: 6 } }), ['put meta document']],
    ['nothing changed, as other objects', ['a', 'b'], (d: EncryptedVault) => JSON.parse(JSON.stringify(d)) as EncryptedVault, []],
  ])('a save writes only what changed: %s', async (_name, ids, change, expected) => {
    const db = new IDBFactory();
    const store = new VaultStore(await open(db));
    const doc = docOf(ids);
    await store.saveVault(doc);
    writes = [];
    const next = change(doc);
    await store.saveVault(next);
    expect(writes).toEqual(expected);
    const reopened = new VaultStore(await open(db));
    expect(vaultText(reopened.loadVault()!)).toBe(vaultText(next));
    // the usage kept up save by save is the one counted afresh
    expect(store.usageBytes()).toBe(reopened.usageBytes());
  });

  test('a write the database refuses fails as full and leaves the stored vault and what reads give', async () => {
    const db = new IDBFactory();
    const store = new VaultStore(await open(db));
    const doc = docOf(['a', 'b']);
    await store.saveVault(doc);
    refuse = true;
    await expect(store.saveVault(docOf(['a', 'b', 'c']))).rejects.toThrow("The vault could not be saved: this device's storage for the vault is full.");
    refuse = false;
    expect(vaultText(store.loadVault()!)).toBe(vaultText(doc));
    expect(vaultText(new VaultStore(await open(db)).loadVault()!)).toBe(vaultText(doc));
    // the next save still knows what is stored and writes the whole difference
    await store.saveVault(docOf(['a', 'b', 'c']));
    expect(new VaultStore(await open(db)).loadVault()!.records.map((r) => r.id)).toEqual(['a', 'b', 'c']);
  });

  test('two records of one id (a damaged document) are both kept', async () => {
    const db = new IDBFactory();
    const store = new VaultStore(await open(db));
    const doc: EncryptedVault = { header, records: [rec('a'), rec('a', 'BBBB')], folders: [] };
    await store.saveVault(doc);
    expect(vaultText(new VaultStore(await open(db)).loadVault()!)).toBe(vaultText(doc));
  });

  test('a store that cannot be opened says so', async () => {
    const broken = { open: () => { throw new DOMException('no', 'InvalidStateError'); } } as unknown as IDBFactory;
    await expect(RecordBackend.open({ indexedDB: broken })).rejects.toThrow(STORE_UNAVAILABLE);
  });
});

describe('the move from Web Storage', () => {
  const legacyWith = (doc: string) => {
    const legacy = new MemoryStorage();
    legacy.setItem(VAULT_KEY, doc);
    legacy.setItem(SETTINGS_KEY, '{"syncUrl":"https://s.example","autoLockMinutes":4}');
    legacy.setItem(SEEN_VERSION_KEY, '{"syncUrl":"https://s.example","account":"a@example.org","version":12}');
    legacy.setItem('someone-else', 'kept');
    return legacy;
  };

  test('moves the vault and its values, then removes them from Web Storage only', async () => {
    const doc = docOf(['x', 'y']);
    const legacy = legacyWith(vaultText(doc));
    const store = new VaultStore(await open(new IDBFactory(), legacy));
    expect(vaultText(store.loadVault()!)).toBe(vaultText(doc));
    expect(store.loadSettings().autoLockMinutes).toBe(4);
    expect(store.value(SEEN_VERSION_KEY)).toContain('"version":12');
    for (const k of WEB_STORAGE_KEYS) expect(legacy.getItem(k)).toBeNull();
    expect(legacy.getItem('someone-else')).toBe('kept');
  });

  test.each(['writing', 'committed', 'read-back', 'removed-document'] as const)(
    'a start that dies at %s moves again at the next, nothing lost or doubled',
    async (step) => {
      const db = new IDBFactory();
      const doc = docOf(['x', 'y', 'z']);
      const legacy = legacyWith(vaultText(doc));
      // Thrown while the move's transaction is open, the death aborts it; later, it stops the start.
      await expect(open(db, legacy, (at) => {
        if (at === step) throw new Error('the program died here');
      })).rejects.toThrow(step === 'writing' ? 'The vault could not be saved' : 'the program died here');
      const store = new VaultStore(await open(db, legacy));
      expect(vaultText(store.loadVault()!)).toBe(vaultText(doc));
      expect(store.loadSettings().autoLockMinutes).toBe(4);
      for (const k of WEB_STORAGE_KEYS) expect(legacy.getItem(k)).toBeNull();
      // a third start finds nothing more to move, and the records once each
      const third = new VaultStore(await open(db, legacy));
      expect(third.loadVault()!.records.map((r) => r.id)).toEqual(['x', 'y', 'z']);
    },
  );

  test('a document that cannot be read is moved as it is, still reported damaged, and erasing removes it', async () => {
    const db = new IDBFactory();
    const legacy = legacyWith('{"header":');
    const store = new VaultStore(await open(db, legacy));
    expect(store.hasStoredVault()).toBe(true);
    expect(() => store.loadVault()).toThrow(STORED_VAULT_DAMAGED);
    expect(legacy.getItem(VAULT_KEY)).toBeNull();
    await store.removeVault();
    expect(new VaultStore(await open(db)).hasStoredVault()).toBe(false);
  });

  test('a vault already in the record store is never replaced by another left in Web Storage', async () => {
    const db = new IDBFactory();
    const mine = docOf(['new']);
    await new VaultStore(await open(db)).saveVault(mine);
    const legacy = legacyWith(vaultText(docOf(['old'])));
    const store = new VaultStore(await open(db, legacy));
    expect(vaultText(store.loadVault()!)).toBe(vaultText(mine));
    expect(legacy.getItem(VAULT_KEY)).toBe(vaultText(docOf(['old']))); // left where it is, not lost
  });
});

describe('the stored order', () => {
  test('sorting by the numbers gives the new order, and records already in order keep theirs', () => {
    const order = fc.uniqueArray(fc.integer({ min: 0, max: 40 }), { maxLength: 30 }).map((a) => a.map(String));
    fc.assert(
      fc.property(order, order, (before, after) => {
        const held = placeRecords(before, () => undefined);
        const next = placeRecords(after, (k) => held.get(k));
        const sorted = [...after].sort((a, b) => next.get(a)! - next.get(b)!);
        expect(sorted).toEqual(after);
        // a record whose neighbours on both sides kept their places keeps its own
        const kept = after.filter((k) => held.has(k) && held.get(k) === next.get(k)).length;
        const common = after.filter((k) => held.has(k));
        const inOrder = common.every((k, i) => i === 0 || held.get(common[i - 1])! < held.get(k)!);
        if (inOrder) expect(kept).toBe(common.length);
      }),
    );
  });
});

describe('opening the database', () => {
  test('a database of that name made without the stores gets them, and keeps working after', async () => {
    const db = new IDBFactory();
    await new Promise<void>((resolve) => {
      const r = db.open('qorv-vault');
      r.onsuccess = () => {
        r.result.close();
        resolve();
      };
    });
    const store = new VaultStore(await open(db));
    await store.saveVault(docOf(['a']));
    expect(new VaultStore(await open(db)).loadVault()!.records.map((r) => r.id)).toEqual(['a']);
  });
});
