// One full sync cycle against a local sync server, split into its derivation-free steps.
// Run by bench/sync.sh after bundling; prints milliseconds and each step's share of the cycle.
import { createVault, encryptVault } from '../engine';
import type { KdfParams, UnlockedVault } from '../engine/types';
import type { VaultItem } from '../items/types';
import { runSyncCycle, type CycleTimings } from '../sync';
import { serverBinaryPresent, startServer, SERVER_BINARY } from '../sync/testing/server-process';

// Derivation is not part of what is measured: small costs keep vault creation quick.
const BENCH_KDF = (): KdfParams => ({ alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'YmVuY2gtc2FsdC0xMjM0NQ' });
const ROUNDS = Number(process.env.SYNC_BENCH_ROUNDS ?? 5);

function makeItem(i: number, now: number): VaultItem {
  return {
    id: `item-${String(i).padStart(17, '0')}`,
    name: `Account ${i}`,
    createdAt: now,
    updatedAt: now,
    type: 'login',
    username: `user${i}@example.com`,
    password: `pw-${i}-${'x'.repeat(20)}`,
    uris: [{ uri: `https://site${i}.example.com/login`, match: 'domain' }],
    notes: `Note for item ${i}. `.repeat(3),
  };
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function benchSize(url: string, n: number): Promise<void> {
  const now = Date.now();
  const created = await createVault(`bench-${n}-${now}@example.com`, 'bench password', { kdf: BENCH_KDF() });
  const device: UnlockedVault = created.unlocked;
  device.items = Array.from({ length: n }, (_, i) => makeItem(i, now - n + i));
  // The first cycle registers the account and uploads the vault; it is not measured.
  let outcome = await runSyncCycle({ syncUrl: url, authProof: created.authProof, vault: device });
  let held = outcome.vault;

  const steps: Array<keyof CycleTimings> = ['login', 'pull', 'encrypt', 'merge', 'push', 'decrypt'];
  const samples: Record<string, number[]> = Object.fromEntries([...steps, 'total'].map((s) => [s, []]));
  for (let round = 0; round < ROUNDS; round++) {
    // A typical cycle after a small change: 1 % of the items edited here since the last sync.
    const stamp = Date.now() + round;
    held = { ...held, items: held.items.map((it, i) => (i % 100 === round ? { ...it, notes: `edit ${round}`, updatedAt: stamp } : it)) };
    const timings: CycleTimings = { login: 0, pull: 0, encrypt: 0, merge: 0, push: 0, decrypt: 0 };
    const t0 = performance.now();
    outcome = await runSyncCycle({ syncUrl: url, authProof: created.authProof, vault: held }, timings);
    const total = performance.now() - t0;
    held = outcome.vault;
    for (const s of steps) samples[s].push(timings[s]);
    samples.total.push(total);
  }
  const bytes = JSON.stringify(await encryptVault(held)).length;
  const total = median(samples.total);
  console.log(`${n} items (document ${(bytes / 1024).toFixed(0)} KiB), median of ${ROUNDS} cycles: ${total.toFixed(1)} ms`);
  for (const s of steps) {
    const ms = median(samples[s]);
    console.log(`  ${s.padEnd(8)} ${ms.toFixed(1).padStart(8)} ms  ${((100 * ms) / total).toFixed(1).padStart(5)} %`);
  }
}

async function main(): Promise<void> {
  if (!serverBinaryPresent()) {
    console.log(`sync benchmark skipped: no sync server binary at ${SERVER_BINARY} (make server)`);
    return;
  }
  const server = await startServer(['--body-limit', String(64 * 1024 * 1024)]);
  try {
    for (const n of [1000, 5000]) await benchSize(server.url, n);
  } finally {
    await server.dispose();
  }
}

main().catch((e) => {
  console.log(`sync benchmark did not complete: ${e instanceof Error ? e.message : String(e)}`);
});
