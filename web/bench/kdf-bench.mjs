// Key derivation at new-vault costs (Argon2id t 2, m 32 MiB, p 1) on the same inputs:
// the interface's Argon2id in Node and in headless Chromium (page and worker built like the
// product, served with the product's policy), against native libargon2.
// Usage: node bench/kdf-bench.mjs <native-binary|-> <runs>
import { execFileSync } from 'node:child_process';
import { withBenchPage, withNodeModule, median } from './harness.mjs';

const [nativeBin = '-', runsArg = '5'] = process.argv.slice(2);
const runs = Number(runsArg);
const PASSWORD = 'correct horse battery staple';
const SALT = 'saltsaltsaltsalt';

// The machine may be shared: the implementations take turns, one run each per round, so that
// a busy moment weighs on all of them alike.
const names = [];
const series = new Map();
function record(name, tag, ms, note) {
  if (!series.has(name)) {
    names.push(name);
    series.set(name, { tag, ms: [], note });
  }
  const s = series.get(name);
  s.ms.push(ms);
  s.tag = tag;
  if (note) s.note = note;
}

await withNodeModule('/bench/kdf-node.ts', (nodeBench) =>
  withBenchPage(async (page, version) => {
    const warm = await page.evaluate(([pw, salt]) => window.runBench(pw, salt, 1), [PASSWORD, SALT]);
    await nodeBench.run(PASSWORD, SALT, 1);
    const workerName = `Chromium ${version}, engine in module worker`;
    let gap = 0;
    for (let round = 0; round < runs; round++) {
      if (nativeBin !== '-') {
        const [tag, ms] = execFileSync(nativeBin, [PASSWORD, SALT, '2', '32768', '1', '1']).toString().trim().split('\n');
        record('native libargon2 (Debian libargon2)', tag, Number(ms));
      }
      const n = await nodeBench.run(PASSWORD, SALT, 1);
      record(`Node ${process.version}, engine (WebAssembly)`, n.tag, n.ms[0]);
      const r = await page.evaluate(([pw, salt]) => window.runBench(pw, salt, 1), [PASSWORD, SALT]);
      gap = Math.max(gap, r.gaps[0]);
      record(workerName, r.tag, r.worker[0]);
      if (r.wasm.length) record(`Chromium ${version}, WebAssembly on the page thread`, r.wasmTag, r.wasm[0], 'blocks the page');
      record(`Chromium ${version}, JavaScript (@noble/hashes) on the page thread`, r.mainTag, r.main[0], 'the fallback; blocks the page');
    }
    series.get(workerName).note =
      `first call ${warm.worker[0].toFixed(0)} ms with the worker's start; longest frame gap meanwhile ${gap.toFixed(0)} ms`;
  }),
);

const rows = names.map((name) => ({ name, ...series.get(name) }));
const base = rows[0];
const fmt = (x) => x.toFixed(1).padStart(9);
console.log(`Argon2id t=2 m=32768 KiB p=1, 32-byte tag; ${runs} rounds, implementations taking turns (median, min)`);
console.log(`${'implementation'.padEnd(52)} median ms    min ms   vs ${base.name.split(' ')[0]}  tag`);
for (const row of rows) {
  const ratio = median(row.ms) / median(base.ms);
  const same = row.tag === base.tag ? 'same' : `DIFFERENT (${row.tag.slice(0, 16)}…)`;
  console.log(`${row.name.padEnd(52)}${fmt(median(row.ms))} ${fmt(Math.min(...row.ms))}   ${ratio.toFixed(2).padStart(6)}×  ${same}${row.note ? `  (${row.note})` : ''}`);
}
