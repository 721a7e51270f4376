// A hostile sync server, played by a proxy that rewrites the real server's answers. Each attack
// must fail the device's cycle (or restore) with a message naming the problem, leave the held
// items and the stored document exactly as they were, and push nothing; and an honest device
// restoring from the real server afterwards still finds every item as it was. Every attack runs
// on both ways a device pulls: what changed since the version it merged, and the whole document
// (an older server, without the routes of changes, and every first cycle after an unlock).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  VaultSession, MemoryStorage, VAULT_KEY, SETTINGS_KEY, sealEnvelope, utf8Encode, createVault,
  encryptItem,
  type EncryptedVault, type VaultRecord,
} from '../engine';
import type { VaultItem } from '../items';
import { createSyncFunctions } from './index';
import { startLyingProxy, rewriteJson, type Hook, type LyingProxy } from './testing/lying-proxy';
import { serverBinaryPresent, startServer, type RunningServer } from './testing/server-process';
import { realKdf, smallKdf, steppingClock } from './testing/session-fixtures';

const present = serverBinaryPresent();

// The account's vault is made with the real costs: the honest device at the end restores it.

const clock = steppingClock();

interface Device {
  session: VaultSession;
  storage: MemoryStorage;
}

function device(syncUrl: string | null, storage = new MemoryStorage()): Device {
  const session = new VaultSession({
    storage,
    sync: createSyncFunctions(),
    clock,
    activity: null,
    formatTime: () => 'now',
    kdfParams: realKdf,
  });
  if (syncUrl !== null) session.updateSettings({ ...session.getState().settings, syncUrl });
  return { session, storage };
}

const items = (d: Device) => d.session.getState().items;
const stored = (d: Device) => d.storage.getItem(VAULT_KEY);
const byName = (d: Device, name: string) => items(d).find((i) => i.name === name)!;

async function syncOk(d: Device): Promise<void> {
  await d.session.syncNow();
  expect(d.session.getState().syncMessage).toBe('Synced \u00b7 now');
}

type Records = VaultRecord[];
type PullRoute = 'changes' | 'whole';

const PUSHES = new Set(['PUT /api/vault', 'POST /api/vault/changes']);
const json = (status: number, body: unknown) => ({ status, headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });

// The server's records as they are, read with the device's own token.
async function serverRecords(serverUrl: string, authorization: unknown): Promise<EncryptedVault & { version: number }> {
  const answer = await fetch(`${serverUrl}/api/vault`, {
    headers: { authorization: String(authorization), 'content-type': 'application/json' },
  });
  const body = (await answer.json()) as { vault: EncryptedVault; version: number };
  return { ...body.vault, version: body.version };
}

const FAR_FUTURE = 9_000_000_000_000;

describe.skipIf(!present).each<[string, PullRoute]>([
  ['on the routes of changes', 'changes'],
  ['on the whole document', 'whole'],
])('a lying sync server %s', (_label, route) => {
  let server: RunningServer;
  let proxy: LyingProxy;
  let owner: Device; // talks to the real server directly
  let victim: Device; // talks through the proxy
  const account = `victim+${Date.now()}@example.com`;
  // Records of the server as it was before the owner's last edit (for replays).
  let olderRecords: Records;
  let gone: VaultRecord; // a real tombstone

  /**
   * Rewrites the records the victim pulls: the whole document's, or, on the routes of changes,
   * every record the server holds, sent as what changed.
   */
  const onPulledRecords = (change: (records: Records) => Records): Hook =>
    route === 'whole'
      ? rewriteJson((body) => ({ ...body, vault: { ...body.vault, records: change(body.vault.records) } }))
      : async (ctx) => {
          const delta = JSON.parse((await ctx.forward()).body) as { records: Records };
          const truth = await serverRecords(server.url, ctx.headers.authorization);
          return json(200, { ...delta, records: change(truth.records) });
        };
  const pullPath = route === 'whole' ? '/api/vault' : '/api/vault/changes';

  beforeAll(async () => {
    server = await startServer();
    proxy = await startLyingProxy(server.url);
    // Played as a server from before the routes of changes.
    if (route === 'whole') proxy.on({ path: '/api/vault/changes' }, () => json(404, { error: 'Not found' }));
    owner = device(server.url);
    await owner.session.create(account, 'correct horse');
    for (const name of ['mail', 'bank', 'forum', 'old']) {
      await owner.session.upsertItem({ ...owner.session.blankItem('login'), name, password: `${name}-secret-1` });
    }
    await owner.session.upsertItem({ ...owner.session.blankItem('note'), name: 'note' });
    await syncOk(owner);
    olderRecords = (JSON.parse(stored(owner)!) as EncryptedVault).records;
    // the bank password leaked and was rotated; "old" was deleted
    await owner.session.upsertItem({ ...byName(owner, 'bank'), password: 'bank-secret-2' });
    await owner.session.deleteForever(byName(owner, 'old').id);
    await syncOk(owner);
    gone = (JSON.parse(stored(owner)!) as EncryptedVault).records.find((r) => r.deleted)!;

    const storage = new MemoryStorage();
    storage.setItem(VAULT_KEY, stored(owner)!);
    storage.setItem(SETTINGS_KEY, JSON.stringify({ ...owner.session.getState().settings, syncUrl: proxy.url }));
    victim = device(null, storage);
    await victim.session.unlock('correct horse');
    await syncOk(victim);
  }, 60000);

  afterAll(async () => {
    await proxy?.close();
    await server?.dispose();
  });

  const idOf = (name: string) => byName(owner, name).id;
  const recordOf = (records: Records, name: string) => records.find((r) => r.id === idOf(name))!;
  const replaceRecord = (records: Records, name: string, make: (r: VaultRecord) => VaultRecord) =>
    records.map((r) => (r.id === idOf(name) ? make(r) : r));

  // Each row: what the server sends in place of the truth, and what the device must say.
  const attacks: Array<[string, () => Hook, RegExp]> = [
    [
      'a tombstone with a huge time and a cipher that opens to nothing',
      () => onPulledRecords((rs) => replaceRecord(rs, 'mail', (r) => ({ ...r, updatedAt: FAR_FUTURE, deleted: true, cipher: { iv: 'AAAAAAAAAAAAAAAA', ct: 'AAAAAAAAAAAAAAAAAAAAAA', v: 1 } }))),
      /deletion of item .* that this vault did not make/,
    ],
    [
      "item X's record carrying item Y's cipher, with a newer time",
      () => onPulledRecords((rs) => replaceRecord(rs, 'mail', (r) => ({ ...r, cipher: recordOf(rs, 'forum').cipher, updatedAt: FAR_FUTURE }))),
      /record of item .* holding another item's contents/,
    ],
    [
      'an old cipher of X replayed with a newer time',
      () => onPulledRecords((rs) => replaceRecord(rs, 'bank', (r) => ({ ...r, cipher: recordOf(olderRecords, 'bank').cipher, updatedAt: FAR_FUTURE }))),
      /time its contents do not have/,
    ],
    [
      "an item's own record marked as deleted",
      () => onPulledRecords((rs) => replaceRecord(rs, 'forum', (r) => ({ ...r, deleted: true }))),
      /deletion of item .* that this vault did not make/,
    ],
    [
      "a real tombstone moved onto another item's id",
      () => onPulledRecords((rs) => replaceRecord(rs, 'mail', (r) => ({ ...gone, id: r.id, updatedAt: gone.updatedAt }))),
      /deletion of item .* made for another item/,
    ],
    [
      'a real tombstone given a later time',
      () => onPulledRecords((rs) => rs.map((r) => (r.id === gone.id ? { ...r, updatedAt: FAR_FUTURE } : r))),
      /deletion of item .* with a time it was not made at/,
    ],
    [
      'a record whose clear type was changed',
      () => onPulledRecords((rs) => replaceRecord(rs, 'note', (r) => ({ ...r, type: 'login' }))),
      /type its contents do not have/,
    ],
    [
      "a second record of an item, an older version under the same id",
      () => onPulledRecords((rs) => [...rs, recordOf(olderRecords, 'bank')]),
      /two records for item/,
    ],
    [
      'an item under an id the server itself refuses',
      () => onPulledRecords((rs) => replaceRecord(rs, 'mail', (r) => ({ ...r, id: 'item 1' }))),
      /id that is not 1 to 64 base64url characters/,
    ],
    [
      'a record under a cipher sealed with another key',
      () =>
        onPulledRecords((rs) =>
          replaceRecord(rs, 'forum', (r) => ({ ...r, cipher: { iv: r.cipher.iv, ct: r.cipher.ct.slice(0, -4) + 'AAAA', v: 1 } })),
        ),
      /record for item .* that this vault's key did not seal/,
    ],
  ];

  it.each(attacks)('refuses %s, keeps what it holds and pushes nothing', async (_name, hook, message) => {
    const heldBefore = items(victim);
    const storedBefore = stored(victim);
    const off = proxy.on({ method: 'GET', path: pullPath }, hook());
    const seen = proxy.requests.length;
    try {
      await victim.session.syncNow();
    } finally {
      off();
    }
    const state = victim.session.getState();
    expect(state.syncState).toBe('error');
    expect(state.syncMessage).toMatch(message);
    expect(state.syncMessage).toMatch(/Nothing was changed on this device/);
    expect(items(victim)).toBe(heldBefore);
    expect(stored(victim)).toBe(storedBefore);
    expect(proxy.requests.slice(seen).filter((r) => PUSHES.has(`${r.method} ${r.path}`))).toEqual([]);
  });

  it('checks the conflict answer of a push as it checks a pull', async () => {
    await victim.session.upsertItem({ ...byName(victim, 'forum'), notes: 'made on the victim' });
    const heldBefore = items(victim);
    const storedBefore = stored(victim);
    // the push meets a conflict whose answer (the server's truth) carries a forged deletion
    const push = route === 'whole' ? { method: 'PUT', path: '/api/vault' } : { method: 'POST', path: '/api/vault/changes' };
    const off = proxy.on({ ...push, times: 1 }, async (ctx) => {
      const truth = await serverRecords(server.url, ctx.headers.authorization);
      const records = replaceRecord(truth.records, 'mail', (r) => ({ ...r, updatedAt: FAR_FUTURE, deleted: true }));
      if (route === 'changes') return json(409, { version: truth.version, records, removed: [] });
      return json(409, { vault: { header: truth.header, records, folders: truth.folders }, version: truth.version });
    });
    try {
      await victim.session.syncNow();
    } finally {
      off();
    }
    expect(victim.session.getState().syncMessage).toMatch(/deletion of item .* that this vault did not make/);
    expect(items(victim)).toBe(heldBefore);
    expect(stored(victim)).toBe(storedBefore);
    // the honest server then takes the edit
    await syncOk(victim);
  });

  // A restore pulls the whole document, whichever server: once is enough.
  it.runIf(route === 'whole')('a restore refuses weak key-derivation settings before deriving or sending anything', async () => {
    const fresh = device(null);
    const kdfs: Array<[string, Record<string, unknown>]> = [
      ['one pass, 8 KiB', { t: 1, m: 8 }],
      ['memory below the floor', { m: 32767 }],
      ['another algorithm', { alg: 'argon2i' }],
    ];
    for (const [what, weaker] of kdfs) {
      const off = proxy.on({ method: 'GET', path: '/api/kdf' }, rewriteJson((body) => ({ kdf: { ...body.kdf, ...weaker } })));
      const seen = proxy.requests.length;
      const err = await fresh.session.restoreFromSync(proxy.url, account, 'correct horse').catch((e: Error) => e);
      off();
      expect(err, what).toBeInstanceOf(Error);
      expect((err as Error).message, what).toMatch(/asked for weak key-derivation settings; nothing was derived or sent/);
      // no proof went out: the lookup was the last request
      expect(proxy.requests.slice(seen).map((r) => r.path), what).toEqual(['/api/kdf']);
      expect(fresh.storage.values.size, what).toBe(0);
    }
    // a pulled header that asks for less than the lookup did is refused too
    const off = proxy.on({ method: 'GET', path: '/api/vault' }, rewriteJson((body) => ({ ...body, vault: { ...body.vault, header: { ...body.vault.header, kdf: { ...body.vault.header.kdf, t: 1 } } } })));
    await expect(fresh.session.restoreFromSync(proxy.url, account, 'correct horse')).rejects.toThrow(/weak key-derivation/);
    off();
    expect(fresh.storage.values.size).toBe(0);
  });

  // The keys derived for the lookup's settings must not open a header that names others: a
  // device holding that header could never unlock it again.
  it.runIf(route === 'whole')('a pulled header whose salt differs from the lookup\'s opens only under its own: the password does not open it', async () => {
    const fresh = device(null);
    const otherSalt = 'b3RoZXItc2FsdC0xMjM0NQ';
    const off = proxy.on({ method: 'GET', path: '/api/vault' }, rewriteJson((body) => ({ ...body, vault: { ...body.vault, header: { ...body.vault.header, kdf: { ...body.vault.header.kdf, salt: otherSalt } } } })));
    await expect(fresh.session.restoreFromSync(proxy.url, account, 'correct horse')).rejects.toThrow(/^Incorrect master password$/);
    off();
    expect(fresh.storage.values.size).toBe(0);
  });

  it.runIf(route === 'whole')('a restore refuses forged records and writes nothing', async () => {
    const fresh = device(null);
    const off = proxy.on({ method: 'GET', path: '/api/vault' }, onPulledRecords((rs) => replaceRecord(rs, 'bank', (r) => ({ ...r, cipher: recordOf(olderRecords, 'bank').cipher, updatedAt: FAR_FUTURE }))));
    await expect(fresh.session.restoreFromSync(proxy.url, account, 'correct horse')).rejects.toThrow(/time its contents do not have/);
    off();
    expect(fresh.storage.values.size).toBe(0);
  });

  it('after every attack an honest device restoring from the real server finds every item as it was', async () => {
    // The victim's own edit is made here again, so that the check stands whichever of the
    // attacks above ran before it, and in whatever order.
    await victim.session.upsertItem({ ...byName(victim, 'forum'), notes: 'made on the victim' });
    await syncOk(victim);
    await syncOk(owner);
    const honest = device(null);
    await honest.session.restoreFromSync(server.url, account, 'correct horse');
    const names = (d: Device) => items(d).map((i: VaultItem) => `${i.name}:${i.password ?? ''}:${i.notes ?? ''}`).sort();
    expect(names(honest)).toEqual(names(owner));
    expect(names(honest)).toEqual(names(victim));
    expect(byName(honest, 'bank').password).toBe('bank-secret-2');
    expect(items(honest).some((i) => i.name === 'old')).toBe(false);
    expect(byName(honest, 'forum').notes).toBe('made on the victim');
  });

});

describe.skipIf(!present)('a vault written before deletions sealed their time', () => {
  it('still unlocks, and its old tombstones pass the checks of a sync', async () => {
    const server = await startServer();
    try {
      const cheap = smallKdf();
      const made = await createVault('legacy@example.com', 'pw', { kdf: cheap });
      const key = made.unlocked.vaultKey;
      const kept: VaultItem = { id: 'kept-item', type: 'login', name: 'kept', createdAt: 1, updatedAt: 2 };
      // tombstones sealed only the id then
      const legacyTombstone: VaultRecord = {
        id: 'gone-item',
        type: 'login',
        cipher: await sealEnvelope(key, utf8Encode(JSON.stringify({ id: 'gone-item' }))),
        updatedAt: 3,
        deleted: true,
      };
      const doc: EncryptedVault = { header: made.encrypted.header, records: [await encryptItem(key, kept), legacyTombstone], folders: [] };
      const storage = new MemoryStorage();
      storage.setItem(VAULT_KEY, JSON.stringify(doc));
      const d = device(server.url, storage);
      await d.session.unlock('pw');
      // the first cycle registers, pulls the same records back and checks them
      await syncOk(d);
      await syncOk(d);
      expect(items(d).map((i) => i.name)).toEqual(['kept']);
      expect((JSON.parse(stored(d)!) as EncryptedVault).records[1]).toEqual(legacyTombstone);
    } finally {
      await server.dispose();
    }
  });
});
