// Saving one edit of a large vault through the session (seal what changed, the document's text,
// the store write), against JSON.stringify of the plaintext items alone: in Node (store in
// memory) and in headless Chromium (the real localStorage, and the record store on IndexedDB).
// Beside it, what sealing the whole vault again costs.
// Usage: node bench/persist-bench.mjs <runs>
import { withBenchPage, withNodeModule, median } from './harness.mjs';

const runs = Number(process.argv[2] ?? '5');
const rows = [];

// Each size without earlier versions and with ten per item, side by side.
await withNodeModule('/bench/persist-node.ts', async (mod) => {
  for (const n of [1000, 10000]) {
    for (const v of [0, 10]) rows.push({ where: `Node ${process.version}, memory store`, ...(await mod.run(n, runs, v)) });
  }
});
await withBenchPage(async (page, version) => {
  for (const n of [1000, 8000]) {
    for (const v of [0, 10]) {
      rows.push({ where: `Chromium ${version}, localStorage`, ...(await page.evaluate(([n, r, v]) => window.runPersist(n, r, v), [n, runs, v])) });
    }
  }
  // The record store beside it, in the same page: up to sizes the one value never held.
  for (const n of [1000, 10000, 30000]) {
    for (const v of [0, 10]) {
      if (n === 30000 && v > 0) continue;
      rows.push({ where: `Chromium ${version}, IndexedDB`, ...(await page.evaluate(([n, r, v]) => window.runPersistRecords(n, r, v), [n, runs, v])) });
    }
  }
});

printPersist(rows, runs);

export function printPersist(rows, runs) {
  const fmt = (x, w = 8) => (x === undefined ? 'n/a' : x.toFixed(1)).padStart(w);
  console.log(`save = one edit through the session (seal what changed + document text + store write); baseline = JSON.stringify(items); median of ${runs}`);
  console.log(`${'where'.padEnd(40)} items versions  save ms  ratio   (text  write)  stringify   full seal   document  plaintext`);
  for (const r of rows) {
    const save = median(r.saveMs);
    const s = median(r.stringifyMs);
    console.log(
      `${r.where.padEnd(40)} ${String(r.items).padStart(5)} ${String(r.versions ?? 0).padStart(8)} ${fmt(save)} ${(save / s).toFixed(2).padStart(6)}×  ${fmt(median(r.textMs), 6)} ${fmt(median(r.writeMs), 6)}  ${fmt(s, 9)}  ${fmt(median(r.fullSealMs), 10)}  ${(r.documentChars / 1e6).toFixed(2).padStart(6)} MB ${(r.plaintextChars / 1e6).toFixed(2).padStart(6)} MB${r.writeError ? `  REFUSED: ${r.writeError}` : ''}`,
    );
  }
}
