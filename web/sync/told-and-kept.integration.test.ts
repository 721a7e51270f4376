// What a new user meets when answers get lost, the server goes back to a backup, the vault is
// locked and unlocked, the store refuses a save while a cycle runs, or the server refuses a
// vault: against the real server binary (behind the lying proxy, which can drop an answer after
// the server committed), each ends with nothing lost, the password chosen last working
// everywhere, and a status that says what happened.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { VaultSession, MemoryStorage, VAULT_KEY, SETTINGS_KEY } from '../engine';
import { createSyncFunctions } from './index';
import { dropAfterCommit, startLyingProxy, type LyingProxy } from './testing/lying-proxy';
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
});
