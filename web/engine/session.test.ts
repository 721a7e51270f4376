import { describe, expect, test, vi } from 'vitest';
import {
  VaultSession, VaultStore, VAULT_CLOSED_DURING_CHANGE, VAULT_CLOSED_DURING_CHECK, SETTINGS_KEY, VAULT_KEY, NO_STORED_VAULT, STORED_VAULT_DAMAGED, StoreError,
  encryptVault, encryptItem, unlockVault, newKdfParams, createVault, documentFault, PERIODIC_SYNC_MS,
  type Settings, type UnlockedVault, type EncryptedVault, type SyncWatch, type WatchContext,
} from './index';
import { FakeClock, FakeWindow, FlakyStorage, ManualSync } from './testing/fakes';
import { PENDING_PROOF_KEY } from './sync-memory';
import { RETRY_MAX_MS } from './sync-schedule';
import type { VaultItem } from '../items';

const cheapKdf = () => ({ ...newKdfParams(), t: 1, m: 64, p: 1 });

interface Setup {
  settings?: Partial<Settings>;
  stored?: string;
}

function setup({ settings = { syncUrl: 'http://sync.test', autoLockMinutes: 15 }, stored }: Setup = {}) {
  const storage = new FlakyStorage();
  storage.setItem(SETTINGS_KEY, JSON.stringify(settings));
  if (stored !== undefined) storage.setItem(VAULT_KEY, stored);
  const clock = new FakeClock();
  const win = new FakeWindow();
  const sync = new ManualSync();
  const session = new VaultSession({
    storage, clock, activity: win, sync, formatTime: (ms) => `T+${ms - 1_700_000_000_000}`, kdfParams: cheapKdf,
  });
  return { storage, clock, win, sync, session, state: () => session.getState() };
}

async function unlocked(s: Setup = {}) {
  const t = setup(s);
  await t.session.create('me@example.org', 'pw');
  t.session.enterVault();
  return t;
}

function item(name: string, id = `id-${name}`): VaultItem {
  return { id, name, createdAt: 1, updatedAt: 1, type: 'login', uris: [] };
}

async function storedItems(t: ReturnType<typeof setup>): Promise<string[]> {
  const doc = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
  const opened = await unlockVault(doc, 'pw');
  return opened.unlocked.items.map((i) => i.name);
}

/** Completes every cycle that runs or follows, each with its own vault as the merged result. */
async function completeCycles(t: ReturnType<typeof setup>): Promise<void> {
  for (;;) {
    // Either a cycle waits for its answer, or none runs any more.
    const open = await vi.waitFor(() => {
      const call = t.sync.calls.find((c) => !c.settled);
      if (call || t.state().syncState !== 'syncing') return call ?? null;
      throw new Error('a cycle is still running');
    });
    if (!open) return;
    open.resolve({ merged: await encryptVault(open.ctx.vault) });
  }
}

/** The merged document a server would give back: our records plus the given remote items. */
async function mergedWith(vault: UnlockedVault, remote: VaultItem[]): Promise<EncryptedVault> {
  const local = await encryptVault(vault);
  const extra = await Promise.all(remote.map((i) => encryptItem(vault.vaultKey, i)));
  return { ...local, records: [...extra, ...local.records] };
}

describe('start, create, unlock', () => {
  test('start is "empty" without a stored vault and "locked" with one, settings from the store', () => {
    expect(setup().state()).toMatchObject({ status: 'empty', account: null, items: [], syncState: 'idle', syncMessage: '' });
    expect(setup({ stored: '{"x":1}' }).state().status).toBe('locked');
    expect(setup({ settings: { autoLockMinutes: 5 } }).state().settings).toEqual({ syncUrl: __DEFAULT_SYNC_URL__, autoLockMinutes: 5 });
  });

  test('unlock without a stored vault, or with a damaged one, fails plainly and leaves the value alone', async () => {
    await expect(setup().session.unlock('pw')).rejects.toThrow(NO_STORED_VAULT);
    const t = setup({ stored: '{"header": nope' });
    expect(t.state().status).toBe('locked');
    const err = await t.session.unlock('pw').catch((e) => e);
    expect(err).toBeInstanceOf(StoreError);
    expect(err.message).toBe(STORED_VAULT_DAMAGED);
    expect(err.name).not.toBe('WrongPassword');
    expect(t.storage.getItem(VAULT_KEY)).toBe('{"header": nope');
    expect(t.state().status).toBe('locked');
  });

  test('create stores the vault and holds it without changing the status or setting any timer', async () => {
    const t = setup();
    await t.session.create('me@example.org', 'pw');
    expect(t.state()).toMatchObject({ status: 'empty', account: 'me@example.org', items: [] });
    expect(t.clock.pending()).toEqual([]);
    expect(t.sync.calls).toHaveLength(0);
    expect(new VaultStore(t.storage).loadVault()!.header.account).toBe('me@example.org');
  });

  test('unlock holds the vault before enterVault: still "locked", no auto-lock, no cycle; wrong password holds nothing', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    t.session.lock();
    expect(t.state()).toMatchObject({ status: 'locked', account: null, items: [] });
    await expect(t.session.unlock('nope')).rejects.toMatchObject({ name: 'WrongPassword', message: 'Incorrect master password' });
    expect(t.state().account).toBeNull();
    const writes = t.storage.writes.length;
    await t.session.unlock('pw');
    expect(t.state()).toMatchObject({ status: 'locked', account: 'me@example.org' });
    expect(t.state().items.map((i) => i.name)).toEqual(['a']);
    expect(t.clock.pending()).toEqual([]);
    expect(t.win.count()).toBe(0);
    expect(t.storage.writes.length).toBe(writes);
    t.session.enterVault();
    expect(t.state().status).toBe('unlocked');
  });

  test('unlock mends ids the server would refuse, keeps every item and stores the mended vault once', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('kept'));
    t.session.lock();
    // A vault an older import filled: an id with a space, one repeated, a deletion of a bad id.
    const doc = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    const { unlocked: held } = await unlockVault(doc, 'pw');
    const bad = await encryptVault({
      ...held,
      items: [item('spaced', 'item 1'), item('twin', 'id-kept'), ...held.items],
      deletedRecords: [{ ...(await encryptItem(held.vaultKey, item('gone', 'not an id'))), deleted: true }],
    });
    t.storage.setItem(VAULT_KEY, JSON.stringify(bad));
    await t.session.unlock('pw');
    const items = t.state().items;
    expect(items.map((i) => i.name)).toEqual(['spaced', 'twin', 'kept']);
    expect(items[0].id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(new Set(items.map((i) => i.id)).size).toBe(3);
    // Of two items under one id, the first in the vault's order keeps it.
    expect(items[1].id).toBe('id-kept');
    await vi.waitFor(() => expect(JSON.parse(t.storage.getItem(VAULT_KEY)!).records).toHaveLength(3));
    const stored = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    expect(stored.records.map((r) => r.id)).toEqual(items.map((i) => i.id));
    // Nothing left to mend: the next unlock writes nothing.
    t.session.lock();
    const writes = t.storage.writes.length;
    await t.session.unlock('pw');
    expect(t.storage.writes.length).toBe(writes);
  });

  test('unlock mends a header and folders the server would refuse and stores them once', async () => {
    const t = await unlocked();
    await t.session.upsertItem({ ...item('kept'), createdAt: 5 });
    await t.session.upsertItem({ ...item('older'), createdAt: 3 });
    t.session.lock();
    // Written by another program: a version in text, no creation time, another algorithm's
    // name and folders nested past what the server stores.
    const doc = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    const { createdAt: _dropped, ...header } = doc.header;
    let deep: unknown = [];
    for (let i = 0; i < 40; i++) deep = [deep];
    const odd = { ...doc, header: { ...header, version: '1', kdf: { ...header.kdf, alg: 'argon2i' } }, folders: [deep] };
    t.storage.setItem(VAULT_KEY, JSON.stringify(odd));
    await t.session.unlock('pw');
    expect(t.state().items.map((i) => i.name).sort()).toEqual(['kept', 'older']);
    await vi.waitFor(() => expect(documentFault(JSON.parse(t.storage.getItem(VAULT_KEY)!))).toBeNull());
    const stored = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    expect(stored.header).toMatchObject({ version: 1, createdAt: 3, kdf: { alg: 'argon2id', salt: doc.header.kdf.salt } });
    expect(stored.folders).toEqual([]);
    t.session.lock();
    const writes = t.storage.writes.length;
    await t.session.unlock('pw');
    expect(t.storage.writes.length).toBe(writes);
  });

  test('reset erases the stored vault but keeps the settings and the sync message', async () => {
    const t = await unlocked();
    t.clock.advance(400);
    t.sync.last.fail('lasting', 'server down');
    await vi.waitFor(() => expect(t.state().syncState).toBe('error'));
    await t.session.reset();
    expect(t.state()).toMatchObject({ status: 'empty', account: null, syncState: 'error', syncMessage: 'server down' });
    expect(t.storage.getItem(VAULT_KEY)).toBeNull();
    expect(t.storage.getItem(SETTINGS_KEY)).not.toBeNull();
    expect(t.clock.pending()).toEqual([]);
  });
});

describe('item operations', () => {
  test('upsert stamps updatedAt, keeps the place of a held item and puts a new one first', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    t.clock.advance(10);
    await t.session.upsertItem(item('b'));
    t.clock.advance(10);
    await t.session.upsertItem({ ...item('a'), favorite: true });
    const items = t.state().items;
    expect(items.map((i) => i.name)).toEqual(['b', 'a']);
    expect(items[1]).toMatchObject({ favorite: true, updatedAt: t.clock.now() });
    expect(await storedItems(t)).toEqual(['b', 'a']);
  });

  test('import puts the given items first without comparing ids; an empty list changes nothing', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    t.clock.advance(5000);
    const writes = t.storage.writes.length;
    expect(await t.session.importItems([])).toBe(0);
    expect(t.storage.writes.length).toBe(writes);
    expect(t.clock.pending()).toEqual([900000 - 5000]); // only auto-lock; no sync set
    const imported = [{ ...item('x'), updatedAt: 42 }, item('a2', 'id-a')];
    expect(await t.session.importItems(imported)).toBe(2);
    expect(t.state().items.map((i) => [i.name, i.updatedAt])).toEqual([['x', 42], ['a2', 1], ['a', 1_700_000_000_400 - 400]]);
  });

  test('import gives a fresh id to an item whose id the server would refuse', async () => {
    const t = await unlocked();
    const given = [item('spaced', 'item 1'), item('long', 'x'.repeat(65)), item('plain', 'ab+c/d=='), item('fine', 'x'.repeat(64))];
    expect(await t.session.importItems(given)).toBe(4);
    const ids = t.state().items.map((i) => i.id);
    expect(ids.slice(0, 3).every((id) => /^[A-Za-z0-9_-]{22}$/.test(id))).toBe(true);
    expect(ids[3]).toBe('x'.repeat(64));
  });

  test('delete leaves a tombstone; deleting an unknown id still rewrites and schedules a sync', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    await t.session.upsertItem(item('b'));
    await t.session.deleteForever('id-a');
    expect(t.state().items.map((i) => i.name)).toEqual(['b']);
    const doc = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    expect(doc.records.map((r) => [r.id, r.deleted ?? false])).toEqual([['id-b', false], ['id-a', true]]);
    t.clock.advance(1500);
    await completeCycles(t);
    const cycles = t.sync.calls.length;
    const writes = t.storage.writes.length;
    await t.session.deleteForever('no-such-id');
    expect(t.storage.writes.length).toBe(writes + 1);
    expect(t.clock.pending()).toContain(1500);
    t.clock.advance(1500);
    expect(t.sync.calls.length).toBe(cycles + 1);
  });

  test('a refused write rejects the operation, takes the change back and schedules no sync', async () => {
    const t = await unlocked();
    t.clock.advance(400); // first cycle starts; finish it
    t.sync.last.resolve({ merged: await encryptVault(t.sync.last.ctx.vault) });
    await vi.waitFor(() => expect(t.state().syncState).toBe('ok'));
    const before = t.storage.getItem(VAULT_KEY);
    t.storage.failWrites = true;
    await expect(t.session.upsertItem(item('a'))).rejects.toThrow(/storage for the vault is full/);
    // nothing shows as saved that a lock would lose
    expect(t.state().items.map((i) => i.name)).toEqual([]);
    expect(t.storage.getItem(VAULT_KEY)).toBe(before);
    // only the periodic cycle and auto-lock: no debounced cycle for a change that was not saved
    expect(t.clock.pending()).toEqual([PERIODIC_SYNC_MS, 900000 - 400]);
    t.storage.failWrites = false;
    await t.session.upsertItem(item('b'));
    expect(await storedItems(t)).toEqual(['b']);
    // a refused deletion leaves the item where it was
    t.storage.failWrites = true;
    await expect(t.session.deleteForever(t.state().items[0].id)).rejects.toThrow(/storage for the vault is full/);
    expect(t.state().items.map((i) => i.name)).toEqual(['b']);
    t.storage.failWrites = false;
    t.session.lock();
    await t.session.unlock('pw');
    expect(t.state().items.map((i) => i.name)).toEqual(['b']);
  });

  test('changes still waiting when the vault is locked fail plainly and write nothing', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    const stored = t.storage.getItem(VAULT_KEY);
    const pending = [t.session.deleteForever('id-a'), t.session.upsertItem(item('b'))];
    t.session.lock();
    for (const p of pending) await expect(p).rejects.toThrow(VAULT_CLOSED_DURING_CHANGE);
    // Unlock waits for every write under way before it reads the store.
    await t.session.unlock('pw');
    expect(t.storage.getItem(VAULT_KEY)).toBe(stored);
    expect(t.state().items.map((i) => i.name)).toEqual(['a']);
    expect(t.clock.pending()).toEqual([]);
  });

  test('changes are persisted in the order they were made', async () => {
    const t = await unlocked({ settings: { syncUrl: '' } });
    const ops = [t.session.upsertItem(item('a')), t.session.upsertItem(item('b')), t.session.deleteForever('id-a'), t.session.upsertItem(item('c'))];
    await Promise.all(ops);
    const docs = t.storage.writes.filter(([k]) => k === VAULT_KEY).slice(1).map(([, v]) => JSON.parse(v) as EncryptedVault);
    expect(docs.map((d) => d.records.map((r) => (r.deleted ? `-${r.id}` : r.id)))).toEqual([
      ['id-a'], ['id-b', 'id-a'], ['id-b', '-id-a'], ['id-c', 'id-b', '-id-a'],
    ]);
    expect(await storedItems(t)).toEqual(['c', 'b']);
  });

  test('isMasterPassword knows the current password only, before and after a change, and false once locked', async () => {
    const t = await unlocked({ settings: { syncUrl: '' } });
    expect(await t.session.isMasterPassword('pw')).toBe(true);
    expect(await t.session.isMasterPassword('pw ')).toBe(false);
    expect(await t.session.isMasterPassword('')).toBe(false);
    await t.session.changePassword('new pw');
    expect(await t.session.isMasterPassword('new pw')).toBe(true);
    expect(await t.session.isMasterPassword('pw')).toBe(false);
    t.session.lock();
    expect(await t.session.isMasterPassword('new pw')).toBe(false);
  });

  test('changePassword re-keys the stored vault, starts a cycle at once, and keeps the old proof sealed until one confirms', async () => {
    const t = await unlocked();
    t.clock.advance(400);
    const oldProof = t.sync.last.ctx.proof.proof;
    expect(t.sync.last.ctx.proof.kind).toBe('settled');
    t.sync.last.resolve({ merged: await encryptVault(t.sync.last.ctx.vault) });
    await vi.waitFor(() => expect(t.state().syncState).toBe('ok'));

    const cyclesBefore = t.sync.calls.length;
    await t.session.changePassword('new pw');
    const doc = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    await expect(unlockVault(doc, 'pw')).rejects.toMatchObject({ name: 'WrongPassword' });
    const opened = await unlockVault(doc, 'new pw');
    // no debounce: the change is on its way to the server already
    await vi.waitFor(() => expect(t.sync.calls.length).toBe(cyclesBefore + 1));
    expect(t.sync.last.ctx.proof).toEqual({ kind: 'changing', proof: opened.authProof, previous: oldProof });
    // the old proof is stored, but never in the clear and never in the settings
    for (const value of t.storage.values.values()) expect(value).not.toContain(oldProof);
    expect(t.storage.getItem(PENDING_PROOF_KEY)).not.toBeNull();
    t.sync.last.fail('passing', 'offline');
    await vi.waitFor(() => expect(t.state().syncState).toBe('error'));

    // a lock, a settings save and an unlock with the new password on a restarted session keep it
    t.session.lock();
    t.session.updateSettings({ ...t.state().settings, autoLockMinutes: 5 });
    const restarted = new VaultSession({ storage: t.storage, clock: t.clock, sync: t.sync, kdfParams: cheapKdf });
    await restarted.unlock('new pw');
    const retried = restarted.syncNow();
    const retry = t.sync.last;
    expect(retry.ctx.proof).toEqual({ kind: 'changing', proof: opened.authProof, previous: oldProof });
    retry.resolve({ merged: await encryptVault(retry.ctx.vault) }, { kind: 'moved' });
    await retried;
    expect(restarted.getState().syncState).toBe('ok');
    expect(t.storage.getItem(PENDING_PROOF_KEY)).toBeNull();
    void restarted.syncNow();
    expect(t.sync.last.ctx.proof).toEqual({ kind: 'settled', proof: opened.authProof });
  });

  test('an edit or a deletion stamps after the version it replaces, whatever the clock says', async () => {
    const t = await unlocked({ settings: { syncUrl: '' } });
    const now = t.clock.now();
    // a version from a device whose clock runs an hour ahead
    const ahead = now + 3_600_000;
    await t.session.importItems([{ ...item('x'), updatedAt: 1 }]);
    const x = t.state().items[0];
    // what a cycle would hold after merging the other device's version
    (t.session as unknown as { vault: UnlockedVault }).vault.items[0] = { ...x, updatedAt: ahead };
    await t.session.upsertItem({ ...x, name: 'edited here' });
    expect(t.state().items[0].updatedAt).toBe(ahead + 1);
    // an item nobody has seen a later version of takes the clock's time
    await t.session.upsertItem(item('fresh'));
    expect(t.state().items.find((i) => i.name === 'fresh')!.updatedAt).toBe(now);
    await t.session.deleteForever(x.id);
    const doc = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    expect(doc.records.find((r) => r.deleted)!.updatedAt).toBe(ahead + 2);
  });

  test('an import gets fresh ids for ids held, deleted or repeated, and no time after the import', async () => {
    const t = await unlocked({ settings: { syncUrl: '' } });
    await t.session.upsertItem(item('held', 'same'));
    await t.session.upsertItem(item('to delete', 'gone'));
    await t.session.deleteForever('gone');
    const now = t.clock.now();
    const count = await t.session.importItems([
      { ...item('copy of held', 'same') },
      { ...item('copy of deleted', 'gone') },
      { ...item('twice', 'dup') },
      { ...item('twice again', 'dup'), createdAt: now + 99_999, updatedAt: now + 99_999 },
      { ...item('new', 'new-id') },
    ]);
    expect(count).toBe(5);
    const ids = t.state().items.map((i) => i.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.filter((id) => id === 'same')).toHaveLength(1);
    expect(ids).not.toContain('gone');
    expect(ids).toContain('dup');
    expect(ids).toContain('new-id');
    const late = t.state().items.find((i) => i.name === 'twice again')!;
    expect([late.createdAt, late.updatedAt]).toEqual([now, now]);
    // deleting the imported copy leaves the original
    const copy = t.state().items.find((i) => i.name === 'copy of held')!;
    await t.session.deleteForever(copy.id);
    expect(t.state().items.map((i) => i.name)).toContain('held');
  });

  test('a change taken back while a cycle runs does not hide the changes made after it from that cycle', async () => {
    const t = await unlocked();
    t.clock.advance(400); // the first cycle starts and waits for the server
    const cycle = t.sync.last;
    t.storage.failWrites = true;
    await expect(t.session.importItems([item('refused')])).rejects.toThrow(/storage for the vault is full/);
    await expect(t.session.upsertItem(item('refused too'))).rejects.toThrow(/storage for the vault is full/);
    t.storage.failWrites = false;
    await t.session.upsertItem(item('later'));
    cycle.resolve({ merged: await encryptVault(cycle.ctx.vault) });
    await vi.waitFor(() => expect(t.state().syncState).toBe('ok'));
    expect(t.state().items.map((i) => i.name)).toEqual(['later']);
    expect(await storedItems(t)).toEqual(['later']);
  });

  test('an import whose save fails shows the store message and leaves nothing behind to add again', async () => {
    const t = await unlocked({ settings: { syncUrl: '' } });
    await t.session.upsertItem(item('before'));
    const stored = t.storage.getItem(VAULT_KEY);
    t.storage.failWrites = true;
    await expect(t.session.importItems([item('a'), item('b')])).rejects.toThrow(/storage for the vault is full/);
    expect(t.state().items.map((i) => i.name)).toEqual(['before']);
    t.storage.failWrites = false;
    // the next write holds no trace of the failed import; importing again adds the items once
    await t.session.upsertItem(item('after'));
    expect(await storedItems(t)).toEqual(['after', 'before']);
    expect(stored).not.toBeNull();
    await t.session.importItems([item('a'), item('b')]);
    expect(t.state().items.map((i) => i.name).sort()).toEqual(['a', 'after', 'b', 'before']);
  });

  test('an edit made on top of an import whose save fails is stored without the import', async () => {
    const t = await unlocked({ settings: { syncUrl: '' } });
    await t.session.upsertItem(item('before'));
    // the import's write is refused; the edit's, made while the import's was under way, is not
    const setItem = t.storage.setItem.bind(t.storage);
    let refuse = 1;
    t.storage.setItem = (k, v) => {
      if (k === VAULT_KEY && refuse-- > 0) throw Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
      setItem(k, v);
    };
    const importing = t.session.importItems([item('a'), item('b')]);
    const editing = t.session.upsertItem(item('edited on top'));
    await expect(importing).rejects.toThrow(/full/);
    await editing;
    expect(t.state().items.map((i) => i.name).sort()).toEqual(['before', 'edited on top']);
    expect((await storedItems(t)).sort()).toEqual(['before', 'edited on top']);
  });
});

describe('sync scheduling', () => {
  test('the first cycle starts 400 ms after enterVault; lock before then cancels it', async () => {
    const t = await unlocked();
    t.clock.advance(399);
    expect(t.sync.calls).toHaveLength(0);
    t.clock.advance(1);
    expect(t.sync.calls).toHaveLength(1);
    expect(t.state()).toMatchObject({ syncState: 'syncing', syncMessage: 'Syncing\u2026' });

    const u = await unlocked();
    u.clock.advance(399);
    u.session.lock();
    u.clock.advance(10_000);
    expect(u.sync.calls).toHaveLength(0);
  });

  test('two edits 1 s apart give one cycle, 1.5 s after the second', async () => {
    const t = await unlocked();
    t.clock.advance(400);
    t.sync.last.resolve({ merged: await encryptVault(t.sync.last.ctx.vault) });
    await vi.waitFor(() => expect(t.state().syncState).toBe('ok'));
    await t.session.upsertItem(item('a'));
    t.clock.advance(1000);
    await t.session.upsertItem(item('b'));
    t.clock.advance(1499);
    expect(t.sync.calls).toHaveLength(1);
    t.clock.advance(1);
    expect(t.sync.calls).toHaveLength(2);
    expect(t.sync.last.ctx.vault.items.map((i) => i.name)).toEqual(['b', 'a']);
  });

  test('with a sync URL of blanks nothing is scheduled and syncNow does nothing', async () => {
    const t = await unlocked({ settings: { syncUrl: '   ', autoLockMinutes: 0 } });
    await t.session.upsertItem(item('a'));
    expect(t.clock.pending()).toEqual([]);
    await t.session.syncNow();
    expect(t.sync.calls).toHaveLength(0);
    expect(t.state()).toMatchObject({ syncState: 'idle', syncMessage: '' });
  });

  test('damaged settings leave the sync address unknown: nothing syncs until the user sets one', async () => {
    const storage = new FlakyStorage();
    storage.setItem(SETTINGS_KEY, '{"syncUrl": "https://elsewh');
    const clock = new FakeClock();
    const sync = new ManualSync();
    const session = new VaultSession({ storage, clock, activity: null, sync, kdfParams: cheapKdf });
    expect(session.getState()).toMatchObject({ syncAddressUnknown: true, settings: { syncUrl: '' } });
    await session.create('me@example.org', 'pw');
    session.enterVault();
    await session.upsertItem(item('a'));
    await session.syncNow();
    clock.advance(10 * 60_000);
    expect(sync.calls).toHaveLength(0);
    expect(storage.getItem(SETTINGS_KEY)).toBe('{"syncUrl": "https://elsewh');
    session.updateSettings({ ...session.getState().settings, syncUrl: 'https://mine.example' });
    expect(session.getState().syncAddressUnknown).toBe(false);
    void session.syncNow();
    expect(sync.calls.map((c) => c.ctx.syncUrl)).toEqual(['https://mine.example']);
  });

  test('a lock while the password set elsewhere is checked gives the prompt its own message, not the cycle\'s', async () => {
    const t = await unlocked();
    const checking = t.session.provideNewPassword('from elsewhere').catch((e: Error) => e);
    await vi.waitFor(() => expect(t.sync.calls).toHaveLength(1));
    t.session.lock();
    t.sync.last.reject(new DOMException('aborted', 'AbortError'));
    expect(await checking).toMatchObject({ message: VAULT_CLOSED_DURING_CHECK });
    await t.session.unlock('pw');
    const again = t.session.uploadVaultAgain().catch((e: Error) => e);
    await vi.waitFor(() => expect(t.sync.calls).toHaveLength(2));
    t.session.lock();
    t.sync.last.reject(new DOMException('aborted', 'AbortError'));
    expect(await again).toMatchObject({ message: VAULT_CLOSED_DURING_CHECK });
  });

  test('status values: ok with the local time, the failure text, or "Sync failed"; lock keeps the message', async () => {
    const t = await unlocked();
    t.clock.advance(400);
    t.clock.advance(250);
    t.sync.last.resolve({ merged: await encryptVault(t.sync.last.ctx.vault) });
    await vi.waitFor(() => expect(t.state().syncState).toBe('ok'));
    expect(t.state().syncMessage).toBe('Synced \u00b7 T+650');
    expect(t.sync.last.ctx).toMatchObject({ syncUrl: 'http://sync.test', account: 'me@example.org' });

    for (const [told, message] of [['push failed (500)', 'push failed (500)'], ['', 'Sync failed']] as const) {
      const done = t.session.syncNow();
      t.sync.last.fail('lasting', told);
      await done;
      expect(t.state()).toMatchObject({ syncState: 'error', syncMessage: message });
    }
    // a cycle that rejects for another reason than its signal is shown as it failed
    for (const [thrown, message] of [[new Error('push failed (500)'), 'push failed (500)'], [new Error(''), 'Sync failed'], [undefined, 'Sync failed']] as const) {
      const done = t.session.syncNow();
      t.sync.last.reject(thrown);
      await done;
      expect(t.state()).toMatchObject({ syncState: 'error', syncMessage: message });
    }
    t.session.lock();
    expect(t.state()).toMatchObject({ syncState: 'idle', syncMessage: 'Sync failed' });
  });

  test('one cycle at a time; requests made while one runs give exactly one more afterwards', async () => {
    const t = await unlocked();
    const first = t.session.syncNow();
    const second = t.session.syncNow();
    const third = t.session.syncNow();
    expect(t.sync.calls).toHaveLength(1);
    t.sync.calls[0].resolve({ merged: await encryptVault(t.sync.calls[0].ctx.vault) });
    await first;
    await vi.waitFor(() => expect(t.sync.calls).toHaveLength(2));
    t.sync.calls[1].resolve({ merged: await encryptVault(t.sync.calls[1].ctx.vault) });
    await Promise.all([second, third]);
    expect(t.sync.calls).toHaveLength(2);
    // Nothing more is queued: the next request starts at once.
    void t.session.syncNow();
    expect(t.sync.calls).toHaveLength(3);
  });

  test('an edit made while a cycle runs survives its completion, with the server\'s items', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('old'));
    await t.session.upsertItem(item('gone'));
    const done = t.session.syncNow();
    const running = t.sync.last;
    await t.session.upsertItem(item('new'));
    await t.session.upsertItem({ ...item('old'), name: 'old edited', id: 'id-old' });
    await t.session.deleteForever('id-gone');
    running.resolve({ merged: await mergedWith(running.ctx.vault, [item('remote')]) });
    await done;
    const names = t.state().items.map((i) => i.name);
    expect(names).toEqual(['new', 'remote', 'old edited']);
    expect(t.state().syncState).toBe('ok');
    expect(await storedItems(t)).toEqual(names);
    const doc = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    expect(doc.records.filter((r) => r.deleted).map((r) => r.id)).toEqual(['id-gone']);
  });

  test('a cycle without edits meanwhile stores the merged document as received', async () => {
    const t = await unlocked();
    const done = t.session.syncNow();
    const merged = await mergedWith(t.sync.last.ctx.vault, [item('remote')]);
    t.sync.last.resolve({ merged });
    await done;
    expect(t.storage.getItem(VAULT_KEY)).toBe(JSON.stringify(merged));
    expect(t.state().items.map((i) => i.name)).toEqual(['remote']);
  });

  test.each(['lock', 'reset'] as const)('a cycle completing after %s changes nothing', async (how) => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    const done = t.session.syncNow();
    const running = t.sync.last;
    expect(running.ctx.signal.aborted).toBe(false);
    await t.session[how]();
    expect(running.ctx.signal.aborted).toBe(true);
    const stored = t.storage.getItem(VAULT_KEY);
    const before = t.state();
    running.resolve({ merged: await mergedWith(running.ctx.vault, [item('remote')]) });
    await done; // the runner has finished with the dropped cycle
    expect(t.state()).toBe(before);
    expect(t.state()).toMatchObject({ account: null, items: [], syncState: 'idle' });
    expect(t.storage.getItem(VAULT_KEY)).toBe(stored);
  });

  test('a cycle whose result does not decrypt fails without touching the held vault or the store', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    const done = t.session.syncNow();
    const merged = await encryptVault(t.sync.last.ctx.vault);
    merged.records[0] = { ...merged.records[0], cipher: { ...merged.records[0].cipher, iv: 'AAAAAAAAAAAAAAAA' } };
    const stored = t.storage.getItem(VAULT_KEY);
    t.sync.last.resolve({ merged });
    await done;
    expect(t.state()).toMatchObject({ syncState: 'error', status: 'unlocked' });
    expect(t.state().syncMessage).toMatch(/^Item 1 of the vault could not be decrypted/);
    expect(t.state().items.map((i) => i.name)).toEqual(['a']);
    expect(t.storage.getItem(VAULT_KEY)).toBe(stored);
  });
});

describe('retries, periodic cycles and what is on the server', () => {
  test('failures worth retrying are retried with a growing pause; a success resets it and starts the periodic cycle', async () => {
    const t = await unlocked({ settings: { syncUrl: 'http://sync.test', autoLockMinutes: 0 } });
    t.clock.advance(400);
    const waits: number[] = [];
    for (let k = 0; k < 8; k++) {
      t.sync.last.fail('passing', k % 2 === 0 ? 'Sync server unreachable: nothing answered at sync.example. Check the sync server address and that the server is running.' : 'Other devices kept pushing.');
      await vi.waitFor(() => expect(t.state().syncState).toBe('error'));
      const wait = t.clock.pending()[0];
      waits.push(wait);
      const calls = t.sync.calls.length;
      t.clock.advance(wait);
      expect(t.sync.calls).toHaveLength(calls + 1);
    }
    expect(waits).toEqual([5000, 10000, 20000, 40000, 80000, 160000, 300000, 300000].map((ms) => Math.min(ms, RETRY_MAX_MS)));
    t.sync.last.resolve({ merged: await encryptVault(t.sync.last.ctx.vault) });
    await vi.waitFor(() => expect(t.state().syncState).toBe('ok'));
    expect(t.clock.pending()[0]).toBe(PERIODIC_SYNC_MS);
    t.clock.advance(PERIODIC_SYNC_MS);
    expect(t.sync.last.settled).toBe(false);
  });

  test('a refused proof stops every automatic cycle until the user acts; the window shown again syncs otherwise', async () => {
    const visible = new Set<() => void>();
    const t = setup({ settings: { syncUrl: 'http://sync.test', autoLockMinutes: 0 } });
    const session = new VaultSession({
      storage: t.storage, clock: t.clock, sync: t.sync, kdfParams: cheapKdf,
      visibility: { onVisible: (l) => (visible.add(l), () => visible.delete(l)) },
    });
    await session.create('me@example.org', 'pw');
    session.enterVault();
    t.clock.advance(400);
    t.sync.last.fail('changed-elsewhere', 'The master password was changed on another device.');
    await vi.waitFor(() => expect(session.getState().passwordPrompt).toBe('changed-elsewhere'));
    const calls = t.sync.calls.length;
    for (const l of visible) l();
    t.clock.advance(60 * 60_000);
    expect(t.sync.calls).toHaveLength(calls);
    session.dismissNewPasswordPrompt();
    for (const l of visible) l();
    expect(t.sync.calls).toHaveLength(calls);
    // "Sync now" is the user's own: it runs, and a success lets automatic cycles run again
    void session.syncNow();
    expect(t.sync.calls).toHaveLength(calls + 1);
    t.sync.last.resolve({ merged: await encryptVault(t.sync.last.ctx.vault) });
    await vi.waitFor(() => expect(session.getState().syncState).toBe('ok'));
    for (const l of visible) l();
    expect(t.sync.calls).toHaveLength(calls + 2);
    session.dispose();
    expect(visible.size).toBe(0);
  });

  test('an item counts as synced only once a finished cycle put its current record on the server', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    const a = t.state().items[0];
    // the item, and the vault itself, which no server holds yet
    expect([t.state().isSynced(a), t.state().unsyncedChanges]).toEqual([false, 2]);
    const done = t.session.syncNow();
    // an edit made while the cycle runs is not on the server after it
    await t.session.upsertItem(item('b'));
    t.sync.last.resolve({ merged: await encryptVault(t.sync.last.ctx.vault) });
    await done;
    const held = (name: string) => t.state().items.find((i) => i.name === name)!;
    expect([t.state().isSynced(held('a')), t.state().isSynced(held('b')), t.state().unsyncedChanges]).toEqual([true, false, 1]);
    await t.session.deleteForever(held('a').id);
    expect(t.state().unsyncedChanges).toBe(2);
    await t.session.changePassword('new pw');
    expect(t.state().unsyncedChanges).toBe(3);
  });

  test('a change of password made while the question for another device\'s password is open closes it: the change is not given up for that password', async () => {
    const t = await unlocked();
    void t.session.syncNow();
    t.sync.last.fail('changed-elsewhere', 'The master password was changed on another device.');
    await vi.waitFor(() => expect(t.state().passwordPrompt).toBe('changed-elsewhere'));
    await t.session.changePassword('chosen last');
    expect(t.state().passwordPrompt).toBeNull();
    // the change's own cycle goes out with it (and asks again, should the server still refuse)
    expect(t.sync.last.ctx.proof.kind).toBe('changing');
  });

  test('what the server holds is remembered across lock and unlock, for that address and account only', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('a'));
    await t.session.upsertItem(item('b'));
    void t.session.syncNow();
    t.sync.last.resolve({ merged: await encryptVault(t.sync.last.ctx.vault) });
    await vi.waitFor(() => expect(t.state().syncState).toBe('ok'));
    await t.session.upsertItem({ ...t.state().items.find((i) => i.name === 'b')!, notes: 'after the cycle' });
    const view = () => [t.state().items.map((i) => `${i.name}:${t.state().isSynced(i)}`).sort(), t.state().unsyncedChanges];
    const before = view();
    expect(before).toEqual([['a:true', 'b:false'], 1]);
    t.session.lock();
    await t.session.unlock('pw');
    expect(view()).toEqual(before);
    // the memory holds marks of records, nothing of what they hold
    expect(t.storage.getItem('qorv-vault:sync-held')).not.toMatch(/after the cycle|"a"|"b"/);
    // another server holds none of it
    t.session.updateSettings({ ...t.state().settings, syncUrl: 'https://other.example' });
    expect(view()).toEqual([['a:false', 'b:false'], 3]);
    t.session.lock();
    await t.session.unlock('pw');
    expect(view()).toEqual([['a:false', 'b:false'], 3]);
  });

  test('saving an item whose deletion was merged stamps it after the tombstone and drops the tombstone', async () => {
    const t = await unlocked({ settings: { syncUrl: '' } });
    await t.session.upsertItem(item('x'));
    const x = t.state().items[0];
    await t.session.deleteForever(x.id);
    const v = (t.session as unknown as { vault: UnlockedVault }).vault;
    // the tombstone came from a device whose clock runs an hour ahead
    const ahead = t.clock.now() + 3_600_000;
    v.deletedRecords[0] = { ...v.deletedRecords[0], updatedAt: ahead };
    await t.session.upsertItem({ ...x, name: 'saved from an open editor' });
    expect(t.state().items[0]).toMatchObject({ name: 'saved from an open editor', updatedAt: ahead + 1 });
    const doc = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    expect(doc.records.filter((r) => r.id === x.id).map((r) => r.deleted ?? false)).toEqual([false]);
  });
});

describe('the token of the last cycle and the wait for news', () => {
  // A sync module that also waits for news, each wait left open until the test looks at it.
  async function watching() {
    const storage = new FlakyStorage();
    storage.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: 'http://sync.test', autoLockMinutes: 15 }));
    const clock = new FakeClock();
    const sync = new ManualSync() as ManualSync & { watch: SyncWatch };
    const waits: WatchContext[] = [];
    sync.watch = (ctx) => {
      waits.push(ctx);
      return new Promise(() => undefined);
    };
    const session = new VaultSession({ storage, clock, activity: null, sync, kdfParams: cheapKdf });
    await session.create('me@example.org', 'pw');
    session.enterVault();
    const finish = async (token: string, version: number) => {
      sync.last.resolve({ merged: await encryptVault(sync.last.ctx.vault), version, token });
      await vi.waitFor(() => expect(session.getState().syncState).toBe('ok'));
    };
    return { session, sync, waits, finish, lastWait: () => waits[waits.length - 1] };
  }

  test('the next cycle gets the token for the same proof, and the wait runs between cycles at the version merged', async () => {
    const t = await watching();
    void t.session.syncNow();
    expect(t.sync.last.ctx.token ?? null).toBeNull();
    await t.finish('t1', 3);
    expect(t.lastWait()).toMatchObject({ syncUrl: 'http://sync.test', token: 't1', since: 3 });
    const first = t.lastWait();

    void t.session.syncNow();
    expect(t.sync.last.ctx.token).toBe('t1');
    // a cycle under way ends the wait: it pulls whatever is new itself
    expect(first.signal.aborted).toBe(true);
    await t.finish('t2', 4);
    expect(t.lastWait()).toMatchObject({ token: 't2', since: 4 });
    expect(t.waits).toHaveLength(2);
  });

  test('a failed cycle, a lock, another address and a change of password each drop the token and end the wait', async () => {
    const t = await watching();
    const drops: Array<[string, () => Promise<void> | void]> = [
      ['a failed cycle', async () => {
        void t.session.syncNow();
        t.sync.last.fail('passing', 'offline');
        await vi.waitFor(() => expect(t.session.getState().syncState).toBe('error'));
      }],
      ['a lock', async () => {
        t.session.lock();
        await t.session.unlock('pw');
        t.session.enterVault();
      }],
      ['another address', () => t.session.updateSettings({ ...t.session.getState().settings, syncUrl: 'http://other.test' })],
    ];
    for (const [what, drop] of drops) {
      void t.session.syncNow();
      await t.finish('kept', 5);
      const wait = t.lastWait();
      await drop();
      expect(wait.signal.aborted, what).toBe(true);
      void t.session.syncNow();
      expect(t.sync.last.ctx.token ?? null, what).toBeNull();
      await t.finish('next', 6);
    }
    // the change of password's own cycle logs in with the proof the server holds, never with a token
    await t.session.changePassword('new pw');
    await vi.waitFor(() => expect(t.sync.last.ctx.proof.kind).toBe('changing'));
    expect(t.sync.last.ctx.token ?? null).toBeNull();
  });
});

describe('auto-lock', () => {
  test('locks autoLockMinutes after the last activity; activity starts the interval afresh', async () => {
    const t = await unlocked({ settings: { syncUrl: '', autoLockMinutes: 15 } });
    expect(t.win.count()).toBe(4);
    expect(t.win.options.every((o) => o?.passive === true)).toBe(true);
    t.clock.advance(600_000);
    t.win.dispatch('scroll');
    t.clock.advance(899_999);
    expect(t.state().status).toBe('unlocked');
    t.clock.advance(1);
    expect(t.state()).toMatchObject({ status: 'locked', account: null });
    expect(t.win.count()).toBe(0);
    expect(t.clock.pending()).toEqual([]);
  });

  test.each([0, -5])('never locks by itself with autoLockMinutes %i', async (minutes) => {
    const t = await unlocked({ settings: { syncUrl: '', autoLockMinutes: minutes } });
    expect(t.win.count()).toBe(0);
    expect(t.clock.pending()).toEqual([]);
    t.clock.advance(10 * 24 * 3600_000);
    expect(t.state().status).toBe('unlocked');
  });

  test('a changed autoLockMinutes re-arms at once; switching it off removes the listeners', async () => {
    const t = await unlocked({ settings: { syncUrl: '', autoLockMinutes: 15 } });
    t.clock.advance(300_000);
    await t.session.updateSettings({ syncUrl: '', autoLockMinutes: 0.5 });
    expect(t.clock.pending()).toEqual([30_000]);
    await t.session.updateSettings({ syncUrl: '', autoLockMinutes: 0 });
    expect(t.win.count()).toBe(0);
    expect(t.clock.pending()).toEqual([]);
    await t.session.updateSettings({ syncUrl: '', autoLockMinutes: 1 });
    t.clock.advance(60_000);
    expect(t.state().status).toBe('locked');
    expect(JSON.parse(t.storage.getItem(SETTINGS_KEY)!)).toEqual({ syncUrl: '', autoLockMinutes: 1 });
  });

  test('an interval beyond what one timer can wait is waited out in parts, not fired at once', async () => {
    const minutes = 50_000; // 3e9 ms, more than 2^31 - 1
    const t = await unlocked({ settings: { syncUrl: '', autoLockMinutes: minutes } });
    expect(t.clock.pending()[0]).toBeLessThan(2 ** 31);
    t.clock.advance(minutes * 60_000 - 1);
    expect(t.state().status).toBe('unlocked');
    t.clock.advance(1);
    expect(t.state().status).toBe('locked');
  });

  test('a refused settings write throws and keeps the held settings', async () => {
    const t = await unlocked({ settings: { syncUrl: '', autoLockMinutes: 15 } });
    t.storage.failWrites = true;
    await expect(t.session.updateSettings({ syncUrl: 'x', autoLockMinutes: 1 })).rejects.toThrow(/settings could not be saved/);
    expect(t.state().settings).toEqual({ syncUrl: '', autoLockMinutes: 15 });
    expect(t.clock.pending()).toEqual([900_000]);
  });
});

describe('restore, export, blank items', () => {
  test('a restore over a stored vault asks first, with how many of its items the server does not hold', async () => {
    const t = await unlocked();
    await t.session.upsertItem(item('kept on the server'));
    await t.session.upsertItem(item('only here'));
    const server = JSON.parse(t.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    // the server holds the first item as it is, and an older version of the second
    const onServer: EncryptedVault = {
      ...server,
      records: server.records.map((r) => (r.id === 'id-only here' ? { ...r, updatedAt: r.updatedAt - 1 } : r)),
    };
    await t.session.upsertItem(item('new here'));
    t.session.lock();
    const storedBefore = t.storage.getItem(VAULT_KEY);
    const opened = await unlockVault(onServer, 'pw');
    t.sync.restoreResult = async () => ({ encrypted: onServer, unlocked: opened.unlocked, authProof: opened.authProof });
    const asked: Array<number | null> = [];
    expect(await t.session.restoreFromSync('http://sync.test', 'me@example.org', 'pw', (lost) => (asked.push(lost), false))).toBe(false);
    expect(asked).toEqual([2]);
    expect(t.storage.getItem(VAULT_KEY)).toBe(storedBefore);
    expect(t.state().account).toBeNull();
    expect(opened.unlocked.vaultKey.every((b) => b === 0)).toBe(true);
    // a stored vault that cannot be read is said to be so
    t.storage.setItem(VAULT_KEY, '{"header": dam');
    const again = await unlockVault(onServer, 'pw');
    t.sync.restoreResult = async () => ({ encrypted: onServer, unlocked: again.unlocked, authProof: again.authProof });
    expect(await t.session.restoreFromSync('http://sync.test', 'me@example.org', 'pw', (lost) => (asked.push(lost), true))).toBe(true);
    expect(asked).toEqual([2, null]);
    expect(t.storage.getItem(VAULT_KEY)).toBe(JSON.stringify(onServer));
    // what the server holds is on the server: the restored vault shows as synced at once
    expect(t.state().unsyncedChanges).toBe(0);
  });

  test('restore stores the pulled document and the trimmed URL; a refused settings write leaves nothing behind', async () => {
    const made = await createVault('me@example.org', 'pw', { kdf: cheapKdf() });
    const t = setup({ settings: { syncUrl: 'http://old', autoLockMinutes: 7, extra: true } as Partial<Settings>, stored: 'previous vault text' });
    t.sync.restoreResult = async () => ({ encrypted: made.encrypted, unlocked: made.unlocked, authProof: made.authProof });

    t.storage.failWrites = false;
    const origSet = t.storage.setItem.bind(t.storage);
    t.storage.setItem = (k, v) => {
      if (k === SETTINGS_KEY) throw new Error('quota');
      origSet(k, v);
    };
    await expect(t.session.restoreFromSync('  http://new  ', 'me@example.org', 'pw')).rejects.toThrow(/settings could not be saved/);
    expect(t.storage.getItem(VAULT_KEY)).toBe('previous vault text');
    expect(t.state().account).toBeNull();

    t.storage.setItem = origSet;
    await t.session.restoreFromSync('  http://new  ', 'me@example.org', 'pw');
    expect(t.storage.getItem(VAULT_KEY)).toBe(JSON.stringify(made.encrypted));
    expect(JSON.parse(t.storage.getItem(SETTINGS_KEY)!)).toEqual({ syncUrl: 'http://new', autoLockMinutes: 7, extra: true });
    expect(t.state()).toMatchObject({ status: 'locked', account: 'me@example.org', settings: { syncUrl: 'http://new' } });
    t.session.enterVault();
    t.clock.advance(400);
    expect(t.sync.last.ctx).toMatchObject({ syncUrl: 'http://new', proof: { kind: 'settled', proof: made.authProof } });
  });

  test('export is "{}" without a vault and the items, two-space indented, with one', async () => {
    const t = setup();
    expect(t.session.exportVault()).toBe('{}');
    await t.session.create('me@example.org', 'pw');
    expect(t.session.exportVault()).toBe('{\n  "exportedAt": "2023-11-14T22:13:20.000Z",\n  "items": []\n}');
    await t.session.upsertItem({ ...item('a'), tags: ['x'], name: 'żółw' });
    const doc = JSON.parse(t.session.exportVault());
    expect(Object.keys(doc)).toEqual(['exportedAt', 'items']);
    expect(doc.items).toEqual(t.state().items);
    expect(t.session.exportVault()).toContain('"żółw"');
  });

  test('blank items: key order, defaults per type, unknown types become secure notes', () => {
    const { session, clock } = setup();
    const wifi = session.blankItem('wifi');
    expect(Object.keys(wifi)).toEqual(['id', 'name', 'createdAt', 'updatedAt', 'type', 'security']);
    expect(wifi).toMatchObject({ name: '', type: 'wifi', security: 'WPA2', createdAt: clock.now(), updatedAt: clock.now() });
    expect(wifi).not.toHaveProperty('password');
    expect(session.blankItem('login').uris).toEqual([]);
    expect(session.blankItem('apiKey').environment).toBe('production');
    expect(session.blankItem('cryptoKey').keyType).toBe('ssh');
    expect(Object.keys(session.blankItem('note'))).toEqual(['id', 'name', 'createdAt', 'updatedAt', 'type']);
    expect(session.blankItem('note').type).toBe('secureNote');
    expect(session.blankItem('card').id).not.toBe(session.blankItem('card').id);
  });
});
