// Devices whose cycles after the first carry only what changed, through the real sync server:
// what travels, what each device ends with, a device of the release before those routes beside
// one of this release, and the checks that a lying server meets on the routes of changes (a
// lying proxy rewrites the real server's answers).
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { VaultSession, MemoryStorage, VAULT_KEY, type EncryptedVault, type VaultRecord } from '../engine';
import { createSyncFunctions, type FetchLike } from './index';
import { startLyingProxy, rewriteJson, answerWith, type LyingProxy } from './testing/lying-proxy';
import { serverBinaryPresent, startServer, type RunningServer } from './testing/server-process';
import { smallKdf, steppingClock } from './testing/session-fixtures';

const present = serverBinaryPresent();
const clock = steppingClock();
const FAR_FUTURE = 9_000_000_000_000;

interface Device {
  session: VaultSession;
  storage: MemoryStorage;
  /** "METHOD path" of every request, the query left out ("(waiting)" marks a wait for news). */
  requests: string[];
  /** Requests sent and not yet answered (or aborted). */
  inFlight: number;
}

function device(url: string, storage = new MemoryStorage(), changes = true, news = false): Device {
  const d: Device = { session: null!, storage, requests: [], inFlight: 0 };
  const counted: FetchLike = async (input, init) => {
    const url = new URL(input);
    d.requests.push(`${init.method ?? 'GET'} ${url.pathname}${url.searchParams.has('wait') ? ' (waiting)' : ''}`);
    d.inFlight++;
    try {
      return await fetch(input, init);
    } finally {
      d.inFlight--;
    }
  };
  d.session = new VaultSession({
    storage, sync: createSyncFunctions({ fetch: counted, changes, news }), clock, activity: null,
    formatTime: () => 'now', kdfParams: smallKdf,
  });
  d.session.updateSettings({ ...d.session.getState().settings, syncUrl: url });
  return d;
}

const names = (d: Device) => d.session.getState().items.map((i) => `${i.name}:${i.password ?? ''}`).sort();
const byName = (d: Device, name: string) => d.session.getState().items.find((i) => i.name === name)!;

async function sync(d: Device): Promise<string[]> {
  d.requests.length = 0;
  await d.session.syncNow();
  expect(d.session.getState().syncMessage).toBe('Synced \u00b7 now');
  return d.requests.slice();
}

async function add(d: Device, name: string, password: string) {
  await d.session.upsertItem({ ...d.session.blankItem('login'), name, password });
}

// A second device holding what the first stored, syncing through `url`.
async function copyOf(d: Device, url: string, changes = true, news = false): Promise<Device> {
  const storage = new MemoryStorage();
  storage.setItem(VAULT_KEY, d.storage.getItem(VAULT_KEY)!);
  const other = device(url, storage, changes, news);
  await other.session.unlock('correct horse');
  return other;
}

describe.skipIf(!present)('sync that carries what changed', () => {
  let server: RunningServer;
  let proxy: LyingProxy;

  beforeAll(async () => {
    server = await startServer();
    proxy = await startLyingProxy(server.url);
  }, 30000);
  afterAll(async () => {
    await proxy?.close();
    await server?.dispose();
  });

  it('an idle cycle is one small request (the last cycle\'s token serves), an edit pushes only itself, and another device gets it', async () => {
    const a = device(server.url);
    await a.session.create(`changes+${Date.now()}@example.com`, 'correct horse');
    await add(a, 'mail', 'm1');
    await add(a, 'bank', 'b1');
    // The first cycle has nothing to start from: the whole document travels.
    expect(await sync(a)).toEqual(['POST /api/login', 'POST /api/register', 'GET /api/vault', 'PUT /api/vault']);
    const b = await copyOf(a, server.url);
    await sync(b);

    expect(await sync(a)).toEqual(['GET /api/vault/changes']);
    await a.session.upsertItem({ ...byName(a, 'bank'), password: 'b2' });
    expect(await sync(a)).toEqual(['GET /api/vault/changes', 'POST /api/vault/changes']);

    expect(await sync(b)).toEqual(['GET /api/vault/changes']);
    expect(names(b)).toEqual(['bank:b2', 'mail:m1']);
    // Both hold the same records, each exactly as the server does.
    const storedA = JSON.parse(a.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    const storedB = JSON.parse(b.storage.getItem(VAULT_KEY)!) as EncryptedVault;
    const key = (r: VaultRecord) => JSON.stringify(r);
    expect(storedB.records.map(key).sort()).toEqual(storedA.records.map(key).sort());
  }, 30000);

  it('a push on a version another device moved past meets a conflict, merges what changed and pushes again', async () => {
    const a = device(server.url);
    await a.session.create(`conflict+${Date.now()}@example.com`, 'correct horse');
    await add(a, 'mail', 'm1');
    await add(a, 'bank', 'b1');
    await sync(a);
    // B talks through the proxy, which only watches.
    const b = await copyOf(a, proxy.url);
    await sync(b);
    await sync(a);

    await b.session.upsertItem({ ...byName(b, 'bank'), password: 'b2' });
    await add(b, 'forum', 'f1');
    const seen: string[] = [];
    const off = proxy.observe((req, answer) => seen.push(`${req.method} ${req.path} ${answer.status}`));
    // A pushes between B's pull and B's push.
    proxy.on({ method: 'POST', path: '/api/vault/changes', times: 1 }, async (ctx) => {
      await a.session.upsertItem({ ...byName(a, 'mail'), password: 'm2' });
      await sync(a);
      return ctx.forward();
    });
    try {
      await sync(b);
    } finally {
      off();
    }
    expect(seen).toEqual(['GET /api/vault/changes 200', 'POST /api/vault/changes 409', 'POST /api/vault/changes 200']);
    expect(names(b)).toEqual(['bank:b2', 'forum:f1', 'mail:m2']);
    await sync(a);
    expect(names(a)).toEqual(['bank:b2', 'forum:f1', 'mail:m2']);
  }, 30000);

  it('from a server without the routes of changes, the whole document travels as before', async () => {
    const a = device(proxy.url);
    await a.session.create(`older+${Date.now()}@example.com`, 'correct horse');
    await add(a, 'mail', 'm1');
    await sync(a);
    const off = proxy.on({ path: '/api/vault/changes' }, answerWith(404, { error: 'Not found' }));
    try {
      await add(a, 'bank', 'b1');
      expect(await sync(a)).toEqual(['GET /api/vault/changes', 'GET /api/vault', 'PUT /api/vault']);
    } finally {
      off();
    }
  }, 30000);

  it('a token the server no longer takes is replaced by a login within the same cycle', async () => {
    // Tokens end on a whole second: four seconds give the fresh one at least three, time for
    // the rest of the cycle on a loaded machine (with two, a slow cycle saw it end too).
    const shortLived = await startServer(['--token-ttl', '4']);
    try {
      const a = device(shortLived.url);
      await a.session.create(`expiry+${Date.now()}@example.com`, 'correct horse');
      await add(a, 'mail', 'm1');
      await sync(a);
      await new Promise((r) => setTimeout(r, 4100));
      await add(a, 'bank', 'b1');
      expect(await sync(a)).toEqual(['GET /api/vault/changes', 'POST /api/login', 'GET /api/vault/changes', 'POST /api/vault/changes']);
      expect(await sync(a)).toEqual(['GET /api/vault/changes']);
    } finally {
      await shortLived.dispose();
    }
  }, 30000);

  it("while the vault is open another device's change arrives within seconds, unasked; a lock ends the wait", async () => {
    const a = device(server.url);
    await a.session.create(`news+${Date.now()}@example.com`, 'correct horse');
    await add(a, 'mail', 'm1');
    await sync(a);
    const b = await copyOf(a, server.url, true, true);
    b.session.enterVault();
    await sync(b);
    // B waits on the server; A's edit reaches it with no cycle asked for on B.
    await vi.waitFor(() => expect(b.inFlight).toBe(1));
    b.requests.length = 0;
    await a.session.upsertItem({ ...byName(a, 'mail'), password: 'm2' });
    const pushed = Date.now();
    await sync(a);
    await vi.waitFor(() => expect(names(b)).toEqual(['mail:m2']), { timeout: 3000 });
    expect(Date.now() - pushed).toBeLessThan(3000);
    // the answer of the wait sent before (counted above) served as the cycle's pull, and B had
    // nothing to push: the cycle sent nothing, and the next wait began
    await vi.waitFor(() => expect(b.inFlight).toBe(1));
    expect(b.requests).toEqual(['GET /api/vault/changes (waiting)']);
    const records = (d: Device) => (JSON.parse(d.storage.getItem(VAULT_KEY)!) as EncryptedVault).records.map((r) => JSON.stringify(r)).sort();
    await vi.waitFor(() => expect(records(b)).toEqual(records(a)));

    b.session.lock();
    await vi.waitFor(() => expect(b.inFlight).toBe(0));
    b.requests.length = 0;
    await add(a, 'bank', 'b1');
    await sync(a);
    // nothing may come: a device still waiting after its lock would have heard of the push by now
    await new Promise((r) => setTimeout(r, 500));
    expect(b.requests).toEqual([]);
    // after the next unlock the first cycle logs in again (no token outlives a lock), and the
    // wait for news starts over
    await b.session.unlock('correct horse');
    b.session.enterVault();
    expect(await sync(b)).toEqual(['POST /api/login', 'GET /api/vault', 'PUT /api/vault', 'GET /api/vault/changes (waiting)']);
    b.session.lock();
  }, 30000);

  it('what a wait for news brings is checked as a pull is: a forged deletion in it fails the cycle and changes nothing', async () => {
    const a = device(server.url);
    await a.session.create(`news-lie+${Date.now()}@example.com`, 'correct horse');
    await add(a, 'mail', 'm1');
    await add(a, 'bank', 'b1');
    await sync(a);
    const victim = await copyOf(a, proxy.url, true, true);
    victim.session.enterVault();
    await sync(victim);
    const before = victim.storage.getItem(VAULT_KEY);
    const held = names(victim);
    const mail = (JSON.parse(before!) as EncryptedVault).records.find((r) => r.id === byName(victim, 'mail').id)!;
    const off = proxy.on({ method: 'GET', path: '/api/vault/changes' }, async (ctx) => {
      const answer = await ctx.forward();
      if (!new URLSearchParams(ctx.query).has('wait')) return answer;
      const body = JSON.parse(answer.body) as { records: VaultRecord[] };
      const forged = { ...mail, updatedAt: FAR_FUTURE, deleted: true, cipher: { iv: 'AAAAAAAAAAAAAAAA', ct: 'AAAAAAAAAAAAAAAAAAAAAA', v: 1 } };
      return { ...answer, body: JSON.stringify({ ...body, records: [...body.records, forged] }) };
    });
    const pushes = proxy.requests.length;
    try {
      await vi.waitFor(() => expect(victim.inFlight).toBe(1));
      await a.session.upsertItem({ ...byName(a, 'bank'), password: 'b2' });
      await sync(a);
      await vi.waitFor(() => expect(victim.session.getState().syncState).toBe('error'), { timeout: 3000 });
      expect(victim.session.getState().syncMessage).toMatch(/deletion of item .* that this vault did not make/);
      expect(names(victim)).toEqual(held);
    } finally {
      off();
      victim.session.lock();
    }
    expect(victim.storage.getItem(VAULT_KEY)).toBe(before);
    expect(proxy.requests.slice(pushes).filter((r) => r.method !== 'GET')).toEqual([]);
  }, 30000);

  it('a device of the release before the routes of changes syncs beside this one through the same server', async () => {
    const a = device(server.url);
    await a.session.create(`mixed+${Date.now()}@example.com`, 'correct horse');
    await add(a, 'mail', 'm1');
    await add(a, 'bank', 'b1');
    await add(a, 'forum', 'f1');
    await sync(a);
    const older = await copyOf(a, server.url, false);
    await sync(older);
    await sync(a);

    // The older device edits, adds and deletes, pushing whole documents.
    await older.session.upsertItem({ ...byName(older, 'mail'), password: 'm2' });
    await add(older, 'shop', 's1');
    await older.session.deleteForever(byName(older, 'forum').id);
    expect(await sync(older)).toEqual(['POST /api/login', 'GET /api/vault', 'PUT /api/vault']);
    // This device gets exactly that as what changed.
    expect(await sync(a)).toEqual(['GET /api/vault/changes']);
    expect(names(a)).toEqual(['bank:b1', 'mail:m2', 'shop:s1']);

    // And the other way: this device's edit and deletion reach the older one in the whole document.
    await a.session.upsertItem({ ...byName(a, 'bank'), password: 'b2' });
    await a.session.deleteForever(byName(a, 'shop').id);
    expect(await sync(a)).toEqual(['GET /api/vault/changes', 'POST /api/vault/changes']);
    await sync(older);
    expect(names(older)).toEqual(['bank:b2', 'mail:m2']);
    // Both end on the same records, and neither brings a deleted item back.
    await sync(a);
    const key = (r: VaultRecord) => JSON.stringify(r);
    const storedOf = (d: Device) => (JSON.parse(d.storage.getItem(VAULT_KEY)!) as EncryptedVault).records.map(key).sort();
    expect(storedOf(older)).toEqual(storedOf(a));
    expect(names(a)).toEqual(['bank:b2', 'mail:m2']);
  }, 30000);

  describe('a lying server on the routes of changes', () => {
    let owner: Device;
    let victim: Device;
    let olderBank: VaultRecord;

    beforeAll(async () => {
      owner = device(server.url);
      await owner.session.create(`victim+${Date.now()}@example.com`, 'correct horse');
      await add(owner, 'mail', 'm1');
      await add(owner, 'bank', 'b1');
      await sync(owner);
      olderBank = (JSON.parse(owner.storage.getItem(VAULT_KEY)!) as EncryptedVault).records.find((r) => r.id === byName(owner, 'bank').id)!;
      victim = await copyOf(owner, proxy.url);
      await sync(victim);
      await owner.session.upsertItem({ ...byName(owner, 'bank'), password: 'b2' });
      await sync(owner);
    }, 30000);

    const record = (name: string) =>
      (JSON.parse(owner.storage.getItem(VAULT_KEY)!) as EncryptedVault).records.find((r) => r.id === byName(owner, name).id)!;

    // Each row: what the server slips into a delta, and what the device must say.
    const attacks: Array<[string, () => (body: any) => unknown, RegExp]> = [
      [
        "item X's record carrying item Y's cipher, with a newer time",
        () => (body) => ({ ...body, records: [...body.records, { ...record('mail'), cipher: record('bank').cipher, updatedAt: FAR_FUTURE }] }),
        /record of item .* holding another item's contents/,
      ],
      [
        'an old cipher of an item replayed with a newer time',
        () => (body) => ({ ...body, records: [{ ...olderBank, updatedAt: FAR_FUTURE }] }),
        /time its contents do not have/,
      ],
      [
        'a tombstone with a huge time and a cipher that opens to nothing',
        () => (body) => ({ ...body, records: [{ ...record('mail'), updatedAt: FAR_FUTURE, deleted: true, cipher: { iv: 'AAAAAAAAAAAAAAAA', ct: 'AAAAAAAAAAAAAAAAAAAAAA', v: 1 } }] }),
        /deletion of item .* that this vault did not make/,
      ],
      [
        "an item's own record marked as deleted",
        () => (body) => ({ ...body, records: [{ ...record('mail'), deleted: true }] }),
        /deletion of item .* that this vault did not make/,
      ],
      [
        'a record whose clear type was changed',
        () => (body) => ({ ...body, records: [{ ...record('mail'), type: 'note' }] }),
        /type its contents do not have/,
      ],
      [
        'two versions of one item in one delta, the older one last',
        () => (body) => ({ ...body, records: [record('bank'), { ...olderBank }] }),
        /two records for item/,
      ],
      [
        'an older version of the vault, replayed',
        () => (body) => ({ ...body, version: body.version - 2 }),
        /went back in time/,
      ],
    ];

    it.each(attacks)('refuses %s, keeps what it holds and pushes nothing', async (_what, attack, message) => {
      const before = victim.storage.getItem(VAULT_KEY);
      const held = names(victim);
      const off = proxy.on({ method: 'GET', path: '/api/vault/changes' }, rewriteJson(attack()));
      const seen = proxy.requests.length;
      try {
        await victim.session.syncNow();
      } finally {
        off();
      }
      expect(victim.session.getState().syncMessage).toMatch(message);
      expect(victim.storage.getItem(VAULT_KEY)).toBe(before);
      expect(names(victim)).toEqual(held);
      expect(proxy.requests.slice(seen).filter((r) => r.method !== 'GET' && r.path !== '/api/login')).toEqual([]);
    });

    it('withholding what changed costs the victim nothing: its own edit meets a conflict that brings the change', async () => {
      // The victim holds the latest version, then the owner pushes a change it has not seen.
      await sync(victim);
      await owner.session.upsertItem({ ...byName(owner, 'bank'), password: 'b3' });
      await sync(owner);
      await victim.session.upsertItem({ ...byName(victim, 'mail'), password: 'm2' });
      // "Nothing new" at the version the victim holds, though the owner has pushed since.
      const off = proxy.on({ method: 'GET', path: '/api/vault/changes', times: 1 }, async (ctx) => {
        const truth = JSON.parse((await ctx.forward()).body) as { version: number };
        return { status: 200, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ version: truth.version - 1, records: [], removed: [] }) };
      });
      const seen: string[] = [];
      const stop = proxy.observe((req, answer) => seen.push(`${req.method} ${req.path} ${answer.status}`));
      try {
        await sync(victim);
      } finally {
        off();
        stop();
      }
      expect(seen.filter((s) => s.startsWith('POST /api/vault/changes'))).toEqual([
        'POST /api/vault/changes 409', 'POST /api/vault/changes 200',
      ]);
      expect(names(victim)).toEqual(['bank:b3', 'mail:m2']);
      await sync(owner);
      expect(names(owner)).toEqual(['bank:b3', 'mail:m2']);
    });

    it('a delta replayed from before a change the victim holds takes nothing back: the victim pushes its record again', async () => {
      await sync(victim);
      const held = names(victim);
      const heldBank = byName(victim, 'bank').password;
      // The bank record from before its rotation, as the server sent it then, at today's version.
      const off = proxy.on({ method: 'GET', path: '/api/vault/changes', times: 1 }, async (ctx) => {
        const truth = JSON.parse((await ctx.forward()).body) as { version: number };
        return { status: 200, headers: { 'content-type': 'application/json' }, body: JSON.stringify({ version: truth.version, records: [olderBank], removed: [] }) };
      });
      const pushed: string[] = [];
      const stop = proxy.observe((req, answer) => {
        if (req.method === 'POST' && req.path === '/api/vault/changes') pushed.push(`${answer.status} ${req.body}`);
      });
      try {
        await sync(victim);
      } finally {
        off();
        stop();
      }
      expect(names(victim)).toEqual(held);
      expect(byName(victim, 'bank').password).toBe(heldBank);
      // the server is told the bank record it should hold, and nothing else
      expect(pushed).toHaveLength(1);
      expect(pushed[0]).toMatch(/^200 /);
      expect((JSON.parse(pushed[0].slice(4)) as { vault: EncryptedVault }).vault.records.map((r) => r.id)).toEqual([byName(victim, 'bank').id]);
      await sync(owner);
      expect(byName(owner, 'bank').password).toBe(heldBank);
    });
  });
});
