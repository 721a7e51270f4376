// A model-based hunt for lost changes: three devices (vault sessions) with clocks up to an hour
// apart sync through their own fault-injecting proxies to the real server binary, under a seeded
// stream of edits, additions, deletions, imports, locks, offline spells, failed, dropped and
// silent answers, saves from stale editors (the item changed or deleted meanwhile), store writes
// that fail (also while a cycle runs), two other devices pushing while one device's cycle runs,
// and changes of master password at any moment: on any device, during the cycle that confirms an
// earlier change, after a change whose answer was lost, and while the device checks the password
// set on another one; concurrent edits of one item on two and three devices, moves to the trash,
// restores, emptying the trash and a month passing (the trash's purge). After the run quiesces
// every device must hold the same items and open with the password the server holds; for every
// item, and for that password, the survivor must be a change that no other change was made on top
// of: a change made after merging another one beats it, whatever the clocks say. And nothing is
// lost: every version any device saved is, on every device, the current version of its item or in
// its history (unless the history limit cut it, or the item was deleted for good after it), and
// every item moved to the trash is there, or its trashed version is in the item's history.
//
// CI runs the fixed seeds below (about a minute). A longer hunt:
//   CONVERGENCE_SEEDS=20 CONVERGENCE_OPS=1000 npx vitest run sync/convergence
// or chosen seeds: CONVERGENCE_SEED_LIST=5001,5002 CONVERGENCE_OPS=1000 … (CONVERGENCE_TIMEOUT_MS
// for more than ten minutes a seed; CONVERGENCE_TRACE=1 prints each change of master password,
// each answer to one and each answer to the question for another device's password, by op)
import { describe, expect, it } from 'vitest';
import {
  VaultSession, MemoryStorage, VAULT_KEY, SETTINGS_KEY, base64urlEncode, type Clock, type KdfParams,
} from '../engine';
import { HISTORY_VERSIONS, historyOf, isTrashed, TRASH_KEEP_MS, type VaultItem } from '../items';
import { createSyncFunctions } from './index';
import { DROP, answerWith, dropAfterCommit, hang, startLyingProxy, type Hook, type LyingProxy } from './testing/lying-proxy';
import { serverBinaryPresent, startServer, type RunningServer } from './testing/server-process';

const present = serverBinaryPresent();
const EXTRA_SEEDS = Number(process.env.CONVERGENCE_SEEDS ?? 0);
const OPS = Number(process.env.CONVERGENCE_OPS ?? 250);
// A long hunt on a busy machine outlasts the default (each change of master password derives
// with the real costs): CONVERGENCE_TIMEOUT_MS gives each seed more time.
const TIMEOUT_MS = Number(process.env.CONVERGENCE_TIMEOUT_MS ?? 600_000);
const SEEDS = process.env.CONVERGENCE_SEED_LIST
  ? process.env.CONVERGENCE_SEED_LIST.split(',').map(Number)
  : [1, 2, 3, ...Array.from({ length: EXTRA_SEEDS }, (_, i) => 1000 + i)];
const HOUR = 3_600_000;
const TRACE = (line: string) => { if (process.env.CONVERGENCE_TRACE) console.log(line); };

// mulberry32: small, seedable, good enough to pick operations.
function rng(seed: number) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { next, int: (n: number) => Math.floor(next() * n), pick: <T,>(xs: T[]): T => xs[Math.floor(next() * xs.length)] };
}

async function cycleEnded(session: VaultSession): Promise<void> {
  for (let waited = 0; session.getState().syncState === 'syncing' && waited < 30_000; waited += 20) {
    await new Promise((done) => setTimeout(done, 20));
  }
}

// Each change of an item is one node: `base` is the change the device held when it made it.
interface Change {
  tag: string;
  id: string;
  base: string | null;
  deleted: boolean;
  /** The store refused its write: it was taken back, though a cycle under way may have carried it. */
  refused?: boolean;
}

interface Dev {
  name: string;
  session: VaultSession;
  storage: MemoryStorage;
  proxy: LyingProxy;
  /** The password this device's own vault opens with. */
  password: string;
  /** Operations of this device left before it is back online; every request is dropped until then. */
  offlineFor: number;
  /** Takes away the hook that drops everything, while offline. */
  backOnline: (() => void) | null;
  /** Items as an editor opened earlier still shows them. */
  editors: VaultItem[];
}

class FailingStorage extends MemoryStorage {
  fail = false;
  override setItem(key: string, value: string): void {
    if (this.fail) throw Object.assign(new Error('The quota has been exceeded.'), { name: 'QuotaExceededError' });
    super.setItem(key, value);
  }
}

const saltFor = (seed: number) => base64urlEncode(new Uint8Array(16).map((_, i) => (seed * 31 + i) & 0xff));

async function runSeed(server: RunningServer, seed: number, ops: number) {
  const r = rng(seed);
  const changes = new Map<string, Change>();
  // Tags of changes the store refused while a cycle ran: none may be anywhere at the end.
  const refusedTags = new Set<string>();
  const account = `converge-${seed}-${Date.now()}@example.com`;
  let salt = 0;
  // Cheap costs for the vault; changes of master password use the real ones, because a device
  // taking the new password refuses weaker settings from the server.
  let realCosts = false;
  const kdf = (): KdfParams => ({
    alg: 'argon2id', t: realCosts ? 2 : 1, m: realCosts ? 32768 : 64, p: 1, salt: saltFor(seed * 100 + ++salt),
  });
  // Every device's clock moves on together when a month passes.
  let passed = 0;
  const skewedClock = (offset: number): Clock => {
    let last = 0;
    return { now: () => (last = Math.max(last + 1, Date.now() + offset + passed)), setTimeout: () => ({}), clearTimeout: () => undefined };
  };
  // Every version a device saved, by item and tag, with whether it was in the trash; and for each
  // item the op after which it was last deleted for good (its earlier versions may be gone).
  const versions: Array<{ id: string; tag: string; trashed: boolean; updatedAt: number; op: number }> = [];
  const buriedAt = new Map<string, number>();
  // Items in some device's trash when a month passed: any device may delete them from then on.
  const purgeable = new Map<string, number>();
  // Items moved to the trash or back: a change that keeps the tag.
  const toggled = new Set<string>();
  const devs: Dev[] = [];
  let opNo = 0;

  // The password the server holds: it moves only when a change of proof is committed, and then to
  // the password of the device that sent it.
  let serverPassword = 'first';
  // Each change of master password, with the password the device held when it made it.
  const passwordChanges: Array<{ password: string; base: string }> = [];

  async function makeDev(name: string, storage: MemoryStorage): Promise<Dev> {
    // Each device its own address, as on three machines: one's refused logins do not hold back another.
    const proxy = await startLyingProxy(server.url, { sourceAddress: `127.0.0.${devs.length + 2}` });
    const session = new VaultSession({
      storage,
      sync: createSyncFunctions({ timeoutMs: 400 }),
      clock: skewedClock(Math.round((r.next() * 2 - 1) * HOUR)),
      activity: null,
      formatTime: () => 'now',
      kdfParams: kdf,
    });
    session.updateSettings({ ...session.getState().settings, syncUrl: proxy.url });
    const dev: Dev = { name, session, storage, proxy, password: 'first', offlineFor: 0, backOnline: null, editors: [] };
    proxy.observe((req, answer) => {
      if (req.method === 'POST' && req.path === '/api/account/proof') TRACE(`op ${opNo} ${dev.name} proof answered ${answer.status} while holding ${dev.password}`);
      if (req.method === 'POST' && req.path === '/api/account/proof' && answer.status === 200) serverPassword = dev.password;
    });
    return dev;
  }

  const tagOf = (item: VaultItem) => String(item.notes ?? '');
  // The version of `id` the device holds now, as saved: recorded for the check at the end.
  const saved = (d: Dev, id: string) => {
    const item = d.session.getState().items.find((i) => i.id === id);
    if (!item) return;
    versions.push({ id, tag: tagOf(item), trashed: isTrashed(item), updatedAt: item.updatedAt, op: opNo });
    // A copy imported from an item long in the trash is due at once.
    if (isTrashed(item) && (item.trashedAt as number) + TRASH_KEEP_MS <= Date.now() + passed + HOUR) purgeable.set(id, opNo);
  };
  const buried = (id: string) => buriedAt.set(id, opNo);
  const held = (d: Dev) => d.session.getState().items;
  const unlocked = (d: Dev) => d.session.getState().status === 'unlocked' || d.session.getState().account !== null;
  // Offline for real: nothing the device sends reaches the server (the cycle a change of master
  // password starts at once included) until the spell ends.
  const setOffline = (d: Dev, ops: number) => {
    d.offlineFor = ops;
    if (ops > 0) {
      d.backOnline ??= d.proxy.on({ path: /.*/ }, () => DROP);
    } else {
      d.backOnline?.();
      d.backOnline = null;
    }
  };
  // The faults injected for one step go; an offline spell stays.
  const clearFaults = (d: Dev) => {
    d.proxy.clear();
    d.backOnline = null;
    setOffline(d, d.offlineFor);
  };

  // Device 0 creates the vault; the others start from copies of its store.
  const first = await makeDev('A', new FailingStorage());
  await first.session.create(account, 'first');
  devs.push(first);
  for (const name of ['B', 'C']) {
    const storage = new FailingStorage();
    storage.setItem(VAULT_KEY, first.storage.getItem(VAULT_KEY)!);
    storage.setItem(SETTINGS_KEY, first.storage.getItem(SETTINGS_KEY)!);
    const d = await makeDev(name, storage);
    storage.setItem(SETTINGS_KEY, JSON.stringify({ ...d.session.getState().settings, syncUrl: d.proxy.url }));
    await d.session.unlock('first');
    devs.push(d);
  }

  // A device whose save failed after it took another device's password holds that password while
  // its store still opens with the one before (the next write stores it): the user tries the
  // passwords they know, the newest first.
  async function unlockAgain(d: Dev) {
    const known = [d.password, serverPassword, ...passwordChanges.map((c) => c.password).reverse(), 'first'];
    for (const password of new Set(known)) {
      try {
        await d.session.unlock(password);
        d.password = password;
        return;
      } catch (e) {
        if ((e as Error).name !== 'WrongPassword') throw e;
      }
    }
    throw new Error(`seed ${seed}: ${d.name} opens with none of the passwords set`);
  }

  // The user answers the question for the password set on another device.
  async function answerPrompt(d: Dev) {
    const given = serverPassword;
    await d.session.provideNewPassword(given).catch(() => undefined);
    TRACE(`op ${opNo} ${d.name} answered prompt with ${given}: ${d.session.getState().syncState} ${d.session.getState().syncMessage}`);
    if (d.session.getState().syncState === 'ok') d.password = given;
  }

  // A change of master password, which may be taken back (a failed store write) or meet a vault
  // locked meanwhile. True once it holds.
  async function tryChange(d: Dev, password: string): Promise<boolean> {
    if (!unlocked(d)) return false;
    realCosts = true;
    try {
      await d.session.changePassword(password);
      return true;
    } catch (e) {
      expect(String(e), `seed ${seed}`).toMatch(/full|locked/i);
      return false;
    }
  }

  function changed(d: Dev, password: string) {
    TRACE(`op ${opNo} ${d.name} changed ${d.password} -> ${password} (server ${serverPassword})`);
    passwordChanges.push({ password, base: d.password });
    d.password = password;
  }

  async function changePassword(d: Dev, password: string) {
    if (await tryChange(d, password)) changed(d, password);
  }

  // The user changes the password while the device checks the one set on another device: the
  // check runs first, and the change is made on top of what it found.
  async function changeDuringAdoption(d: Dev, password: string) {
    const given = serverPassword;
    const adoption = d.session.provideNewPassword(given).then(() => true, () => false);
    const change = tryChange(d, password);
    if (await adoption) d.password = given;
    if (await change) changed(d, password);
  }

  async function sync(d: Dev, faults: boolean) {
    // Asked for the new password already: answer before trying the old one again (each refused
    // login counts towards the server's throttle on this address).
    if (d.session.getState().passwordPrompt !== null && d.password !== serverPassword) {
      await answerPrompt(d);
      return;
    }
    if (faults && r.next() < 0.3) {
      const hooks: Array<[string, string, Hook]> = [
        ['PUT', '/api/vault', answerWith(500, { error: 'injected' })],
        ['PUT', '/api/vault', dropAfterCommit()],
        ['POST', '/api/account/proof', dropAfterCommit()],
        ['GET', '/api/vault', hang()],
        ['POST', '/api/login', answerWith(503, { error: 'injected' })],
        ['GET', '/api/vault', () => DROP],
      ];
      const [method, path, hook] = r.pick(hooks);
      d.proxy.on({ method, path, times: 1 }, hook);
    }
    await d.session.syncNow();
    clearFaults(d);
    const s = d.session.getState();
    if (s.passwordPrompt !== null && serverPassword !== d.password) await answerPrompt(d);
  }

  for (; opNo < ops; opNo++) {
    const d = r.pick(devs);
    if (!unlocked(d)) {
      await unlockAgain(d);
      continue;
    }
    const roll = r.next();
    const tag = `${d.name}${opNo}`;
    const items = held(d);
    if (items.length > 0 && r.next() < 0.1) d.editors = [...d.editors.slice(-5), r.pick(items)];
    const storage = d.storage as FailingStorage;
    storage.fail = r.next() < 0.03;
    try {
      await apply(d, roll, tag, items);
    } catch (e) {
      // only a refused write may fail an operation; the change it made is taken back
      if (!storage.fail) throw e;
      expect(String(e), `seed ${seed}`).toMatch(/full/);
      const made = changes.get(tag);
      if (made) made.refused = true;
      // The device's own part of an edit made on several devices at once (or of emptying the
      // trash) is the change refused.
      for (const [t, c] of changes) if (t === `${tag}-${d.name}` || t.startsWith(`${tag}-x`)) c.refused = true;
    } finally {
      storage.fail = false;
    }
  }

  async function apply(d: Dev, roll: number, tag: string, items: VaultItem[]) {
    if (roll < 0.05 && d.editors.length > 0) {
      // an editor opened a while ago is saved: the item may have been changed or deleted since
      const stale = d.editors.splice(r.int(d.editors.length), 1)[0];
      changes.set(tag, { tag, id: stale.id, base: tagOf(stale), deleted: false });
      await d.session.upsertItem({ ...stale, notes: tag });
      saved(d, stale.id);
    } else if (roll < 0.25 || items.length === 0) {
      const item = { ...d.session.blankItem('login'), name: tag, notes: tag };
      changes.set(tag, { tag, id: item.id, base: null, deleted: false });
      await d.session.upsertItem(item);
      saved(d, item.id);
    } else if (roll < 0.45) {
      const item = r.pick(items);
      changes.set(tag, { tag, id: item.id, base: tagOf(item), deleted: false });
      await d.session.upsertItem({ ...item, notes: tag });
      saved(d, item.id);
    } else if (roll < 0.5) {
      // one item edited on two or three devices before any of them syncs
      const id = r.pick(items).id;
      const others = devs.filter((o) => o !== d && unlocked(o));
      for (const o of [d, ...others.slice(0, 1 + r.int(Math.max(1, others.length)))]) {
        const item = held(o).find((i) => i.id === id);
        if (!item) continue;
        const otag = `${tag}-${o.name}`;
        changes.set(otag, { tag: otag, id, base: tagOf(item), deleted: false });
        await o.session.upsertItem({ ...item, notes: otag });
        saved(o, id);
      }
    } else if (roll < 0.54) {
      const item = r.pick(items);
      changes.set(tag, { tag, id: item.id, base: tagOf(item), deleted: true });
      await d.session.deleteForever(item.id);
      buried(item.id);
    } else if (roll < 0.58) {
      const item = r.pick(items);
      toggled.add(item.id);
      if (isTrashed(item)) {
        await d.session.restoreItem(item.id);
      } else {
        await d.session.deleteItem(item.id);
      }
      saved(d, item.id);
    } else if (roll < 0.585) {
      const inTrash = items.filter(isTrashed);
      inTrash.forEach((item, k) => changes.set(`${tag}-x${k}`, { tag: `${tag}-x${k}`, id: item.id, base: tagOf(item), deleted: true }));
      await d.session.emptyTrash();
      for (const item of inTrash) buried(item.id);
    } else if (roll < 0.59) {
      // a month passes: whichever device is unlocked or syncs first deletes what the trash held
      // thirty days, with a deletion of a time the item fixes
      passed += TRASH_KEEP_MS + HOUR;
      // (a device locked now shows no items: what any device saved in the trash counts)
      for (const o of devs) for (const item of held(o).filter(isTrashed)) purgeable.set(item.id, opNo);
      for (const v of versions) if (v.trashed) purgeable.set(v.id, opNo);
    } else if (roll < 0.62) {
      // a re-import of two held items (fresh ids) and one new one, each tagged before the import:
      // a cycle under way may bring other devices' new items meanwhile
      const given = [r.pick(items), r.pick(items), d.session.blankItem('note')].map((i, k) => ({ ...i, name: `${tag}-${k}`, notes: `${tag}-${k}` }));
      await d.session.importItems(given);
      for (const item of held(d)) {
        const itag = tagOf(item);
        if (!itag.startsWith(`${tag}-`) || changes.has(itag)) continue;
        changes.set(itag, { tag: itag, id: item.id, base: null, deleted: false });
        saved(d, item.id);
      }
    } else if (roll < 0.66) {
      d.session.lock();
    } else if (roll < 0.7) {
      setOffline(d, 1 + r.int(6));
    } else if (roll < 0.71) {
      await changePassword(d, `pw-${opNo}`);
    } else if (roll < 0.715) {
      // changed again while the cycle confirming the first change runs
      await changePassword(d, `pw-${opNo}a`);
      await Promise.all([sync(d, true), changePassword(d, `pw-${opNo}b`)]);
    } else if (roll < 0.72) {
      // the server takes a change and its answer is lost; the user changes it again before any
      // other cycle: the next one must move the server to the password chosen last
      d.proxy.on({ method: 'POST', path: '/api/account/proof', times: 1 }, dropAfterCommit());
      await changePassword(d, `pw-${opNo}a`);
      await cycleEnded(d.session);
      clearFaults(d);
      await changePassword(d, `pw-${opNo}b`);
    } else if (roll < 0.745) {
      await othersPushDuringCycle(d, tag);
    } else if (roll < 0.76) {
      await refusedDuringCycle(d, tag, items);
    } else if (d.offlineFor > 0) {
      setOffline(d, d.offlineFor - 1);
    } else if (d.session.getState().passwordPrompt !== null && r.next() < 0.3) {
      // changed while the device checks the password set on another one
      await changeDuringAdoption(d, `pw-${opNo}`);
    } else {
      await sync(d, true);
    }
  }

  // The store refuses a change while a cycle runs: one that began before the change, or one that
  // starts while its save is under way. The change is refused, and must stay so.
  async function refusedDuringCycle(d: Dev, tag: string, items: VaultItem[]) {
    const storage = d.storage as FailingStorage;
    const cycleFirst = r.next() < 0.5;
    const kind = items.length === 0 ? 0 : r.int(3);
    const target = items.length > 0 ? r.pick(items) : null;
    let cycle = cycleFirst ? d.session.syncNow() : null;
    storage.fail = true;
    let change: Promise<unknown>;
    if (kind === 0) {
      const given = [d.session.blankItem('note'), d.session.blankItem('login')].map((i, k) => ({ ...i, name: `${tag}-${k}`, notes: `${tag}-${k}` }));
      for (const g of given) refusedTags.add(g.notes);
      change = d.session.importItems(given);
    } else if (kind === 1) {
      changes.set(tag, { tag, id: target!.id, base: tagOf(target!), deleted: false, refused: true });
      refusedTags.add(tag);
      change = d.session.upsertItem({ ...target!, notes: tag });
    } else {
      changes.set(tag, { tag, id: target!.id, base: tagOf(target!), deleted: true, refused: true });
      change = d.session.deleteForever(target!.id);
    }
    // the change is held (its save under way) when the cycle starts
    for (let i = 0; !cycleFirst && i < 50; i++) await Promise.resolve();
    cycle ??= d.session.syncNow();
    const outcome = await change.then(() => null, (e: unknown) => e);
    storage.fail = false;
    await cycle;
    if (outcome === null) {
      // the vault was locked meanwhile, say: nothing was asked of the store
      const made = changes.get(tag);
      if (made) made.refused = false;
      refusedTags.delete(tag);
      return;
    }
    expect(String(outcome), `seed ${seed}`).toMatch(/full|locked/i);
  }

  // This device's push meets a vault that the two others changed after it pulled.
  async function othersPushDuringCycle(d: Dev, tag: string) {
    const others = devs.filter((o) => o !== d && unlocked(o));
    const item = { ...d.session.blankItem('login'), name: tag, notes: tag };
    changes.set(tag, { tag, id: item.id, base: null, deleted: false });
    await d.session.upsertItem(item);
    for (const o of others) {
      const otag = `${tag}-${o.name}`;
      const theirs = { ...o.session.blankItem('login'), name: otag, notes: otag };
      changes.set(otag, { tag: otag, id: theirs.id, base: null, deleted: false });
      await o.session.upsertItem(theirs);
    }
    // Each of this device's pushes waits for one other device's push: both meet a newer vault.
    const pushing = [...others];
    d.proxy.on({ method: 'PUT', path: '/api/vault', times: others.length }, async () => {
      await pushing.shift()?.session.syncNow();
    });
    await d.session.syncNow();
    clearFaults(d);
  }

  // Quiescence: everyone unlocked and online, three fault-free rounds.
  for (const d of devs) {
    if (!unlocked(d)) await d.session.unlock(d.password);
    setOffline(d, 0);
  }
  // Failed logins of the run may have the server throttling this address: wait as it says.
  for (let round = 0, clean = 0; clean < 2 && round < 12; round++) {
    let allOk = true;
    for (const d of devs) {
      await sync(d, false);
      // What the trash held a month is deleted just after a cycle: that deletion needs one more.
      await new Promise((done) => setTimeout(done, 20));
      const message = d.session.getState().syncMessage;
      if (d.session.getState().syncState !== 'ok' || d.session.getState().unsyncedChanges > 0) allOk = false;
      const wait = /try again in (\d+) s/.exec(message);
      if (wait) await new Promise((done) => setTimeout(done, Number(wait[1]) * 1000 + 100));
    }
    clean = allOk ? clean + 1 : 0;
  }
  for (const d of devs) {
    expect(d.session.getState().syncState, `${d.name} seed ${seed}: ${d.session.getState().syncMessage}`).toBe("ok");
    // "Synced" means the server holds everything this device holds
    expect(d.session.getState().unsyncedChanges, `${d.name} seed ${seed}`).toBe(0);
    expect(d.session.getState().items.every(d.session.getState().isSynced), `${d.name} seed ${seed}`).toBe(true);
  }
  // Every device opens with the password the server holds, and no change of password was made
  // on top of it: a password changed later, after this one was known, would have won.
  for (const d of devs) {
    d.session.lock();
    await d.session.unlock(serverPassword);
    expect(d.session.getState().account, `${d.name} seed ${seed} opens with ${serverPassword}`).toBe(account);
  }
  if (passwordChanges.length > 0) {
    expect(passwordChanges.some((c) => c.password === serverPassword), `seed ${seed}: ${serverPassword}`).toBe(true);
  }
  expect(passwordChanges.some((c) => c.base === serverPassword), `seed ${seed}: ${serverPassword} was changed on top of`).toBe(false);

  // A change the store refused is on no device (and so not on the server).
  for (const d of devs) {
    const found = held(d).map(tagOf).filter((t) => refusedTags.has(t));
    expect(found, `${d.name} seed ${seed}: changes the store refused came back`).toEqual([]);
  }

  // Every device holds the same items.
  const view = (d: Dev) => JSON.stringify(held(d).map((i) => [i.id, tagOf(i)]).sort());
  expect(view(devs[1]), `seed ${seed}`).toBe(view(devs[0]));
  expect(view(devs[2]), `seed ${seed}`).toBe(view(devs[0]));

  // No change lost except to a concurrent one: the survivor of each id is a change nobody built on.
  // Which versions of which item a later change was made on (an imported copy starts with its
  // original's tag, so a version is named by item and tag).
  const version = (id: string, tag: string) => `${id}\u0000${tag}`;
  const builtOn = new Set([...changes.values()].filter((c) => !c.refused && c.base !== null).map((c) => version(c.id, c.base!)));
  const finalTag = new Map(held(devs[0]).map((i) => [i.id, tagOf(i)]));
  const ids = new Set([...changes.values()].map((c) => c.id));
  const story = (mine: Change[]) =>
    mine.map((c) => `${c.tag}${c.deleted ? ' (deletion)' : ''}${c.refused ? ' (write refused)' : ''} on ${c.base ?? 'nothing'}`).join(', ');
  for (const id of ids) {
    const mine = [...changes.values()].filter((c) => c.id === id);
    const tag = finalTag.get(id);
    if (tag !== undefined) {
      // A move to the trash or back keeps the tag: made after a change on that tag, it leaves the
      // item at the tag with the change in its history (the check below looks for it there).
      if (!toggled.has(id)) {
        expect(builtOn.has(version(id, tag)), `seed ${seed}: ${id} ends at ${tag}, which a later change was made on: ${story(mine)}`).toBe(false);
      }
      expect(mine.some((c) => c.tag === tag), `seed ${seed}: ${id} ends at an unknown version ${tag}`).toBe(true);
    } else {
      // gone: some deletion of it must be a change nobody built on, or it was never stored
      if (purgeable.has(id)) continue;
      const deletions = mine.filter((c) => (c.deleted && !c.refused && !builtOn.has(version(id, c.tag))) || mine.every((m) => m.refused));
      expect(deletions.length, `seed ${seed}: ${id} vanished without a standing deletion: ${story(mine)}`).toBeGreaterThan(0);
    }
  }
  // Nothing is lost: every version saved is the current one or in the history, on every device,
  // unless the limit cut it (the history holds that many newer ones) or the item was deleted for
  // good after it was saved. A version moved to the trash counts as its own.
  let versionsChecked = 0;
  for (const d of devs) {
    const byId = new Map(held(d).map((i) => [i.id, i]));
    for (const v of versions) {
      const item = byId.get(v.id);
      // A deletion for good may beat later saves (clocks disagree): what came before it is gone;
      // so is what the trash held a month, once any device deleted it (a later save, from an
      // editor or a device that had not seen it, brings the item back without it).
      if (buriedAt.has(v.id) || purgeable.has(v.id)) continue;
      expect(item, `${d.name} seed ${seed}: ${v.id} was never deleted for good, yet is gone (version ${v.tag})`).toBeDefined();
      const earlier = historyOf(item!);
      const found = [item!, ...earlier].some((x) => tagOf(x) === v.tag && isTrashed(x) === v.trashed);
      const cut = earlier.filter((x) => x.updatedAt >= v.updatedAt).length >= HISTORY_VERSIONS;
      const held = [item!, ...earlier].map((x) => `${tagOf(x)}${isTrashed(x) ? '(t)' : ''}@${x.updatedAt}`).join(' ');
      expect(found || cut, `${d.name} seed ${seed}: version ${v.tag}${v.trashed ? ' (in the trash)' : ''}@${v.updatedAt} of ${v.id} is lost; it holds ${held}; saved: ${versions.filter((w) => w.id === v.id).map((w) => `${w.tag}${w.trashed ? '(t)' : ''}@${w.updatedAt}#${w.op}`).join(' ')}`).toBe(true);
      versionsChecked++;
    }
    // byte for byte the same items everywhere, histories and trash included
    expect(JSON.stringify(held(d).slice().sort((a, b) => (a.id < b.id ? -1 : 1))), `${d.name} seed ${seed}`).toBe(
      JSON.stringify(held(devs[0]).slice().sort((a, b) => (a.id < b.id ? -1 : 1))),
    );
  }
  const pushesRefused = devs.reduce((n, d) => n + d.proxy.requests.filter((q) => q.method === 'PUT' && q.outcome === 409).length, 0);
  for (const d of devs) await d.proxy.close();
  return {
    ops, changes: changes.size, versions: versions.length, versionsChecked, trashed: versions.filter((v) => v.trashed).length,
    passwordChanges: passwordChanges.length, pushesRefused,
  };
}

describe.skipIf(!present)('three devices converge and lose nothing', () => {
  // A server per seed: its login throttle starts clean.
  it.each(SEEDS)('seed %i', async (seed) => {
    const server = await startServer();
    const outcome = await runSeed(server, seed, OPS).finally(() => server.dispose());
    console.log(`convergence seed ${seed}: ${JSON.stringify(outcome)}`);
    expect(outcome.changes).toBeGreaterThan(0);
  }, TIMEOUT_MS);
});
