// What a new user meets when answers get lost, the server goes back to a backup, the vault is
// locked and unlocked, the store refuses a save while a cycle runs, or the server refuses a
// vault: against the real server binary (behind the lying proxy, which can drop an answer after
// the server committed), each ends with nothing lost, the password chosen last working
// everywhere, and a status that says what happened.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { VaultSession, MemoryStorage, VAULT_KEY, SETTINGS_KEY, VAULT_CLOSED_DURING_CHECK } from '../engine';
import { CHANGED_DURING_RESTORE, createSyncFunctions } from './index';
import { DROP, dropAfterCommit, startLyingProxy, type LyingProxy } from './testing/lying-proxy';
import { serverBinaryPresent, startServer, type RunningServer } from './testing/server-process';
import { realKdf, smallKdf, steppingClock } from './testing/session-fixtures';

const present = serverBinaryPresent();
const clock = steppingClock();

interface Device {
  session: VaultSession;
  storage: MemoryStorage;
}

class RefusingStorage extends MemoryStorage {
  refuse = false;
  override setItem(key: string, value: string): void {
    if (this.refuse) throw Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
    super.setItem(key, value);
  }
}

function device(syncUrl: string | null, storage = new MemoryStorage(), kdfParams = smallKdf): Device {
  const session = new VaultSession({
    storage, sync: createSyncFunctions({ timeoutMs: 5000 }), clock, activity: null, formatTime: () => 'now', kdfParams,
  });
  if (syncUrl !== null) session.updateSettings({ ...session.getState().settings, syncUrl });
  return { session, storage };
}

const state = (d: Device) => d.session.getState();
const names = (d: Device) => state(d).items.map((i) => i.name).sort();

async function syncOk(...devices: Device[]): Promise<void> {
  for (const d of devices) {
    await d.session.syncNow();
    expect(state(d).syncMessage).toBe('Synced \u00b7 now');
  }
}

async function cycleEnds(d: Device): Promise<void> {
  await vi.waitFor(() => expect(state(d).syncState).not.toBe('syncing'), { timeout: 20_000 });
}

let n = 0;
const newAccount = () => `told-kept+${Date.now()}-${++n}@example.com`;

describe.skipIf(!present)('told what happened, and nothing lost', () => {
  let server: RunningServer;
  let proxy: LyingProxy;

  beforeAll(async () => {
    server = await startServer();
    proxy = await startLyingProxy(server.url);
  });
  afterAll(async () => {
    await proxy?.close();
    await server?.dispose();
  });
  beforeEach(() => proxy.clear());

  // A registers the account with one item; B holds a copy of A's store, locked.
  async function pair(kdf = smallKdf) {
    const account = newAccount();
    const a = device(proxy.url, new MemoryStorage(), kdf);
    await a.session.create(account, 'first password');
    await a.session.upsertItem({ ...a.session.blankItem('login'), name: 'shared' });
    await syncOk(a);
    const storage = new MemoryStorage();
    storage.setItem(VAULT_KEY, a.storage.getItem(VAULT_KEY)!);
    storage.setItem(SETTINGS_KEY, JSON.stringify(state(a).settings));
    return { a, b: device(null, storage, kdf), account };
  }

  it('a change made after a change whose answer was lost ends on the password chosen last, everywhere', async () => {
    const { a, b, account } = await pair(realKdf);
    await b.session.unlock('first password');
    await syncOk(b);
    // the server takes the second password; A never hears so
    proxy.on({ method: 'POST', path: '/api/account/proof', times: 1 }, dropAfterCommit());
    await a.session.changePassword('second password');
    await cycleEnds(a);
    expect(state(a).syncState).toBe('error');
    // before another cycle, the user changes it again
    await a.session.upsertItem({ ...a.session.blankItem('login'), name: 'between the changes' });
    await a.session.changePassword('third password');
    await cycleEnds(a);
    expect(state(a)).toMatchObject({ syncState: 'ok', passwordPrompt: null, unsyncedChanges: 0 });

    // the password chosen last opens the vault here, on a device restoring, and on one that was
    // on the first password (it is asked for the new one, and takes the last one chosen)
    a.session.lock();
    await a.session.unlock('third password');
    await syncOk(a);
    const c = device(null);
    await c.session.restoreFromSync(proxy.url, account, 'third password');
    expect(names(c)).toEqual(['between the changes', 'shared']);
    await b.session.syncNow();
    expect(state(b).passwordPrompt).toBe('changed-elsewhere');
    await b.session.provideNewPassword('third password');
    expect(state(b).syncState).toBe('ok');
    b.session.lock();
    await b.session.unlock('third password');
    await syncOk(b);
    expect(names(b)).toEqual(['between the changes', 'shared']);
  });

  it('a password changed again and again while offline ends on the one chosen last, without asking', async () => {
    const { a, b, account } = await pair(realKdf);
    await b.session.unlock('first password');
    await syncOk(b);
    // none of these changes reaches the server: it still holds the first password throughout
    proxy.on({ path: /.*/ }, () => DROP);
    for (let n = 1; n <= 8; n++) {
      await a.session.changePassword(`offline password ${n}`);
      await cycleEnds(a);
      expect(state(a).syncState).toBe('error');
    }
    proxy.clear();
    await syncOk(a);
    expect(state(a)).toMatchObject({ passwordPrompt: null, unsyncedChanges: 0 });
    const c = device(null);
    await c.session.restoreFromSync(proxy.url, account, 'offline password 8');
    expect(names(c)).toEqual(['shared']);
    await b.session.syncNow();
    expect(state(b).passwordPrompt).toBe('changed-elsewhere');
    await b.session.provideNewPassword('offline password 8');
    expect(state(b).syncState).toBe('ok');
  });

  it.each([
    ['while its save is under way when the cycle starts', false],
    ['after the cycle started', true],
  ])('an import the store refuses %s stays refused: not held, not stored, not on the server', async (_when, cycleFirst) => {
    const { a, account } = await pair(realKdf);
    const storage = new RefusingStorage();
    for (const [k, v] of a.storage.values) storage.setItem(k, v);
    const b = device(null, storage, realKdf);
    await b.session.unlock('first password');
    await syncOk(b);
    const given = ['one', 'two', 'three'].map((name) => ({ ...b.session.blankItem('login'), name: `imported ${name}` }));
    const cycle = cycleFirst ? b.session.syncNow() : null;
    storage.refuse = true;
    const importing = b.session.importItems(given);
    // held, its save still running, when the cycle takes the vault
    while (!cycleFirst && !state(b).items.some((i) => i.name === 'imported one')) await Promise.resolve();
    const running = cycle ?? b.session.syncNow();
    await expect(importing).rejects.toThrow(/full/);
    storage.refuse = false;
    await running;
    await syncOk(b);
    expect(names(b)).toEqual(['shared']);
    b.session.lock();
    await b.session.unlock('first password');
    expect(names(b)).toEqual(['shared']);
    const c = device(null);
    await c.session.restoreFromSync(proxy.url, account, 'first password');
    expect(names(c)).toEqual(['shared']);
    // importing the file again gives each item once
    await b.session.importItems(given);
    await syncOk(b);
    expect(names(b)).toEqual(['imported one', 'imported three', 'imported two', 'shared']);
  });

  it('a server put back from a backup is refused; uploading this vault again keeps everything, and a restore asks first', async () => {
    const { a, account } = await pair(realKdf);
    const backup = await server.backUp();
    await a.session.upsertItem({ ...a.session.blankItem('login'), name: 'newer than the backup' });
    await syncOk(a);
    await backup.putBack();
    await a.session.syncNow();
    expect(state(a)).toMatchObject({ syncState: 'error', serverWentBack: true });
    expect(state(a).syncMessage).toMatch(/went back in time.*upload this device's vault to it again/);
    expect(names(a)).toEqual(['newer than the backup', 'shared']);
    // a restore over the stored vault says what it would lose, and the user keeps it
    a.session.lock();
    const asked: Array<number | null> = [];
    expect(await a.session.restoreFromSync(proxy.url, account, 'first password', (lost) => (asked.push(lost), false))).toBe(false);
    expect(asked).toEqual([1]);
    await a.session.unlock('first password');
    expect(names(a)).toEqual(['newer than the backup', 'shared']);
    // the advice: upload this vault again, merged with what the server holds
    await a.session.uploadVaultAgain();
    expect(state(a)).toMatchObject({ syncState: 'ok', serverWentBack: false, unsyncedChanges: 0 });
    await syncOk(a);
    const c = device(null);
    await c.session.restoreFromSync(proxy.url, account, 'first password');
    expect(names(c)).toEqual(['newer than the backup', 'shared']);
  });

  it('after an unlock the status says what it said before the lock, offline too', async () => {
    const { a } = await pair();
    await a.session.upsertItem({ ...a.session.blankItem('login'), name: 'second' });
    await syncOk(a);
    const view = () => [state(a).unsyncedChanges, state(a).items.map((i) => state(a).isSynced(i))];
    expect(view()).toEqual([0, [true, true]]);
    a.session.lock();
    await a.session.unlock('first password');
    expect(view()).toEqual([0, [true, true]]);
    // offline: nothing reaches the server, and what it holds is still known
    proxy.on({ path: /.*/ }, () => DROP);
    await a.session.syncNow();
    expect(state(a).syncState).toBe('error');
    await a.session.upsertItem({ ...a.session.blankItem('login'), name: 'made offline' });
    expect(view()).toEqual([1, [false, true, true]]);
    a.session.lock();
    await a.session.unlock('first password');
    expect(view()).toEqual([1, [false, true, true]]);
    proxy.clear();
    await syncOk(a);
    expect(view()).toEqual([0, [true, true, true]]);
  });

  it('a vault the server refuses says the server\'s reason, every cycle, and keeps the item', async () => {
    const { a } = await pair();
    await a.session.upsertItem({ ...a.session.blankItem('login'), id: 'not an id!', name: 'odd id' });
    for (let i = 0; i < 2; i++) {
      await a.session.syncNow();
      expect(state(a).syncState).toBe('error');
      expect(state(a).syncMessage).toMatch(/^The sync server refused this vault: \S/);
    }
    expect(names(a)).toEqual(['odd id', 'shared']);
  });

  it('a restore racing another device\'s change of password says the password changed meanwhile', async () => {
    const { a, account } = await pair(realKdf);
    const c = device(null);
    proxy.on({ method: 'GET', path: '/api/vault', times: 1 }, async () => {
      // between the restoring device's login and its pull, the other device changes the password
      await a.session.changePassword('changed meanwhile');
      await cycleEnds(a);
    });
    await expect(c.session.restoreFromSync(proxy.url, account, 'first password')).rejects.toThrow(CHANGED_DURING_RESTORE);
    expect(c.storage.getItem(VAULT_KEY)).toBeNull();
    await c.session.restoreFromSync(proxy.url, account, 'changed meanwhile');
    expect(names(c)).toEqual(['shared']);
  });

  it('damaged settings keep the sync address unknown: nothing goes to any server until the user sets one', async () => {
    const { a } = await pair();
    const storage = new MemoryStorage();
    storage.setItem(VAULT_KEY, a.storage.getItem(VAULT_KEY)!);
    storage.setItem(SETTINGS_KEY, '{"syncUrl":"' + proxy.url.slice(0, 12));
    const d = device(null, storage);
    await d.session.unlock('first password');
    d.session.enterVault();
    const seen = proxy.requests.length;
    await d.session.syncNow();
    expect(state(d)).toMatchObject({ syncAddressUnknown: true, syncState: 'idle', settings: { syncUrl: '' } });
    expect(proxy.requests.length).toBe(seen);
    d.session.updateSettings({ ...state(d).settings, syncUrl: proxy.url });
    await syncOk(d);
    expect(state(d).syncAddressUnknown).toBe(false);
  });

  it('a lock while the password set elsewhere is checked leaves the prompt with its own message', async () => {
    const { a, b } = await pair(realKdf);
    await b.session.unlock('first password');
    await syncOk(b);
    await a.session.changePassword('set on A');
    await cycleEnds(a);
    await b.session.syncNow();
    expect(state(b).passwordPrompt).toBe('changed-elsewhere');
    proxy.on({ method: 'GET', path: '/api/kdf', times: 1 }, () => {
      b.session.lock();
    });
    await expect(b.session.provideNewPassword('set on A')).rejects.toThrow(VAULT_CLOSED_DURING_CHECK);
    await b.session.unlock('first password');
    await b.session.syncNow();
    await b.session.provideNewPassword('set on A');
    expect(state(b).syncState).toBe('ok');
  });
});
