import { describe, expect, test } from 'vitest';
import { VaultStore, MemoryStorage, STORED_VAULT_DAMAGED, VAULT_KEY, SETTINGS_KEY, StoreError, type EncryptedVault } from './index';
import { FlakyStorage } from './testing/fakes';

const doc: EncryptedVault = {
  header: {
    version: 1, account: 'a@example.org',
    kdf: { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: 'AAAAAAAAAAAAAAAAAAAAAA' },
    wrappedVaultKey: { iv: 'AAAAAAAAAAAAAAAA', ct: 'AAAA', v: 1 }, createdAt: 5,
  },
  records: [{ id: 'i', type: 'login', cipher: { iv: 'AAAAAAAAAAAAAAAA', ct: 'AAAA', v: 1 }, updatedAt: 9, deleted: true }],
  folders: [],
};

describe('local store', () => {
  test('nothing stored: no vault, default settings as a fresh object each call', () => {
    const store = new VaultStore(new MemoryStorage());
    expect(store.hasStoredVault()).toBe(false);
    expect(store.loadVault()).toBeNull();
    const a = store.loadSettings();
    expect(a).toEqual({ syncUrl: __DEFAULT_SYNC_URL__, autoLockMinutes: 15 });
    a.autoLockMinutes = 1;
    expect(store.loadSettings().autoLockMinutes).toBe(15);
    expect(store.loadSettings()).not.toBe(store.loadSettings());
  });

  test.each([
    ['only autoLockMinutes', '{"autoLockMinutes":5}', { syncUrl: __DEFAULT_SYNC_URL__, autoLockMinutes: 5 }],
    ['an empty syncUrl stays empty', '{"syncUrl":"","autoLockMinutes":15}', { syncUrl: '', autoLockMinutes: 15 }],
    ['unknown keys are carried', '{"theme":"dark","syncUrl":"https://x"}', { syncUrl: 'https://x', autoLockMinutes: 15, theme: 'dark' }],
    ['"__proto__" is not carried into the prototype', '{"__proto__":{"polluted":1},"autoLockMinutes":2}', { syncUrl: __DEFAULT_SYNC_URL__, autoLockMinutes: 2 }],
    // damaged: the address this device synced with is unknown, never the build's default
    ['not JSON', '{"syncUrl": "ht', { syncUrl: '', autoLockMinutes: 15 }, true],
    ['JSON but not an object', '[1,2]', { syncUrl: '', autoLockMinutes: 15 }, true],
    ['JSON null', 'null', { syncUrl: '', autoLockMinutes: 15 }, true],
    ['an address that is not text', '{"syncUrl":7,"autoLockMinutes":3}', { syncUrl: '', autoLockMinutes: 3 }, true],
  ])('stored settings: %s', (_name, stored, expected, damaged = false) => {
    const storage = new MemoryStorage();
    storage.setItem(SETTINGS_KEY, stored);
    const settings = new VaultStore(storage).loadSettings();
    expect(settings).toEqual(expected);
    expect(new VaultStore(storage).settingsDamaged()).toBe(damaged);
    expect((settings as Record<string, unknown>).polluted).toBeUndefined();
    expect(storage.getItem(SETTINGS_KEY)).toBe(stored); // reading never rewrites
  });

  test('the stored text parses back into the document written, compact and in key order', async () => {
    const storage = new MemoryStorage();
    const store = new VaultStore(storage);
    await store.saveVault(doc);
    expect(storage.getItem(VAULT_KEY)).toBe(JSON.stringify(doc));
    expect(store.loadVault()).toEqual(doc);
    expect(store.hasStoredVault()).toBe(true);
    await store.removeVault();
    expect(store.hasStoredVault()).toBe(false);
  });

  test.each([
    ['not JSON', '{"header":'],
    ['JSON but not a vault', '{"hello":1}'],
    ['a vault without records', JSON.stringify({ header: doc.header })],
    ['a bare number', '42'],
  ])('a damaged stored vault (%s) is reported and left exactly as it is', (_name, text) => {
    const storage = new MemoryStorage();
    storage.setItem(VAULT_KEY, text);
    const store = new VaultStore(storage);
    expect(store.hasStoredVault()).toBe(true);
    expect(() => store.loadVault()).toThrow(STORED_VAULT_DAMAGED);
    expect(storage.getItem(VAULT_KEY)).toBe(text);
  });

  test('an empty stored text reads as no vault', () => {
    const storage = new MemoryStorage();
    storage.setItem(VAULT_KEY, '');
    expect(new VaultStore(storage).loadVault()).toBeNull();
  });

  test('a refused write fails with a plain message and keeps the previous values', async () => {
    const storage = new FlakyStorage();
    const store = new VaultStore(storage);
    await store.saveVault(doc);
    await store.saveSettings({ syncUrl: '', autoLockMinutes: 3 });
    const before = [storage.getItem(VAULT_KEY), storage.getItem(SETTINGS_KEY)];
    storage.failWrites = true;
    const err = await store.saveVault({ ...doc, records: [] }).catch((e: unknown) => e as Error);
    expect(err).toBeInstanceOf(StoreError);
    expect((err as Error).message).toBe("The vault could not be saved: this device's storage for the vault is full.");
    await expect(store.saveSettings({ syncUrl: 'x', autoLockMinutes: 1 })).rejects.toThrow(/settings could not be saved/);
    expect([storage.getItem(VAULT_KEY), storage.getItem(SETTINGS_KEY)]).toEqual(before);
  });

  test('a change of several values refused part way puts back what it had written', async () => {
    const storage = new MemoryStorage();
    const store = new VaultStore(storage);
    await store.saveVault(doc);
    const set = storage.setItem.bind(storage);
    storage.setItem = (k, v) => {
      if (k === SETTINGS_KEY) throw Object.assign(new Error('full'), { name: 'QuotaExceededError' });
      set(k, v);
    };
    await expect(store.commit({ vault: { ...doc, records: [] }, values: { [SETTINGS_KEY]: '{}' } })).rejects.toThrow(/settings could not be saved/);
    expect(storage.getItem(VAULT_KEY)).toBe(JSON.stringify(doc));
  });
});
