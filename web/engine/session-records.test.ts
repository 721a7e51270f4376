// The session over the record store: what the window's page uses.
import { afterEach, describe, expect, test } from 'vitest';
import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { RecordBackend, VaultSession, newKdfParams, STORE_UNAVAILABLE, UnavailableBackend, MemoryStorage, VAULT_KEY, SETTINGS_KEY } from './index';
import { FakeClock, ManualSync } from './testing/fakes';
import { PENDING_PROOF_KEY } from './sync-memory';
import type { VaultItem } from '../items';

const cheapKdf = () => ({ ...newKdfParams(), t: 1, m: 64, p: 1 });
const item = (name: string): VaultItem => ({ id: `id-${name}`, name, createdAt: 1, updatedAt: 1, type: 'login', uris: [] });

const put = IDBObjectStore.prototype.put;
let refuse = false;
IDBObjectStore.prototype.put = function (this: IDBObjectStore, value: unknown, key?: IDBValidKey) {
  if (refuse) throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
  return put.call(this, value, key);
} as typeof put;
afterEach(() => {
  refuse = false;
});

async function start(db: IDBFactory, legacy: MemoryStorage | null = null) {
  const storage = await RecordBackend.open({ indexedDB: db, legacy, quotaBytes: 1e9 });
  return new VaultSession({ storage, sync: new ManualSync(), clock: new FakeClock(), activity: null, kdfParams: cheapKdf });
}

describe('the session on the record store', () => {
  test('a vault made, changed and re-keyed is there, as it was, at the next start', async () => {
    const db = new IDBFactory();
    const first = await start(db);
    await first.updateSettings({ syncUrl: '', autoLockMinutes: 4 });
    await first.create('me@example.org', 'pw');
    await first.upsertItem(item('a'));
    await first.upsertItem(item('b'));
    await first.deleteForever('id-a');
    await first.changePassword('pw2');

    const next = await start(db);
    expect(next.getState()).toMatchObject({ status: 'locked', settings: { autoLockMinutes: 4 } });
    await expect(next.unlock('pw')).rejects.toThrow('Incorrect master password');
    await next.unlock('pw2');
    expect(next.getState().items.map((i) => i.name)).toEqual(['b']);
  });

  test('an edit the store refuses is taken back and reported, and the store keeps what it had', async () => {
    const db = new IDBFactory();
    const s = await start(db);
    await s.create('me@example.org', 'pw');
    await s.upsertItem(item('kept'));
    refuse = true;
    await expect(s.upsertItem(item('refused'))).rejects.toThrow("this device's storage for the vault is full");
    expect(s.getState().items.map((i) => i.name)).toEqual(['kept']);
    refuse = false;
    const next = await start(db);
    await next.unlock('pw');
    expect(next.getState().items.map((i) => i.name)).toEqual(['kept']);
  });

  test('a change of master password the store refuses leaves neither the new header nor its pending proof', async () => {
    const db = new IDBFactory();
    const s = await start(db);
    await s.updateSettings({ syncUrl: '', autoLockMinutes: 15 });
    await s.create('me@example.org', 'pw');
    refuse = true;
    await expect(s.changePassword('pw2')).rejects.toThrow(/could not be saved/);
    refuse = false;
    const backend = await RecordBackend.open({ indexedDB: db, quotaBytes: 1e9 });
    expect(backend.value(PENDING_PROOF_KEY)).toBeNull();
    const next = new VaultSession({ storage: backend, sync: new ManualSync(), clock: new FakeClock(), activity: null });
    await next.unlock('pw');
  });

  test('a vault left in Web Storage by the earlier version opens after the move, with its settings', async () => {
    const legacy = new MemoryStorage();
    const old = new VaultSession({ storage: legacy, sync: new ManualSync(), clock: new FakeClock(), activity: null, kdfParams: cheapKdf });
    await old.updateSettings({ syncUrl: '', autoLockMinutes: 9 });
    await old.create('me@example.org', 'pw');
    await old.upsertItem(item('from before'));
    const s = await start(new IDBFactory(), legacy);
    expect(legacy.getItem(VAULT_KEY)).toBeNull();
    expect(legacy.getItem(SETTINGS_KEY)).toBeNull();
    expect(s.getState().settings.autoLockMinutes).toBe(9);
    await s.unlock('pw');
    expect(s.getState().items.map((i) => i.name)).toEqual(['from before']);
  });

  test('without a store the screens are told why, and creating a vault fails with that reason', async () => {
    const s = new VaultSession({ storage: new UnavailableBackend(STORE_UNAVAILABLE), storeProblem: STORE_UNAVAILABLE, sync: new ManualSync(), activity: null, kdfParams: cheapKdf });
    expect(s.getState()).toMatchObject({ status: 'empty', storeProblem: STORE_UNAVAILABLE });
    await expect(s.create('me@example.org', 'pw')).rejects.toThrow(STORE_UNAVAILABLE);
    expect(s.getState().account).toBeNull();
  });
});
