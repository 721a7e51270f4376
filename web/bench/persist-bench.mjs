// Persisting the open vault (encryptVault + JSON.stringify + the store write) for 1,000 and
// 10,000 realistic items, against JSON.stringify of the plaintext items alone: in Node (store
// in memory) and in headless Chromium (the real localStorage).
// Usage: node bench/persist-bench.mjs <runs>
import { withBenchPage, withNodeModule, median } from './harness.mjs';

const runs = Number(process.argv[2] ?? '5');
const sizes = [1000, 10000];
const rows = [];

await withNodeModule('/bench/persist-node.ts', async (mod) => {
  for (const n of sizes) rows.push({ where: `Node ${process.version}, memory store`, ...(await mod.run(n, runs)) });
});
await withBenchPage(async (page, version) => {
  for (const n of sizes) {
    rows.push({ where: `Chromium ${version}, localStorage`, ...(await page.evaluate(([n, r]) => window.runPersist(n, r), [n, runs])) });
  }
});

const fmt = (x, w = 9) => x.toFixed(1).padStart(w);
console.log(`persist = encryptVault + JSON.stringify + store write; baseline = JSON.stringify(items); ${runs} runs (median)`);
console.log(`${'where'.padEnd(40)} items  persist ms (encrypt)  stringify ms    ratio   document   plaintext  write`);
for (const r of rows) {
  const p = median(r.persistMs);
  const s = median(r.stringifyMs);
  console.log(
    `${r.where.padEnd(40)} ${String(r.items).padStart(5)} ${fmt(p, 11)} ${fmt(median(r.encryptMs), 9)}  ${fmt(s, 13)} ${(p / s).toFixed(0).padStart(7)}× ${(r.documentChars / 1e6).toFixed(2).padStart(7)} MB ${(r.plaintextChars / 1e6).toFixed(2).padStart(7)} MB  ${r.writeError ? `REFUSED: ${r.writeError}` : 'stored'}`,
  );
}
