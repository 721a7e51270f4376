// What sync costs as a user meets it, against the real server, this release beside the one
// before it in the same run: the bytes on the wire (counted by a loopback relay, heads included)
// and the time of an idle cycle and of a cycle after one edit, at 1,000 and 10,000 items; the
// server's time and memory per edit at each size; and how long another device's edit takes to
// show on a device that has the vault open. Run by bench/sync-aims.sh after bundling; never
// fails on a figure.
import { createServer, connect, type Server, type Socket } from 'node:net';
import { readFileSync } from 'node:fs';
import {
  createVault, encryptItem, MemoryStorage, PERIODIC_SYNC_MS, SYNC_DEBOUNCE_MS, VaultSession, VAULT_KEY, SETTINGS_KEY,
  type CycleResult, type EncryptedVault, type UnlockedVault,
} from '../engine';
import { BENCH_KDF, makeItem } from './sync-items';
import { createSyncFunctions, pushChanges, syncCycle, type CycleTimings } from '../sync';
import { serverBinaryPresent, startServer, SERVER_BINARY, type RunningServer } from '../sync/testing';

const SIZES = (process.env.SYNC_AIMS_ITEMS ?? '1000,10000').split(',').map(Number);
const ROUNDS = Number(process.env.SYNC_AIMS_ROUNDS ?? 5);
const SERVER_EDITS = 20;

// A relay between the device and the server that counts every byte each way.
interface Relay {
  url: string;
  take(): { sent: number; received: number };
  close(): Promise<void>;
}

async function startRelay(target: RunningServer): Promise<Relay> {
  let sent = 0;
  let received = 0;
  const sockets = new Set<Socket>();
  const server: Server = createServer((client) => {
    const upstream = connect(target.port, '127.0.0.1');
    for (const s of [client, upstream]) {
      sockets.add(s);
      s.on('close', () => sockets.delete(s));
      s.on('error', () => undefined);
    }
    client.on('data', (d: Buffer) => {
      sent += d.length;
      upstream.write(d);
    });
    upstream.on('data', (d: Buffer) => {
      received += d.length;
      client.write(d);
    });
    client.on('end', () => upstream.end());
    upstream.on('end', () => client.end());
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}`,
    take: () => {
      const counted = { sent, received };
      sent = 0;
      received = 0;
      return counted;
    },
    close: () => {
      for (const s of sockets) s.destroy();
      return new Promise((r) => server.close(() => r()));
    },
  };
}

function rssKiB(pid: number | null): number {
  if (pid === null) return NaN;
  const m = /VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : NaN;
}

const median = (xs: number[]) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const kb = (n: number) => (n >= 10_000 ? `${(n / 1000).toFixed(0)} KB` : `${n} B`);

interface Held {
  vault: UnlockedVault;
  version: number;
  merged: EncryptedVault;
  token: string | undefined;
}

async function cycleSizes(server: RunningServer, relay: Relay, n: number): Promise<void> {
  const now = Date.now();
  const created = await createVault(`aims-${n}-${now}@example.com`, 'bench password', { kdf: BENCH_KDF() });
  const proof = { kind: 'settled', proof: created.authProof } as const;
  let held: Held;
  // As the session does: the next cycle starts from what this one merged, with its token.
  const run = async (h: Held | null, vault: UnlockedVault, changes: boolean, timings?: CycleTimings) => {
    const outcome = await syncCycle(
      {
        syncUrl: relay.url,
        account: vault.header.account,
        proof,
        vault,
        signal: new AbortController().signal,
        knownVersion: h?.version ?? null,
        synced: changes && h ? { version: h.version, document: h.merged } : null,
        token: changes ? h?.token : null,
      },
      timings ? { timings } : {},
    );
    if (outcome.status !== 'succeeded') throw new Error(`cycle failed: ${outcome.message}`);
    const result: CycleResult = outcome.result;
    const next = result.vault!;
    if (result.syncedRecords) next.records.rememberSynced(result.syncedRecords);
    return { vault: next, version: result.version!, merged: result.merged, token: result.token };
  };
  const start = created.unlocked;
  start.items = Array.from({ length: n }, (_, i) => makeItem(i, now - n + i));
  held = await run(null, start, true);
  const bytes = JSON.stringify(held.merged).length;
  console.log(`${n} items (the document ${(bytes / 1024 / 1024).toFixed(2)} MiB)`);

  let edits = 0;
  for (const [label, changes] of [['this release (what changed)', true], ['the release before (the whole document)', false]] as const) {
    const idle: Array<{ ms: number; sent: number; received: number }> = [];
    const edit: Array<{ ms: number; sent: number; received: number; record: number; timings: CycleTimings }> = [];
    // Its first cycle after the other mode's, not measured: each mode starts from its own state.
    held = await run(held, held.vault, changes);
    for (let round = 0; round < ROUNDS; round++) {
      relay.take();
      let t0 = performance.now();
      held = await run(held, held.vault, changes);
      idle.push({ ms: performance.now() - t0, ...relay.take() });

      const i = (edits++ * 37) % n;
      const stamp = Date.now() + round;
      const vault = { ...held.vault, items: held.vault.items.map((it, k) => (k === i ? { ...it, notes: `edit ${edits}`, updatedAt: stamp } : it)) };
      const timings: CycleTimings = { login: 0, pull: 0, verify: 0, encrypt: 0, merge: 0, push: 0, decrypt: 0 };
      t0 = performance.now();
      held = await run(held, vault, changes, timings);
      const ms = performance.now() - t0;
      const record = JSON.stringify(held.merged.records.find((r) => r.id === vault.items[i].id)).length;
      edit.push({ ms, ...relay.take(), record, timings });
    }
    const pick = <T extends { ms: number }>(xs: T[]) => xs.slice().sort((a, b) => a.ms - b.ms)[Math.floor(xs.length / 2)];
    const id = pick(idle);
    const ed = pick(edit);
    console.log(`  ${label}`);
    console.log(`    idle cycle:   sent ${kb(id.sent).padStart(7)}, received ${kb(id.received).padStart(7)}, ${id.ms.toFixed(1)} ms`);
    console.log(
      `    one edit:     sent ${kb(ed.sent).padStart(7)}, received ${kb(ed.received).padStart(7)}, ${ed.ms.toFixed(1)} ms ` +
        `(the record ${ed.record} B; beyond it: ${kb(ed.sent - ed.record)} sent, ${kb(ed.received)} received)`,
    );
    console.log(`      its steps: ${Object.entries(ed.timings).map(([k, v]) => `${k} ${v.toFixed(1)}`).join(', ')} ms`);
  }

  // The server per edit: one record pushed straight to it (no cycle around the request), its
  // time, and the server's memory after a run of them.
  const before = rssKiB(server.pid());
  const pushes: number[] = [];
  let version = held.version;
  const token = held.token!;
  const header = held.merged.header;
  for (let k = 0; k < SERVER_EDITS; k++) {
    const i = (edits++ * 37) % n;
    const item = { ...held.vault.items[i], notes: `server ${k}`, updatedAt: Date.now() + k };
    const record = await encryptItem(held.vault.vaultKey, item);
    const t0 = performance.now();
    const answer = await pushChanges(relay.url, token, { header, records: [record], folders: held.merged.folders }, version);
    pushes.push(performance.now() - t0);
    if (!answer.accepted) throw new Error('the server refused a push of one record');
    version = answer.version;
  }
  const after = rssKiB(server.pid());
  console.log(
    `  server, ${SERVER_EDITS} pushes of one record: ${median(pushes).toFixed(1)} ms each (median, loopback included), ` +
      `resident memory ${(before / 1024).toFixed(0)} → ${(after / 1024).toFixed(0)} MiB`,
  );
}

// Device B has the vault open and is idle; device A edits an item: how long until B shows it.
async function newsLatency(relay: Relay, n: number): Promise<void> {
  const make = (storage: MemoryStorage, news: boolean) =>
    new VaultSession({ storage, sync: createSyncFunctions({ news }), activity: null, formatTime: () => 'now', kdfParams: BENCH_KDF });
  const aStore = new MemoryStorage();
  const a = make(aStore, false);
  await a.create(`news-${n}-${Date.now()}@example.com`, 'bench password');
  a.updateSettings({ ...a.getState().settings, syncUrl: relay.url });
  const now = Date.now();
  await a.importItems(Array.from({ length: n }, (_, i) => makeItem(i, now - n + i)));
  a.enterVault();
  await a.syncNow();
  const bStore = new MemoryStorage();
  bStore.setItem(VAULT_KEY, aStore.getItem(VAULT_KEY)!);
  bStore.setItem(SETTINGS_KEY, aStore.getItem(SETTINGS_KEY)!);
  const b = make(bStore, true);
  await b.unlock('bench password');
  b.enterVault();
  await b.syncNow();
  const shown: number[] = [];
  const afterPush: number[] = [];
  for (let round = 0; round < 3; round++) {
    // B waits on the server by now.
    await new Promise((r) => setTimeout(r, 300));
    const target = a.getState().items[round];
    const note = `news ${round} ${Date.now()}`;
    const arrived = new Promise<number>((resolve) => {
      const check = () => {
        if (b.getState().items.some((i) => i.id === target.id && i.notes === note)) {
          stop();
          resolve(performance.now());
        }
      };
      const stop = b.subscribe(check);
    });
    let pushedAt = 0;
    const pushed = new Promise<void>((resolve) => {
      const stop = a.subscribe(() => {
        if (a.getState().syncState === 'ok' && pushedAt === 0 && a.getState().unsyncedChanges === 0) {
          pushedAt = performance.now();
          stop();
          resolve();
        }
      });
    });
    const saved = performance.now();
    // The user saves; A's own cycle follows once edits pause, as in the window.
    await a.upsertItem({ ...target, notes: note });
    const [at] = await Promise.all([arrived, pushed]);
    shown.push(at - saved);
    afterPush.push(at - pushedAt);
  }
  console.log(
    `another device's edit, ${n} items: shown ${(median(shown) / 1000).toFixed(2)} s after it was saved ` +
      `(of which ${SYNC_DEBOUNCE_MS / 1000} s the saving device's pause for more edits; ${(median(afterPush) / 1000).toFixed(2)} s after its push); ` +
      `the release before: at the next periodic cycle, up to ${PERIODIC_SYNC_MS / 60000} min`,
  );
  a.dispose();
  b.dispose();
}

if (!serverBinaryPresent()) {
  console.log(`sync aims: no sync server at ${SERVER_BINARY} (make server)`);
} else {
  const server = await startServer(['--body-limit', String(64 * 1024 * 1024)]);
  const relay = await startRelay(server);
  try {
    for (const n of SIZES) await cycleSizes(server, relay, n);
    await newsLatency(relay, SIZES[SIZES.length - 1]);
  } finally {
    await relay.close();
    await server.dispose();
  }
}
