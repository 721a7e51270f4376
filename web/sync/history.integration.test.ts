// Nothing the user saved is lost: concurrent edits of one item keep both versions, deletions go
// to the trash first, and the history is cut alike on every device. Two or three devices sync
// through the real server binary on a free port with a throw-away database.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { VaultSession, MemoryStorage, VAULT_KEY, SETTINGS_KEY, type Clock, type EncryptedVault } from '../engine';
import { HISTORY_VERSIONS, PASSWORD_VERSIONS, historyOf, TRASH_KEEP_MS, versionsChangedElsewhere, type VaultItem } from '../items';
import { createSyncFunctions } from './index';
import { serverBinaryPresent, startServer, type RunningServer } from './testing/server-process';
import { smallKdf } from './testing/session-fixtures';

const present = serverBinaryPresent();

// Strictly increasing times that a test can move on by days.
function movableClock(): Clock & { skip(ms: number): void } {
  let tick = Date.now();
  return {
    now: () => (tick += 7),
    setTimeout: () => ({}),
    clearTimeout: () => undefined,
    skip: (ms: number) => void (tick += ms),
  };
}

let n = 0;

describe.skipIf(!present)('versions and the trash through the real server', () => {
  let server: RunningServer;
  let clock: ReturnType<typeof movableClock>;
  beforeEach(async () => {
    server = await startServer();
    clock = movableClock();
  });
  afterEach(async () => {
    await server.dispose();
  });

  const storageOf = new Map<VaultSession, MemoryStorage>();
  const session = (storage: MemoryStorage) => {
    const s = new VaultSession({ storage, sync: createSyncFunctions({ fetch }), clock, activity: null, kdfParams: smallKdf });
    storageOf.set(s, storage);
    return s;
  };

  // Device A registers a vault with one login; the others start from a copy of its store.
  async function devices(count: number) {
    const a = session(new MemoryStorage());
    a.updateSettings({ ...a.getState().settings, syncUrl: server.url });
    await a.create(`history+${Date.now()}-${++n}@example.com`, 'correct horse');
    await a.upsertItem({ ...a.blankItem('login'), name: 'Mail', username: 'ann', password: 'first' });
    await syncOk(a);
    const all = [a];
    for (let i = 1; i < count; i++) {
      const storage = new MemoryStorage();
      for (const [k, v] of storageOf.get(a)!.values) storage.setItem(k, v);
      storage.setItem(SETTINGS_KEY, JSON.stringify(a.getState().settings));
      const d = session(storage);
      await d.unlock('correct horse');
      d.enterVault();
      all.push(d);
    }
    a.enterVault();
    return all;
  }

  async function syncOk(...ds: VaultSession[]) {
    for (const d of ds) {
      await d.syncNow();
      expect(d.getState().syncState, d.getState().syncMessage).toBe('ok');
    }
  }

  const only = (d: VaultSession) => d.getState().items[0];
  const edit = (d: VaultSession, change: Partial<VaultItem>) => d.upsertItem({ ...only(d), ...change });

  it('a password changed on one device and the notes on another: the same item on both, the other version in its history, either restorable', async () => {
    const [a, b] = await devices(2);
    await edit(a, { password: 'second' });
    await edit(b, { notes: 'the door code is 1234' });
    await syncOk(a, b, a);
    const item = only(a);
    expect(JSON.stringify(item)).toBe(JSON.stringify(only(b)));
    // B's edit was later: current; A's is the newest earlier version, marked as replaced from elsewhere.
    expect(item).toMatchObject({ notes: 'the door code is 1234', password: 'first' });
    const [lost, base] = historyOf(item);
    expect(lost).toMatchObject({ password: 'second' });
    expect(base).toMatchObject({ password: 'first' });
    expect(versionsChangedElsewhere(item)).toEqual(new Set([lost.updatedAt]));

    // Restoring A's version on B is an edit like any other; both end with it and keep B's.
    await b.restoreVersion(item.id, lost.updatedAt);
    await syncOk(b, a);
    expect(only(a)).toMatchObject({ password: 'second' });
    expect(only(a).notes).toBeUndefined();
    expect(historyOf(only(a))[0]).toMatchObject({ notes: 'the door code is 1234' });
    expect(JSON.stringify(only(a))).toBe(JSON.stringify(only(b)));
  });

  it('an item deleted on one device is in the trash of the other, and restored from there on both', async () => {
    const [a, b] = await devices(2);
    await a.deleteItem(only(a).id);
    await syncOk(a, b);
    expect(typeof only(b).trashedAt).toBe('number');
    await b.restoreItem(only(b).id);
    await syncOk(b, a);
    expect(only(a).trashedAt).toBeUndefined();
    expect(only(a)).toMatchObject({ name: 'Mail', password: 'first' });
    expect(JSON.stringify(only(a))).toBe(JSON.stringify(only(b)));
  });

  const deletions = (d: VaultSession) =>
    (JSON.parse(storageOf.get(d)!.getItem(VAULT_KEY)!) as EncryptedVault).records.filter((r) => r.deleted === true);

  it('"Delete forever" and the purge thirty days later both end as a deletion record on every device', async () => {
    const [a, b] = await devices(2);
    await a.upsertItem({ ...a.blankItem('login'), name: 'Old' });
    await syncOk(a, b);
    const named = (name: string) => a.getState().items.find((i) => i.name === name)!;
    const [old, mail] = [named('Old'), named('Mail')];
    await a.deleteItem(old.id);
    await a.deleteForever(old.id);
    await b.deleteItem(mail.id);
    await syncOk(a, b, a);
    expect(a.getState().items.map((i) => i.name)).toEqual(['Mail']);
    const trashedAt = only(a).trashedAt as number;

    // Thirty days on, B is unlocked first and deletes it; A then takes B's deletion.
    clock.skip(TRASH_KEEP_MS + 1000);
    b.lock();
    await b.unlock('correct horse');
    b.enterVault();
    await expectSoon(() => b.getState().items.length === 0);
    await syncOk(b, a);
    expect(a.getState().items).toEqual([]);
    for (const d of [a, b]) {
      expect(deletions(d).map((r) => [r.id, r.updatedAt]).sort()).toEqual(
        [[old.id, expect.any(Number)], [mail.id, trashedAt + TRASH_KEEP_MS]].sort(),
      );
    }
  });

  it('three devices editing one item: the history is cut to the same versions on each', async () => {
    const ds = await devices(3);
    for (let round = 0; round < 12; round++) {
      for (const [k, d] of ds.entries()) await edit(d, { notes: `device ${k} round ${round}`, password: `p${k}-${round}` });
    }
    await syncOk(...ds, ...ds);
    const texts = ds.map((d) => JSON.stringify(only(d)));
    expect(new Set(texts).size).toBe(1);
    // 37 versions were saved; every device keeps the ten newest earlier ones and twenty more with a password.
    const history = historyOf(only(ds[0]));
    expect(history).toHaveLength(HISTORY_VERSIONS + PASSWORD_VERSIONS);
    expect(history.slice(0, 3).map((e) => e.notes)).toEqual(['device 1 round 11', 'device 0 round 11', 'device 2 round 10']);
    expect(history.at(-1)!.notes).toBe('device 2 round 1');
  });
});

async function expectSoon(ok: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !ok(); i++) await new Promise((r) => setTimeout(r, 10));
  expect(ok()).toBe(true);
}
