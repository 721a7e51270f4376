// Two devices (two vault sessions with their own in-memory stores) syncing through the real sync
// server binary, started here on a free loopback port with a throw-away database.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  VaultSession, MemoryStorage, VAULT_KEY, SETTINGS_KEY, deriveMasterKey, deriveSubkeys, makeAuthProof,
  type KdfParams,
} from '../engine';
import type { VaultItem } from '../items';
import { createSyncFunctions, loginAccount, lookupKdf, PASSWORD_CHANGED_ELSEWHERE, REFUSED_ACCOUNT, type FetchLike } from './index';
import { serverBinaryPresent, startServer, SERVER_BINARY, type RunningServer } from './testing/server-process';
import { realKdf, smallKdf, steppingClock } from './testing/session-fixtures';

const present = serverBinaryPresent();
if (!present) console.warn(`sync integration tests skipped: no sync server binary at ${SERVER_BINARY} (run make server)`);


// One clock for both devices.
const clock = steppingClock();

interface Device {
  session: VaultSession;
  storage: MemoryStorage;
  requests: string[];
  inFlight: number;
  mostInFlight: number;
  /** Runs before each request is sent; the tests interleave other work here, or answer in the server's place. */
  before: ((method: string, path: string) => Promise<Response | void>) | null;
}

const lastInit = new Map<Device, RequestInit>();

function device(url: string | null, kdfParams: () => KdfParams = smallKdf, storage = new MemoryStorage(), ownClock = clock): Device {
  const d: Device = { session: null!, storage, requests: [], inFlight: 0, mostInFlight: 0, before: null };
  const wrapped: FetchLike = async (input, init) => {
    const path = new URL(input).pathname;
    const method = init.method ?? 'GET';
    d.requests.push(`${method} ${path}`);
    lastInit.set(d, init);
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
    clock: ownClock,
    activity: null,
    formatTime: () => '12:34:56',
    kdfParams,
  });
  if (url !== null) d.session.updateSettings({ ...d.session.getState().settings, syncUrl: url });
  return d;
}

const state = (d: Device) => d.session.getState();
// A push of this version (what changed) or of an older one (the whole document).
const isPush = (method: string, path: string) =>
  (method === 'POST' && path === '/api/vault/changes') || (method === 'PUT' && path === '/api/vault');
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

  // Device A creates a vault and its first cycle registers the account; device B restores it
  // (real key-derivation costs), or, where the restore is not what a test is about, starts from a
  // copy of A's store (cheap costs).
  async function pair(how: 'restore' | 'copy' = 'copy', aKdf = how === 'restore' ? realKdf : smallKdf): Promise<{ a: Device; b: Device; account: string }> {
    const account = newAccount();
    const a = device(url + '/', aKdf);
    await a.session.create(account, 'correct horse');
    await addItem(a, 'first');
    await addItem(a, 'second');
    await syncOk(a);
    // A device that never synced with this server registers after the refused login, without asking the lookup.
    expect(a.requests.slice(0, 4)).toEqual(['POST /api/login', 'POST /api/register', 'GET /api/vault', 'PUT /api/vault']);
    const b = how === 'restore' ? device(null) : copyOf(a, url, clock, aKdf);
    if (how === 'restore') await b.session.restoreFromSync(`  ${url}  `, account, 'correct horse');
    else await b.session.unlock('correct horse');
    return { a, b, account };
  }

  // A second device holding what `from` stores, locked.
  function copyOf(from: Device, syncUrl: string, ownClock = clock, kdf = smallKdf): Device {
    const storage = new MemoryStorage();
    for (const [k, v] of from.storage.values) storage.setItem(k, v);
    storage.setItem(SETTINGS_KEY, JSON.stringify({ ...state(from).settings, syncUrl }));
    return device(null, kdf, storage, ownClock);
  }

  it('registers a new account on the first cycle and restores it on a second device', async () => {
    const { a, b, account } = await pair('restore');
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
    await a.session.deleteForever(first.id);
    // A deletes "second", B edits it afterwards: it comes back on both
    await a.session.deleteForever(second.id);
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
      if (isPush(method, path) && !raced) {
        raced = true;
        await syncOk(b);
      }
    };
    a.requests.length = 0;
    await syncOk(a);
    // (the token of A's last cycle serves: no login)
    expect(a.requests).toEqual(['GET /api/vault/changes', 'POST /api/vault/changes', 'POST /api/vault/changes']);
    a.before = null;
    expect(new Set(byName(a))).toEqual(new Set(['A during race', 'B during race', 'second', 'first']));
    // the server took the merged document: B gets A's item with a plain cycle
    await syncOk(b);
    expect(state(b).items).toEqual(state(a).items);

    // two other pushes during one cycle: the cycle merges each and pushes again until the server
    // holds this device's records, and only then says "Synced"
    await addItem(a, 'A again');
    let races = 0;
    a.before = async (method, path) => {
      if (isPush(method, path) && races < 2) {
        races++;
        await addItem(b, `B race ${races}`);
        await syncOk(b);
      }
    };
    a.requests.length = 0;
    await syncOk(a);
    a.before = null;
    expect(a.requests.filter((r) => r === 'POST /api/vault/changes')).toHaveLength(3);
    expect(byName(a)).toEqual(expect.arrayContaining(['B race 1', 'B race 2', 'A again']));
    expect(state(a).unsyncedChanges).toBe(0);
    await syncOk(b);
    expect(state(b).items).toEqual(state(a).items);

    // a server that refuses every push: never "Synced", the edit counted as not on the server
    // (the retry's timing is the schedule's own test), delivered once the server takes pushes again
    const refused = await addItem(a, 'refused everywhere');
    a.before = async (method, path) => {
      if (!isPush(method, path)) return;
      // What changed since the push's base version, as the server would answer a stale push.
      const { baseVersion } = JSON.parse(String(lastInit.get(a)!.body)) as { baseVersion: number };
      const since = await fetch(`${url}/api/vault/changes?since=${baseVersion}`, { headers: lastInit.get(a)!.headers });
      return new Response(await since.text(), { status: 409, headers: { 'content-type': 'application/json' } });
    };
    await a.session.syncNow();
    expect(state(a).syncState).toBe('error');
    expect(state(a).syncMessage).toMatch(/not on it yet/);
    expect(state(a).isSynced(state(a).items.find((i) => i.id === refused.id)!)).toBe(false);
    expect(state(a).unsyncedChanges).toBe(1);
    a.before = null;
    await syncOk(a, b);
    expect(byName(b)).toContain('refused everywhere');
  });

  it('a restore that fails writes nothing', async () => {
    const { account } = await pair('restore');
    const c = device(null);
    await c.session.create('someone@else.example', 'own password');
    await addItem(c, 'local only');
    await c.session.updateSettings({ ...state(c).settings, syncUrl: 'https://other.example' });
    const before = new Map(c.storage.values);
    await expect(c.session.restoreFromSync(url, 'nobody@example.com', 'x')).rejects.toThrow(REFUSED_ACCOUNT);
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
    expect(state(a).syncMessage).toBe(`Sync server unreachable: nothing answered at ${new URL(url).host}. Check the sync server address and that the server is running.`);
    expect(stored(a)).toBe(storedBefore);
    expect(state(a).items).toBe(itemsBefore);
    // once the server is back the change goes through
    await server.restart();
    await syncOk(a);
    expect(byName(a)).toContain('made offline');
  });

  it('a change of master password reaches the server at once, and a device on the old one takes the new one without losing an edit', async () => {
    const { a, b, account } = await pair('restore');
    const oldKdf = (await lookupKdf(url, account))!;
    const oldProof = await makeAuthProof((await deriveSubkeys(await deriveMasterKey('correct horse', oldKdf))).authKey);
    a.requests.length = 0;
    await a.session.changePassword('battery staple');
    // no syncNow: the change goes out by itself
    await vi.waitFor(() => expect(state(a).syncState).toBe('ok'));
    expect(a.requests).toEqual([
      'POST /api/login', // previous proof
      'GET /api/vault', // the re-keyed document goes whole: it is pulled whole to merge into
      'POST /api/account/proof', // the new proof and the re-keyed, merged document together
    ]);
    // the server now knows only the new proof, and the header it serves carries the new salt
    await expect(loginAccount(url, account, oldProof)).rejects.toThrow('Invalid account or master password');
    const newKdf = (await lookupKdf(url, account))!;
    expect(newKdf.salt).not.toBe(oldKdf.salt);
    expect(newKdf).toEqual(JSON.parse(stored(a)!).header.kdf);
    // the previous proof is forgotten: the next cycle uses the token the change gave, and asks
    // only what changed
    a.requests.length = 0;
    await syncOk(a);
    expect(a.requests).toEqual(['GET /api/vault/changes']);

    // the other device, still on the old proof and with an edit of its own, never registers
    await addItem(b, 'made on B before it knew');
    const bStored = stored(b);
    b.requests.length = 0;
    await b.session.syncNow();
    expect(state(b)).toMatchObject({ syncState: 'error', syncMessage: PASSWORD_CHANGED_ELSEWHERE, passwordPrompt: 'changed-elsewhere' });
    // B synced with this server before: the refusal alone tells, nothing else is asked
    expect(b.requests).toEqual(['POST /api/login']);
    expect(stored(b)).toBe(bStored);
    // a wrong answer changes nothing and asks again
    await expect(b.session.provideNewPassword('not it')).rejects.toThrow(/not the new master password/);
    expect(stored(b)).toBe(bStored);
    // the new password: B merges, pushes and keeps the server's header; no restore, nothing lost
    await b.session.provideNewPassword('battery staple');
    expect(state(b)).toMatchObject({ syncState: 'ok', passwordPrompt: null });
    expect(JSON.parse(stored(b)!).header).toEqual(JSON.parse(stored(a)!).header);
    await syncOk(a);
    expect(byName(a)).toContain('made on B before it knew');
    expect(state(b).items).toEqual(state(a).items);
    // B now unlocks with the new password and syncs plainly
    b.session.lock();
    await b.session.unlock('battery staple');
    b.requests.length = 0;
    await syncOk(b);
    expect(b.requests).toEqual(['POST /api/login', 'GET /api/vault', 'PUT /api/vault']);
  });

  // A changes the password to "battery staple" and the server takes it; B changes it to "my own"
  // while it cannot reach the server.
  async function changedOnBothOneOffline(a: Device, b: Device): Promise<void> {
    await a.session.changePassword('battery staple');
    await vi.waitFor(() => expect(state(a).syncState).toBe('ok'));
    b.before = async () => {
      throw new TypeError('fetch failed');
    };
    await b.session.changePassword('my own');
    await vi.waitFor(() => expect(state(b).syncState).toBe('error'));
  }

  it('a device whose own change of password never reached the server takes the one made elsewhere', async () => {
    const { a, b } = await pair('copy', realKdf);
    await changedOnBothOneOffline(a, b);
    b.before = null;
    await addItem(b, 'kept through both changes');
    await b.session.syncNow();
    expect(state(b).passwordPrompt !== null).toBe(true);
    b.requests.length = 0;
    await b.session.provideNewPassword('battery staple');
    // the server's password wins; B's own change is dropped, never sent over the other one
    expect(b.requests).not.toContain('POST /api/account/proof');
    expect(JSON.parse(stored(b)!).header).toEqual(JSON.parse(stored(a)!).header);
    await syncOk(a);
    expect(byName(a)).toContain('kept through both changes');
    b.session.lock();
    await b.session.unlock('battery staple');
    await syncOk(b);
  });

  it('a change of master password outlives a lock and a failed cycle, and completes at the next unlock', async () => {
    const { a, b, account } = await pair();
    a.before = async (_method, path) => {
      if (path === '/api/account/proof') return new Response('', { status: 503 });
    };
    await a.session.changePassword('battery staple');
    await vi.waitFor(() => expect(state(a).syncState).toBe('error'));
    expect(state(a).syncMessage).toBe('proof change failed (503)');
    await addItem(a, 'after the change');
    a.session.lock();
    a.before = null;
    // the server still takes the old password until the change completes
    await b.session.syncNow();
    expect(state(b).syncState).toBe('ok');

    await a.session.unlock('battery staple');
    a.requests.length = 0;
    await syncOk(a);
    expect(a.requests).toEqual(['POST /api/login', 'GET /api/vault', 'POST /api/account/proof']);
    // the server takes the new password: a device holding it syncs and sees the edit
    const c = copyOf(a, url);
    await c.session.unlock('battery staple');
    await syncOk(c);
    expect(byName(c)).toContain('after the change');
    expect(state(c).account).toBe(account);
  });

  it('a change whose answer is lost after the server committed is complete, with proof and header agreeing', async () => {
    const { a, account } = await pair();
    let dropped = false;
    a.before = async (_method, path) => {
      if (path === '/api/account/proof' && !dropped) {
        dropped = true;
        // the server does the work; the device never hears of it
        await fetch(`${url}${path}`, lastInit.get(a)!);
        throw new TypeError('fetch failed');
      }
    };
    await a.session.changePassword('battery staple');
    await vi.waitFor(() => expect(state(a).syncState).toBe('error'));
    expect(state(a).syncMessage).toMatch(/^Sync server unreachable: /);
    a.before = null;
    // the lookup and the stored header never disagree
    expect(await lookupKdf(url, account)).toEqual(JSON.parse(stored(a)!).header.kdf);
    a.requests.length = 0;
    await syncOk(a);
    // the previous proof is refused, the new one works: the change is done, nothing is sent twice
    expect(a.requests).toEqual(['POST /api/login', 'POST /api/login', 'GET /api/vault/changes']);
    a.requests.length = 0;
    await syncOk(a);
    expect(a.requests).toEqual(['GET /api/vault/changes']);
  });

  it('a password changed before the account ever reached the server still registers it', async () => {
    const account = newAccount();
    const a = device(url);
    await a.session.create(account, 'first password');
    await addItem(a, 'kept');
    await a.session.changePassword('second password');
    await vi.waitFor(() => expect(state(a).syncState).toBe('ok'));
    // neither proof logs in and the server has no such account, so the new proof registers it
    expect(a.requests).toEqual([
      'POST /api/login', 'POST /api/login', 'POST /api/register', 'GET /api/vault', 'PUT /api/vault',
    ]);
    const b = copyOf(a, url);
    await b.session.unlock('second password');
    await syncOk(b);
    expect(byName(b)).toEqual(['kept']);
  });

  it('keeps an edit made while a cycle runs, drops a result after lock, and runs one cycle at a time', async () => {
    const { a } = await pair();
    const first = state(a).items.find((i) => i.name === 'first')!;

    // an edit made while the cycle pulls survives the cycle and reaches the next one
    a.before = async (method) => {
      if (method === 'GET') {
        a.before = null;
        await edit(a, first.id, { name: 'edited mid-cycle' });
      }
    };
    await syncOk(a);
    expect(byName(a)).toContain('edited mid-cycle');
    expect(JSON.parse(stored(a)!).records).toHaveLength(2);
    await syncOk(a);
    const fresh = copyOf(a, url);
    await fresh.session.unlock('correct horse');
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
    const gone = copyOf(a, url);
    await gone.session.unlock('correct horse');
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
    // (each cycle pulls once: the whole document after the unlock, then what changed)
    expect(a.requests.filter((r) => r.startsWith('GET /api/vault'))).toEqual(['GET /api/vault', 'GET /api/vault/changes']);
    expect(state(a).syncState).toBe('ok');
  });

  // ---- one master-password state; what the status says ----

  async function opensEverywhere(account: string, password: string, ...devices: Device[]): Promise<void> {
    for (const d of devices) {
      d.session.lock();
      await d.session.unlock(password);
      await syncOk(d);
    }
    const fresh = device(null);
    await fresh.session.restoreFromSync(url, account, password);
    expect(state(fresh).items).toEqual(state(devices[0]).items);
  }

  it('a second change of master password made while the first is being confirmed ends on the second, everywhere', async () => {
    const { a, b, account } = await pair('copy', realKdf);
    await syncOk(b);
    let second: Promise<void> | null = null;
    a.before = async (_method, path) => {
      if (path === '/api/account/proof' && second === null) second = a.session.changePassword('third password');
    };
    await a.session.changePassword('second password');
    await vi.waitFor(() => expect(second).not.toBeNull(), { timeout: 20_000 });
    await second;
    a.before = null;
    await vi.waitFor(() => expect(state(a).syncState).toBe('ok'), { timeout: 20_000 });
    await syncOk(a);
    await b.session.syncNow();
    expect(state(b).passwordPrompt).toBe('changed-elsewhere');
    await b.session.provideNewPassword('third password');
    await opensEverywhere(account, 'third password', a, b);
    await expect(device(null).session.restoreFromSync(url, account, 'second password')).rejects.toThrow('Invalid account or master password');
  });

  it("a change made while another device's password is being taken waits for it: header and proof stay one password", async () => {
    const { a, b, account } = await pair('copy', realKdf);
    await syncOk(b);
    await a.session.changePassword('set on A');
    await vi.waitFor(() => expect(state(a).syncState).toBe('ok'), { timeout: 20_000 });
    await addItem(b, 'made on B');
    await b.session.syncNow();
    expect(state(b).passwordPrompt).toBe('changed-elsewhere');
    let change: Promise<void> | null = null;
    b.before = async (method, path) => {
      if (method === 'GET' && path === '/api/vault' && change === null) change = b.session.changePassword('set on B');
    };
    await b.session.provideNewPassword('set on A');
    await vi.waitFor(() => expect(change).not.toBeNull(), { timeout: 20_000 });
    await change;
    b.before = null;
    await vi.waitFor(() => expect(state(b).syncState).toBe('ok'), { timeout: 20_000 });
    await syncOk(b);
    // B's change reached the server after A's: A is asked for it in turn
    await a.session.syncNow();
    expect(state(a).passwordPrompt).toBe('changed-elsewhere');
    await a.session.provideNewPassword('set on B');
    expect(byName(a)).toContain('made on B');
    await opensEverywhere(account, 'set on B', a, b);
  });

  it('a change of master password whose save fails is taken back whole, and nothing of it reaches the server', async () => {
    const { a, account } = await pair('copy', realKdf);
    const setItem = a.storage.setItem.bind(a.storage);
    a.storage.setItem = (key: string, value: string) => {
      if (key === VAULT_KEY) throw Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
      setItem(key, value);
    };
    a.requests.length = 0;
    await expect(a.session.changePassword('never saved')).rejects.toThrow(/full/);
    a.storage.setItem = setItem;
    await syncOk(a);
    expect(a.requests).not.toContain('POST /api/account/proof');
    expect(state(a).unsyncedChanges).toBe(0);
    await opensEverywhere(account, 'correct horse', a);
  });

  it('a change whose previous proof was refused while the server throttled the new one logs in only with the new one from then on', async () => {
    const { a, b, account } = await pair('copy', realKdf);
    await syncOk(b);
    await changedOnBothOneOffline(a, b);
    // The previous proof is refused for real; the login with the new one meets the throttle.
    let logins = 0;
    b.before = async (_method, path) => {
      if (path === '/api/login' && ++logins === 2) {
        return new Response(JSON.stringify({ error: 'Too many failed attempts; try again in 1 s' }), { status: 429 });
      }
    };
    await b.session.syncNow();
    expect(state(b)).toMatchObject({ syncState: 'error', passwordPrompt: null });
    b.before = null;
    b.requests.length = 0;
    await b.session.syncNow();
    // One refused login, with the new proof: the previous one is never tried again.
    expect(b.requests).toEqual(['POST /api/login']);
    expect(state(b)).toMatchObject({ syncMessage: PASSWORD_CHANGED_ELSEWHERE, passwordPrompt: 'changed-elsewhere' });
    b.session.lock();
    await b.session.unlock('my own');
    b.requests.length = 0;
    await b.session.syncNow();
    expect(b.requests).toEqual(['POST /api/login']);
    await b.session.provideNewPassword('battery staple');
    await opensEverywhere(account, 'battery staple', a, b);
  });

  it('both devices change the password at once: the one that loses is asked for the other password, and nothing is lost', async () => {
    const { a, b, account } = await pair('copy', realKdf);
    await syncOk(b);
    await addItem(b, 'B before its change');
    b.before = async (_method, path) => {
      if (path !== '/api/account/proof' || b.before === null) return;
      b.before = null;
      // A's change lands between B's login and B's change: B's token dies with the old proof
      await a.session.changePassword('A wins');
      await vi.waitFor(() => expect(state(a).syncState).toBe('ok'), { timeout: 20_000 });
    };
    await b.session.changePassword('B loses');
    await vi.waitFor(() => expect(state(b).syncState).toBe('error'), { timeout: 20_000 });
    expect(state(b)).toMatchObject({ syncMessage: PASSWORD_CHANGED_ELSEWHERE, passwordPrompt: 'changed-elsewhere' });
    await b.session.provideNewPassword('A wins');
    await syncOk(a);
    expect(byName(a)).toContain('B before its change');
    await opensEverywhere(account, 'A wins', a, b);
  });

  it('an item saved from an editor left open after its deletion was merged comes back, and stays', async () => {
    const { a } = await pair('copy');
    // B's clock runs an hour ahead
    const ahead = steppingClock();
    const b = copyOf(a, url, { ...ahead, now: () => ahead.now() + 3_600_000 });
    await b.session.unlock('correct horse');
    const open = state(a).items.find((i) => i.name === 'first')!;
    await b.session.deleteForever(open.id);
    await syncOk(b, a);
    expect(byName(a)).not.toContain('first');
    await a.session.upsertItem({ ...open, name: 'first, saved after the deletion' });
    await syncOk(a, b, a);
    expect(byName(a)).toContain('first, saved after the deletion');
    expect(state(b).items).toEqual(state(a).items);
  });

  it('registering a name already taken asks; another vault under it is refused, and a wiped server takes this one again', async () => {
    const { a, account } = await pair('copy', realKdf);
    const stranger = device(url);
    await stranger.session.create(account, 'another vault');
    await addItem(stranger, 'mine');
    await stranger.session.syncNow();
    expect(state(stranger)).toMatchObject({ syncState: 'error', passwordPrompt: 'account-taken' });
    await expect(stranger.session.provideNewPassword('correct horse')).rejects.toThrow(/holds another vault/);
    expect(byName(stranger)).toEqual(['mine']);

    // the server loses every account: A is asked, and uploads its vault again
    await server.wipe();
    await a.session.syncNow();
    expect(state(a).passwordPrompt).toBe('changed-elsewhere');
    await a.session.uploadVaultAgain();
    expect(state(a)).toMatchObject({ syncState: 'ok', passwordPrompt: null });
    await syncOk(a);
    const fresh = device(null);
    await fresh.session.restoreFromSync(url, account, 'correct horse');
    expect(state(fresh).items).toEqual(state(a).items);
  });
});
