// Two devices (two vault sessions with their own in-memory stores) syncing through the real sync
// server binary, started here on a free loopback port with a throw-away database.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  VaultSession, MemoryStorage, VAULT_KEY, SETTINGS_KEY, base64urlEncode, randomBytes, deriveMasterKey, deriveSubkeys, makeAuthProof,
  type Clock, type KdfParams,
} from '../engine';
import type { VaultItem } from '../items';
import { createSyncFunctions, loginAccount, lookupKdf, NO_VAULT_ON_SERVER, type FetchLike } from './index';
import { serverBinaryPresent, startServer, SERVER_BINARY, type RunningServer } from './testing/server-process';

const present = serverBinaryPresent();
if (!present) console.warn(`sync integration tests skipped: no sync server binary at ${SERVER_BINARY} (run make server)`);

// Small Argon2 costs keep the derivations of these tests fast; the protocol does not care.
const smallKdf = (): KdfParams => ({ alg: 'argon2id', t: 1, m: 256, p: 1, salt: base64urlEncode(randomBytes(16)) });

// One clock for both devices: strictly increasing times, so "later" is unambiguous. Timers are
// recorded but never fire; the tests run cycles with syncNow.
let tick = Date.now();
const clock: Clock = { now: () => (tick += 7), setTimeout: () => ({}), clearTimeout: () => undefined };

interface Device {
  session: VaultSession;
  storage: MemoryStorage;
  requests: string[];
  inFlight: number;
  mostInFlight: number;
  /** Runs before each request is sent; the tests interleave other work here, or answer in the server's place. */
  before: ((method: string, path: string) => Promise<Response | void>) | null;
}

function device(url: string | null): Device {
  const storage = new MemoryStorage();
  const d: Device = { session: null!, storage, requests: [], inFlight: 0, mostInFlight: 0, before: null };
  const wrapped: FetchLike = async (input, init) => {
    const path = new URL(input).pathname;
    const method = init.method ?? 'GET';
    d.requests.push(`${method} ${path}`);
    const injected = d.before ? await d.before(method, path) : undefined;
    if (injected) return injected;
    d.mostInFlight = Math.max(d.mostInFlight, ++d.inFlight);
    try {
      return await fetch(input, init);
    } finally {
      d.inFlight--;
    }
  };
  d.session = new VaultSession({
    storage,
    sync: createSyncFunctions({ fetch: wrapped }),
    clock,
    activity: null,
    formatTime: () => '12:34:56',
    kdfParams: smallKdf,
  });
  if (url !== null) d.session.updateSettings({ ...d.session.getState().settings, syncUrl: url });
  return d;
}

const state = (d: Device) => d.session.getState();
const stored = (d: Device) => d.storage.getItem(VAULT_KEY);
const byName = (d: Device) => state(d).items.map((i) => i.name);

async function addItem(d: Device, name: string, extra: Record<string, unknown> = {}): Promise<VaultItem> {
  const item = { ...d.session.blankItem('login'), name, ...extra };
  await d.session.upsertItem(item);
  return state(d).items.find((i) => i.id === item.id)!;
}

async function edit(d: Device, id: string, change: Record<string, unknown>): Promise<void> {
  const item = state(d).items.find((i) => i.id === id)!;
  await d.session.upsertItem({ ...item, ...change });
}

async function syncOk(...devices: Device[]): Promise<void> {
  for (const d of devices) {
    await d.session.syncNow();
    expect(state(d).syncMessage).toBe('Synced · 12:34:56');
    expect(state(d).syncState).toBe('ok');
  }
}

let n = 0;
const newAccount = () => `user+${Date.now()}-${++n}@example.com`;

describe.skipIf(!present)('sync through the real server', () => {
  let server: RunningServer;
  let url: string;
  beforeEach(async () => {
    server = await startServer();
    url = server.url;
  });
  afterEach(async () => {
    await server.dispose();
  });

  // Device A creates a vault and its first cycle registers the account; device B restores it.
  async function pair(): Promise<{ a: Device; b: Device; account: string }> {
    const account = newAccount();
    const a = device(url + '/');
    await a.session.create(account, 'correct horse');
    await addItem(a, 'first');
    await addItem(a, 'second');
    await syncOk(a);
    expect(a.requests.slice(0, 4)).toEqual(['POST /api/login', 'POST /api/register', 'GET /api/vault', 'PUT /api/vault']);
    const b = device(null);
    await b.session.restoreFromSync(`  ${url}  `, account, 'correct horse');
    return { a, b, account };
  }

  it('registers a new account on the first cycle and restores it on a second device', async () => {
    const { a, b, account } = await pair();
    expect(await lookupKdf(url, account)).toEqual(JSON.parse(stored(a)!).header.kdf);
    expect(byName(b)).toEqual(['second', 'first']);
    expect(state(b).items).toEqual(state(a).items);
    expect(state(b).account).toBe(account);
    expect(state(b).settings.syncUrl).toBe(url);
    expect(JSON.parse(b.storage.getItem(SETTINGS_KEY)!).syncUrl).toBe(url);
    // the restored device stores the server's document exactly as it was pulled
    expect(stored(b)).toBe(stored(a));
    // and its own next cycle just logs in
    b.requests.length = 0;
    await syncOk(b);
    expect(b.requests).toEqual(['POST /api/login', 'GET /api/vault', 'PUT /api/vault']);
  });

  it('converges on edits to different items, and the later edit of one item wins whole', async () => {
    const { a, b } = await pair();
    const [second, first] = state(a).items;
    await addItem(a, 'from A');
    await edit(b, first.id, { name: 'first (B)' });
    await syncOk(a, b, a);
    expect(state(a).items).toEqual(state(b).items);
    // the server's order first, then what only A had
    expect(byName(a)).toEqual(['second', 'first (B)', 'from A']);

    // the same item on both: A's edit first, B's later; B's version wins with all its fields
    await edit(a, second.id, { name: 'second (A)', notes: 'A was here', username: 'a-user' });
    await edit(b, second.id, { name: 'second (B)' });
    await syncOk(a, b, a);
    const wonA = state(a).items.find((i) => i.id === second.id)!;
    expect(wonA.name).toBe('second (B)');
    expect(wonA.notes).toBeUndefined();
    expect(wonA.username).toBeUndefined();
    expect(state(b).items).toEqual(state(a).items);
    expect(JSON.parse(stored(a)!).records.map((r: { id: string }) => r.id)).toEqual(
      JSON.parse(stored(b)!).records.map((r: { id: string }) => r.id),
    );
  });

  it('a deletion beats an older edit, and a newer edit brings the item back', async () => {
    const { a, b } = await pair();
    const [second, first] = state(a).items;
    // B edits "first" before A deletes it: stays deleted on both
    await edit(b, first.id, { name: 'first (B, older)' });
    await a.session.deleteItem(first.id);
    // A deletes "second", B edits it afterwards: it comes back on both
    await a.session.deleteItem(second.id);
    await edit(b, second.id, { name: 'second (B, newer)' });
    await syncOk(a, b, a);
    expect(byName(a)).toEqual(['second (B, newer)']);
    expect(state(b).items).toEqual(state(a).items);
    const tombstones = JSON.parse(stored(b)!).records.filter((r: { deleted?: boolean }) => r.deleted);
    expect(tombstones.map((r: { id: string }) => r.id)).toEqual([first.id]);
  });

  it('a push by the other device between pull and push gives a conflict that the retry merges', async () => {
    const { a, b } = await pair();
    await addItem(a, 'A during race');
    await addItem(b, 'B during race');
    let raced = false;
    a.before = async (method, path) => {
      if (method === 'PUT' && path === '/api/vault' && !raced) {
        raced = true;
        await syncOk(b);
      }
    };
    a.requests.length = 0;
    await syncOk(a);
    expect(a.requests).toEqual(['POST /api/login', 'GET /api/vault', 'PUT /api/vault', 'PUT /api/vault']);
    a.before = null;
    expect(new Set(byName(a))).toEqual(new Set(['A during race', 'B during race', 'second', 'first']));
    // the server took the merged document: B gets A's item with a plain cycle
    await syncOk(b);
    expect(state(b).items).toEqual(state(a).items);

    // a second conflict on the retry ends the cycle without a third push; the next one merges
    await addItem(a, 'A again');
    let races = 0;
    a.before = async (method) => {
      if (method === 'PUT' && races < 2) {
        races++;
        await addItem(b, `B race ${races}`);
        await syncOk(b);
      }
    };
    a.requests.length = 0;
    await syncOk(a);
    a.before = null;
    expect(a.requests.filter((r) => r === 'PUT /api/vault')).toHaveLength(2);
    expect(byName(a)).toContain('B race 1');
    expect(byName(a)).not.toContain('B race 2');
    await syncOk(a, b);
    expect(byName(a)).toContain('B race 2');
    expect(state(b).items).toEqual(state(a).items);
  });

  it('a restore that fails writes nothing', async () => {
    const { account } = await pair();
    const c = device(null);
    await c.session.create('someone@else.example', 'own password');
    await addItem(c, 'local only');
    c.session.updateSettings({ ...state(c).settings, syncUrl: 'https://other.example' });
    const before = new Map(c.storage.values);
    await expect(c.session.restoreFromSync(url, 'nobody@example.com', 'x')).rejects.toThrow(NO_VAULT_ON_SERVER);
    await expect(c.session.restoreFromSync(url, account, 'wrong password')).rejects.toThrow(
      'Invalid account or master password',
    );
    expect(c.storage.values).toEqual(before);
    expect(byName(c)).toEqual(['local only']);
    expect(state(c).account).toBe('someone@else.example');
    // a working restore replaces that vault and sets the trimmed URL
    await c.session.restoreFromSync(` ${url}\n`, account, 'correct horse');
    expect(state(c).account).toBe(account);
    expect(JSON.parse(stored(c)!).header.account).toBe(account);
    expect(state(c).settings.syncUrl).toBe(url);
  });

  it('a failed cycle leaves the held vault and the store as they were', async () => {
    const { a } = await pair();
    await addItem(a, 'made offline');
    const storedBefore = stored(a);
    const itemsBefore = state(a).items;
    await server.stop();
    await a.session.syncNow();
    expect(state(a).syncState).toBe('error');
    let transport = '';
    await fetch(`${url}/healthz`).catch((e: Error) => (transport = e.message));
    expect(state(a).syncMessage).toBe(transport);
    expect(stored(a)).toBe(storedBefore);
    expect(state(a).items).toBe(itemsBefore);
    // once the server is back the change goes through
    await server.restart();
    await syncOk(a);
    expect(byName(a)).toContain('made offline');
  });

  it('after a change of master password the next cycle moves the server to the new proof', async () => {
    const { a, b, account } = await pair();
    const oldKdf = (await lookupKdf(url, account))!;
    const oldProof = await makeAuthProof((await deriveSubkeys(await deriveMasterKey('correct horse', oldKdf))).authKey);
    await a.session.changePassword('battery staple');
    await addItem(a, 'after change');
    a.requests.length = 0;
    await syncOk(a);
    expect(a.requests).toEqual([
      'POST /api/login', // new proof: refused
      'POST /api/login', // previous proof
      'POST /api/account/proof',
      'POST /api/login', // new proof again
      'GET /api/vault',
      'PUT /api/vault',
    ]);
    // the server now knows only the new proof, and the header it serves carries the new salt
    await expect(loginAccount(url, account, oldProof)).rejects.toThrow('Invalid account or master password');
    expect((await lookupKdf(url, account))!.salt).not.toBe(oldKdf.salt);
    // the previous proof is forgotten: the next cycle logs in at once
    a.requests.length = 0;
    await syncOk(a);
    expect(a.requests[0]).toBe('POST /api/login');
    expect(a.requests).not.toContain('POST /api/account/proof');

    // the other device, still on the old proof, gets a readable error and changes nothing
    const bStored = stored(b);
    await b.session.syncNow();
    expect(state(b).syncState).toBe('error');
    expect(state(b).syncMessage).toBe('Account already exists');
    expect(stored(b)).toBe(bStored);
    // restoring with the old password fails; with the new one it works
    await expect(b.session.restoreFromSync(url, account, 'correct horse')).rejects.toThrow(
      'Invalid account or master password',
    );
    await b.session.restoreFromSync(url, account, 'battery staple');
    expect(state(b).items).toEqual(state(a).items);
    await syncOk(b);
  });

  it('a refused proof change fails the cycle and the next cycle tries again', async () => {
    const { a, account } = await pair();
    await a.session.changePassword('battery staple');
    a.before = async (_method, path) => {
      if (path === '/api/account/proof') return new Response('', { status: 503 });
    };
    await a.session.syncNow();
    expect(state(a).syncState).toBe('error');
    expect(state(a).syncMessage).toBe('proof update failed (503)');
    a.before = null;
    a.requests.length = 0;
    await syncOk(a);
    expect(a.requests).toContain('POST /api/account/proof');
    const b = device(null);
    await b.session.restoreFromSync(url, account, 'battery staple');
    expect(state(b).items).toEqual(state(a).items);
  });

  it('a password changed before the account ever reached the server still registers it', async () => {
    const account = newAccount();
    const a = device(url);
    await a.session.create(account, 'first password');
    await addItem(a, 'kept');
    await a.session.changePassword('second password');
    await syncOk(a);
    // neither proof logs in, so the new proof registers the account
    expect(a.requests).toEqual(['POST /api/login', 'POST /api/login', 'POST /api/register', 'GET /api/vault', 'PUT /api/vault']);
    const b = device(null);
    await b.session.restoreFromSync(url, account, 'second password');
    expect(byName(b)).toEqual(['kept']);
  });

  it('keeps an edit made while a cycle runs, drops a result after lock, and runs one cycle at a time', async () => {
    const { a, account } = await pair();
    const first = state(a).items.find((i) => i.name === 'first')!;

    // an edit made between the pull and the push survives the cycle and reaches the next one
    a.before = async (method) => {
      if (method === 'PUT') {
        a.before = null;
        await edit(a, first.id, { name: 'edited mid-cycle' });
      }
    };
    await syncOk(a);
    expect(byName(a)).toContain('edited mid-cycle');
    expect(JSON.parse(stored(a)!).records).toHaveLength(2);
    const fresh = device(null);
    await syncOk(a);
    await fresh.session.restoreFromSync(url, state(a).account!, 'correct horse');
    expect(byName(fresh)).toContain('edited mid-cycle');

    // a lock while the cycle is under way: the result is dropped, nothing is written
    await addItem(a, 'before lock');
    const storedBefore = stored(a);
    a.before = async (method) => {
      if (method === 'GET') {
        a.before = null;
        a.session.lock();
      }
    };
    await a.session.syncNow();
    expect(state(a).status).toBe('locked');
    expect(state(a).items).toEqual([]);
    expect(state(a).syncState).toBe('idle');
    expect(stored(a)).toBe(storedBefore);

    // a reset while the cycle is under way: the erased vault does not come back
    const gone = device(url);
    await gone.session.restoreFromSync(url, account, 'correct horse');
    gone.before = async (method) => {
      if (method === 'PUT') {
        gone.before = null;
        gone.session.reset();
      }
    };
    await gone.session.syncNow();
    expect(state(gone).status).toBe('empty');
    expect(stored(gone)).toBeNull();
    expect(state(gone).items).toEqual([]);

    // two requests for a cycle never overlap
    await a.session.unlock('correct horse');
    a.mostInFlight = 0;
    a.requests.length = 0;
    await Promise.all([a.session.syncNow(), a.session.syncNow(), a.session.syncNow()]);
    expect(a.mostInFlight).toBe(1);
    // the second and third requests fold into one follow-up cycle
    expect(a.requests.filter((r) => r === 'POST /api/login')).toHaveLength(2);
    expect(state(a).syncState).toBe('ok');
  });
});
