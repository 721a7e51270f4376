// Devices whose clocks disagree, a server that is throttling, failing, slow or going back in time,
// and re-imports of a vault's own backup: against the real server binary (behind the lying proxy
// where a fault is needed), nothing the user did may be lost and every failure says what it is.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
  VaultSession, MemoryStorage, VAULT_KEY, SETTINGS_KEY, base64urlEncode, randomBytes, type Clock, type KdfParams,
} from '../engine';
import type { VaultItem } from '../items';
import { createSyncFunctions } from './index';
import { answerWith, hang, rewriteJson, startLyingProxy, type LyingProxy } from './testing/lying-proxy';
import { serverBinaryPresent, startServer, type RunningServer } from './testing/server-process';

const present = serverBinaryPresent();
const cheapKdf = (): KdfParams => ({ alg: 'argon2id', t: 1, m: 256, p: 1, salt: base64urlEncode(randomBytes(16)) });

// Real time plus a fixed skew per device; timers never fire (cycles run through syncNow).
const skewed = (offsetMs: number): Clock => {
  let last = 0;
  return {
    now: () => (last = Math.max(last + 1, Date.now() + offsetMs)),
    setTimeout: () => ({}),
    clearTimeout: () => undefined,
  };
};

interface Device {
  session: VaultSession;
  storage: MemoryStorage;
}

function device(syncUrl: string, offsetMs = 0, storage = new MemoryStorage(), timeoutMs?: number): Device {
  const session = new VaultSession({
    storage,
    sync: createSyncFunctions(timeoutMs ? { timeoutMs } : {}),
    clock: skewed(offsetMs),
    activity: null,
    formatTime: () => 'now',
    kdfParams: cheapKdf,
  });
  session.updateSettings({ ...session.getState().settings, syncUrl });
  return { session, storage };
}

const items = (d: Device) => d.session.getState().items;
const named = (d: Device, name: string) => items(d).find((i) => i.name === name);
const stored = (d: Device) => d.storage.getItem(VAULT_KEY);

async function syncOk(...devices: Device[]): Promise<void> {
  for (const d of devices) {
    await d.session.syncNow();
    expect(d.session.getState().syncMessage).toBe('Synced \u00b7 now');
  }
}

let n = 0;
const newAccount = () => `lose-nothing+${Date.now()}-${++n}@example.com`;
const HOUR = 3_600_000;

describe.skipIf(!present)('sync that loses nothing', () => {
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

  // A registers the account with one item; B starts from a copy of A's store with its own clock.
  async function pair(bOffsetMs: number, url = server.url, timeoutMs?: number) {
    const a = device(url, 0, undefined, timeoutMs);
    await a.session.create(newAccount(), 'pw');
    await a.session.upsertItem({ ...a.session.blankItem('login'), name: 'shared' });
    await syncOk(a);
    const storage = new MemoryStorage();
    storage.setItem(VAULT_KEY, stored(a)!);
    storage.setItem(SETTINGS_KEY, JSON.stringify(a.session.getState().settings));
    const b = device(url, bOffsetMs, storage, timeoutMs);
    await b.session.unlock('pw');
    return { a, b };
  }

  it("an edit made after seeing another device's version wins, though that device's clock runs an hour ahead", async () => {
    const { a, b } = await pair(HOUR);
    const id = named(a, 'shared')!.id;
    await b.session.upsertItem({ ...named(b, 'shared')!, notes: 'from B, clock ahead' });
    await syncOk(b, a);
    expect(named(a, 'shared')!.notes).toBe('from B, clock ahead');
    await a.session.upsertItem({ ...named(a, 'shared')!, notes: 'from A, later' });
    await syncOk(a, b, a);
    for (const d of [a, b]) expect(items(d).find((i) => i.id === id)!.notes).toBe('from A, later');

    // a deletion made the same way stays deleted
    await b.session.upsertItem({ ...named(b, 'shared')!, notes: 'B again' });
    await syncOk(b, a);
    await a.session.deleteForever(id);
    await syncOk(a, b, a);
    for (const d of [a, b]) expect(items(d).some((i) => i.id === id)).toBe(false);
  });

  it('re-importing this vault into itself adds nothing already there, and a changed copy gets its own id on every device', async () => {
    const { a, b } = await pair(0);
    const backup: VaultItem[] = JSON.parse(JSON.stringify(items(a)));
    const held = items(a).length;
    expect(await a.session.importItems(backup)).toBe(0);
    expect(items(a)).toHaveLength(held);
    expect(await a.session.importItems([{ ...backup[0], notes: 'changed in the file' }])).toBe(1);
    const copy = items(a).find((i) => i.name === 'shared' && i.id !== backup[0].id)!;
    expect(copy).toBeDefined();
    await a.session.deleteForever(copy.id);
    await syncOk(a, b);
    for (const d of [a, b]) expect(items(d).filter((i) => i.name === 'shared').map((i) => i.id)).toEqual([backup[0].id]);
  });

  // Each row: how the login is answered, and the message the cycle must end with.
  const faults: Array<[string, Parameters<LyingProxy['on']>[1], RegExp]> = [
    ['throttled, with the time in the text', answerWith(429, { error: 'Too many failed attempts; try again in 30 s' }, { 'retry-after': '30' }), /^Too many failed attempts; try again in 30 s$/],
    ['throttled, the time only in Retry-After', answerWith(429, {}, { 'retry-after': '42' }), /^Too many attempts; try again in 42 s$/],
    ['failing inside', answerWith(503, { error: 'Service Unavailable' }), /^Service Unavailable$/],
    ['failing without a word', answerWith(500, ''), /^login failed \(500\)$/],
    ['not answering', hang(), /^The sync server did not answer within 300 ms\.$/],
  ];

  it.each(faults)('a login that is %s ends the cycle with its own message and never registers', async (_what, hook, message) => {
    // B has not synced since its unlock: its first cycle logs in.
    const { b } = await pair(0, proxy.url, 300);
    await b.session.upsertItem({ ...b.session.blankItem('login'), name: 'unsynced' });
    const storedBefore = stored(b);
    proxy.on({ method: 'POST', path: '/api/login' }, hook);
    const seen = proxy.requests.length;
    await b.session.syncNow();
    expect(b.session.getState().syncState).toBe('error');
    expect(b.session.getState().syncMessage).toMatch(message);
    expect(proxy.requests.slice(seen).map((r) => r.path)).toEqual(['/api/login']);
    expect(stored(b)).toBe(storedBefore);
    proxy.clear();
    await syncOk(b);
    expect(named(b, 'unsynced')).toBeDefined();
  });

  it('a server that goes back to an older version is refused, and nothing changes until it is honest again', async () => {
    const { a, b } = await pair(0, proxy.url);
    await syncOk(b);
    // remember what the server answered before A's next push
    // (what changed since A's last cycle: A asks no more than that)
    let older: { version: number } | null = null;
    proxy.on({ method: 'GET', path: '/api/vault/changes', times: 1 }, rewriteJson((body) => (older = body)));
    await syncOk(a);
    await a.session.upsertItem({ ...a.session.blankItem('login'), name: 'newer' });
    await syncOk(a, b);
    expect(named(b, 'newer')).toBeDefined();
    // now the server answers with what changed as of an older version
    const heldBefore = items(b);
    const storedBefore = stored(b);
    proxy.on({ method: 'GET', path: '/api/vault/changes' }, () => ({ status: 200, headers: { 'content-type': 'application/json' }, body: JSON.stringify(older) }));
    await b.session.syncNow();
    expect(b.session.getState().syncMessage).toMatch(/went back in time: it sent version \d+ of this vault after this device had merged version \d+/);
    expect(b.session.getState().syncMessage).toMatch(/upload this device's vault to it again/);
    expect(items(b)).toBe(heldBefore);
    expect(stored(b)).toBe(storedBefore);
    proxy.clear();
    await syncOk(b);
  });
});
