// One full sync cycle against a local sync server, split into its derivation-free steps.
// Run by bench/sync.sh after bundling; prints milliseconds and each step's share of the cycle.
import { createVault, decryptMerged, encryptVault, RecordCache, type EncryptedVault, type UnlockedVault } from '../engine';
import type { VaultItem } from '../items';
import { BENCH_KDF, makeItem } from './sync-items';
import { syncCycle, type CycleTimings } from '../sync';
import { serverBinaryPresent, startServer, SERVER_BINARY } from '../sync/testing';

const ROUNDS = Number(process.env.SYNC_BENCH_ROUNDS ?? 5);

async function benchSize(url: string, n: number): Promise<number> {
  const now = Date.now();
  const created = await createVault(`bench-${n}-${now}@example.com`, 'bench password', { kdf: BENCH_KDF() });
  const device: UnlockedVault = created.unlocked;
  device.items = Array.from({ length: n }, (_, i) => makeItem(i, now - n + i));
  // The first cycle registers the account and uploads the vault; it is not measured.
  const ctx = (vault: UnlockedVault) => ({
    syncUrl: url,
    account: vault.header.account,
    proof: { kind: 'settled', proof: created.authProof } as const,
    vault,
    signal: new AbortController().signal,
  });
  // As the session does when it takes a cycle's result.
  let merged: EncryptedVault | null = null;
  const take = (outcome: Awaited<ReturnType<typeof syncCycle>>): UnlockedVault => {
    if (outcome.status === 'failed') throw new Error(outcome.message);
    const result = outcome.result;
    merged = result.merged;
    const vault = result.vault!;
    if (result.syncedRecords) vault.records.rememberSynced(result.syncedRecords);
    return vault;
  };
  let outcome = await syncCycle(ctx(device));
  let held = take(outcome);

  const steps: Array<keyof CycleTimings> = ['login', 'pull', 'verify', 'encrypt', 'merge', 'push', 'decrypt'];
  const rounds: Array<{ total: number; timings: CycleTimings }> = [];
  for (let round = 0; round < ROUNDS; round++) {
    // A typical cycle after a small change: 1 % of the items edited here since the last sync.
    const stamp = Date.now() + round;
    held = {
      ...held,
      items: held.items.map((it: VaultItem, i: number) => (i % 100 === round ? { ...it, notes: `edit ${round}`, updatedAt: stamp } : it)),
    };
    const timings: CycleTimings = { login: 0, pull: 0, verify: 0, encrypt: 0, merge: 0, push: 0, decrypt: 0 };
    const t0 = performance.now();
    outcome = await syncCycle(ctx(held), { timings });
    rounds.push({ total: performance.now() - t0, timings });
    held = take(outcome);
  }
  // The round with the median total, so that its steps add up to the total shown.
  rounds.sort((x, y) => x.total - y.total);
  const mid = rounds[Math.floor(rounds.length / 2)];
  const bytes = JSON.stringify(await encryptVault(held)).length;
  console.log(`${n} items (document ${(bytes / 1024).toFixed(0)} KiB), cycle with the median time of ${ROUNDS}: ${mid.total.toFixed(1)} ms`);
  let accounted = 0;
  for (const s of steps) {
    const ms = mid.timings[s];
    accounted += ms;
    console.log(`  ${s.padEnd(8)} ${ms.toFixed(1).padStart(8)} ms  ${((100 * ms) / mid.total).toFixed(1).padStart(5)} %`);
  }
  const other = mid.total - accounted;
  console.log(`  ${'other'.padEnd(8)} ${other.toFixed(1).padStart(8)} ms  ${((100 * other) / mid.total).toFixed(1).padStart(5)} %`);
  // What checking every pulled record costs, against the same cycle without the check step.
  const withoutChecks = mid.total - mid.timings.verify;
  console.log(
    `  checks of pulled records: ${mid.timings.verify.toFixed(1)} ms; cycle ${(mid.total / withoutChecks).toFixed(2)}x the cycle without them (${withoutChecks.toFixed(1)} ms)`,
  );
  // The encrypt and decrypt steps seal only what changed and open only what this device does not
  // know. The comparison is the work they did before: sealing and opening every record, measured
  // now on the last cycle's vault with an empty record cache.
  const bare = { ...held, records: new RecordCache() };
  let t1 = performance.now();
  await encryptVault(bare);
  const fullSeal = performance.now() - t1;
  t1 = performance.now();
  await decryptMerged(bare, merged!);
  const fullOpen = performance.now() - t1;
  console.log(`  sealing every item instead: ${fullSeal.toFixed(1)} ms; opening every record instead: ${fullOpen.toFixed(1)} ms`);
  return mid.total;
}

async function main(): Promise<void> {
  if (!serverBinaryPresent()) {
    console.log(`sync benchmark skipped: no sync server binary at ${SERVER_BINARY} (make server)`);
    return;
  }
  const server = await startServer(['--body-limit', String(64 * 1024 * 1024)]);
  try {
    const small = await benchSize(server.url, 1000);
    const large = await benchSize(server.url, 5000);
    console.log(`5,000 items against 1,000: ${(large / small).toFixed(2)}x the time for 5x the items`);
  } finally {
    await server.dispose();
  }
}

main().catch((e) => {
  console.log(`sync benchmark did not complete: ${e instanceof Error ? e.message : String(e)}`);
});
