// A restore of a vault from the real sync server beside an unlock of the same document on the
// same device, at the product's key-derivation costs, in one run: the median time of each and
// how many AES-GCM openings each makes. Run by bench/restore.sh after bundling (also against an
// older interface, whose figures it prints under its own label).
import { MemoryStorage, VaultSession } from '../engine';
import { createSyncFunctions } from '../sync';
import { serverBinaryPresent, startServer, SERVER_BINARY } from '../sync/testing';
import { realisticItems } from './persist';

const ROUNDS = Number(process.env.RESTORE_BENCH_ROUNDS ?? 5);
const SIZES = (process.env.RESTORE_BENCH_SIZES ?? '300,3000').split(',').map(Number);
const LABEL = process.env.RESTORE_BENCH_LABEL ?? 'this build';
const PASSWORD = 'bench restore password';

// Every opening goes through the platform's AES-GCM.
let openings = 0;
const subtle = globalThis.crypto.subtle;
const decrypt = subtle.decrypt.bind(subtle);
Object.defineProperty(subtle, 'decrypt', {
  configurable: true,
  value: (...args: Parameters<SubtleCrypto['decrypt']>) => {
    openings++;
    return decrypt(...args);
  },
});

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(work: () => Promise<unknown>): Promise<{ ms: number; opened: number }> {
  const before = openings;
  const t0 = performance.now();
  await work();
  return { ms: performance.now() - t0, opened: openings - before };
}

const device = () =>
  new VaultSession({ storage: new MemoryStorage(), sync: createSyncFunctions(), activity: null });

async function benchSize(url: string, n: number): Promise<void> {
  const account = `restore-bench-${n}-${Date.now()}@example.com`;
  const first = device();
  await first.create(account, PASSWORD);
  first.updateSettings({ ...first.getState().settings, syncUrl: url });
  await first.importItems(realisticItems(n));
  await first.syncNow();
  if (first.getState().syncState !== 'ok') throw new Error(`the upload failed: ${first.getState().syncMessage}`);
  first.dispose();

  const restores: number[] = [];
  const unlocks: number[] = [];
  let opened = { restore: 0, unlock: 0 };
  for (let round = 0; round < ROUNDS; round++) {
    // A device that holds nothing yet, as on a new computer; then the same document unlocked there.
    const fresh = device();
    const restore = await measure(() => fresh.restoreFromSync(url, account, PASSWORD));
    fresh.lock();
    const unlock = await measure(() => fresh.unlock(PASSWORD));
    if (fresh.getState().items.length !== n) throw new Error(`the restored vault holds ${fresh.getState().items.length} items`);
    fresh.dispose();
    restores.push(restore.ms);
    unlocks.push(unlock.ms);
    opened = { restore: restore.opened, unlock: unlock.opened };
  }
  const r = median(restores);
  const u = median(unlocks);
  console.log(
    `${LABEL}, ${n} items (median of ${ROUNDS}): restore ${r.toFixed(0)} ms, ${opened.restore} openings; ` +
      `unlock ${u.toFixed(0)} ms, ${opened.unlock} openings; restore ${(r / u).toFixed(2)}x the unlock`,
  );
}

async function main(): Promise<void> {
  if (!serverBinaryPresent()) {
    console.log(`restore benchmark: no sync server binary at ${SERVER_BINARY} (run make server)`);
    return;
  }
  const server = await startServer();
  try {
    for (const n of SIZES) await benchSize(server.url, n);
  } finally {
    await server.dispose();
  }
}

await main();
