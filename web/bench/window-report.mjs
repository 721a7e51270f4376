// The real desktop window's figures beside headless Chromium's, from the same bench page:
// key derivation (against native libargon2), a save of one edit at 1,000 and 8,000 items, the
// largest value the store accepts (and the vault that fits), a keystroke in the search field at
// 5,000 items, the unlock at 1,000 / 3,000 / 10,000 items beside the command line's open of the
// same vault. Usage: node bench/window-report.mjs <window reports file> <native argon2|-> <runs>
// (FERROLITH_CLI_BIN and FERROLITH_SERVER_BIN name the command line and the sync server; OLD_REPORTS
// names the same page's reports from another commit's interface, OLD_LABEL that commit).
import { readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { withBenchPage, median } from './harness.mjs';
import { cliOpens } from './cli-open.mjs';

const [reportsFile, nativeBin = '-', runsArg = '3'] = process.argv.slice(2);
const runs = Number(runsArg);
const PASSWORD = 'correct horse battery staple';
const SALT = 'saltsaltsaltsalt';

function readReports(file) {
  const out = { persist: [], unlock: [] };
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const at = line.indexOf(' ');
    if (at < 0) continue;
    const what = line.slice(0, at);
    const data = JSON.parse(line.slice(at + 1));
    if (what === 'persist' || what === 'unlock') out[what].push(data);
    else out[what] = data;
  }
  return out;
}

const win = readReports(reportsFile);
if (win.error) console.log(`window page error: ${win.error.message}`);
const chrome = { persist: [], unlock: [] };
await withBenchPage(async (page, version) => {
  chrome.version = version;
  chrome.kdf = await page.evaluate(([pw, salt, r]) => window.runBench(pw, salt, r), [PASSWORD, SALT, runs]);
  for (const n of [1000, 8000]) {
    for (const v of [0, 10]) chrome.persist.push(await page.evaluate(([n, r, v]) => window.runPersist(n, r, v), [n, runs, v]));
  }
  chrome.limit = await page.evaluate(() => window.largestValue());
  chrome.search = await page.evaluate(() => window.runSearch(5000));
  for (const n of [1000, 3000, 10000]) {
    try {
      chrome.unlock.push(await page.evaluate(([n, r]) => window.runUnlock(n, r), [n, runs]));
    } catch (e) {
      console.log(`Chromium unlock at ${n} items: ${e.message.split('\n')[0]}`);
    }
  }
});
// The command line opens the very vaults the window unlocked (Chromium's where the window has none).
const UNLOCK_SIZES = [1000, 3000, 10000];
const cliBin = process.env.FERROLITH_CLI_BIN;
const serverBin = process.env.FERROLITH_SERVER_BIN;
let cli = [];
if (cliBin && serverBin) {
  const vaults = UNLOCK_SIZES.map((n) => (win.unlock.find((u) => u.items === n) ?? chrome.unlock.find((u) => u.items === n))?.vault)
    .filter(Boolean)
    .map((v) => ({ ...v, items: v.document.records.length, password: 'bench-password-1' }));
  cli = await cliOpens({ cliBin, serverBin, nativeBin, vaults, runs, password: PASSWORD, salt: SALT });
}
let native = null;
if (nativeBin !== '-') {
  const ms = [];
  for (let i = 0; i < runs; i++) {
    ms.push(Number(execFileSync(nativeBin, [PASSWORD, SALT, '2', '32768', '1', '1']).toString().trim().split('\n')[1]));
  }
  native = median(ms);
}

const webkit = /AppleWebKit\/([\d.]+)/.exec(win.done?.userAgent ?? '')?.[1] ?? '?';
const f = (x, d = 1) => (x === undefined || x === null || Number.isNaN(x) ? 'n/a' : x.toFixed(d));
const col = (s, w) => String(s).padStart(w);
const rows = [];
const row = (label, a, b, note = '') => rows.push([label, a, b, note]);
const ratio = (a, b) => (typeof a === 'number' && typeof b === 'number' && b > 0 ? `${(a / b).toFixed(2)}×` : '');

const kdfW = win.kdf && median(win.kdf.worker);
const kdfC = chrome.kdf && median(chrome.kdf.worker);
row('Argon2id t2 m32MiB p1, worker (ms)', f(kdfW), f(kdfC), native ? `native libargon2 ${f(native)} ms: window ${ratio(kdfW, native)}, Chromium ${ratio(kdfC, native)}` : '');
const wasmW = win.kdf?.wasm?.length ? median(win.kdf.wasm) : undefined;
const wasmC = chrome.kdf?.wasm?.length ? median(chrome.kdf.wasm) : undefined;
const simdW = win.kdf?.simd?.length ? median(win.kdf.simd) : undefined;
const simdC = chrome.kdf?.simd?.length ? median(chrome.kdf.simd) : undefined;
row('Argon2id SIMD WebAssembly (ours), page (ms)', f(simdW), f(simdC),
  native ? `window ${ratio(simdW, native)}, Chromium ${ratio(simdC, native)} native${win.kdf?.simd?.length ? '' : `; window: ${win.kdf?.simdTag}`}` : '');
row('Argon2id hash-wasm, page thread (ms)', f(wasmW), f(wasmC),
  native ? `window ${ratio(wasmW, native)}, Chromium ${ratio(wasmC, native)} native${win.kdf?.wasm?.length ? '' : `; window: ${win.kdf?.wasmTag}`}` : '');
const jsW = win.kdf && median(win.kdf.main);
const jsC = chrome.kdf && median(chrome.kdf.main);
const tags = win.kdf && chrome.kdf ? [win.kdf.tag, win.kdf.mainTag, win.kdf.wasmTag, win.kdf.simdTag, chrome.kdf.tag, chrome.kdf.mainTag, chrome.kdf.wasmTag, chrome.kdf.simdTag] : [];
row('Argon2id JavaScript (fallback), page (ms)', f(jsW), f(jsC),
  `${native ? `window ${ratio(jsW, native)}, Chromium ${ratio(jsC, native)} native; ` : ''}${tags.length ? `tags ${new Set(tags).size === 1 ? 'all agree' : 'DIFFER'}` : ''}`);
for (const [n, v] of [[1000, 0], [1000, 10], [8000, 0], [8000, 10]]) {
  const w = win.persist.find((p) => p.items === n && (p.versions ?? 0) === v);
  const c = chrome.persist.find((p) => p.items === n && (p.versions ?? 0) === v);
  const save = (p) => p && median(p.saveMs);
  const base = (p) => p && median(p.stringifyMs);
  row(`save of one edit, ${n} items${v ? `, ${v} versions each` : ''} (ms)`, f(save(w)), f(save(c)),
    `× JSON.stringify(items): window ${ratio(save(w), base(w))}, Chromium ${ratio(save(c), base(c))}; store write ${f(w && median(w.writeMs))} / ${f(c && median(c.writeMs))} ms${w?.writeError ? `; window: ${w.writeError}` : ''}${c?.writeError ? `; Chromium: ${c.writeError}` : ''}`);
}
// The largest vault: the largest value accepted over the document's size per item at 8,000 items.
const perItem = (p) => p && p.documentChars / p.items;
const fits = (limit, p) => (limit && p ? Math.floor(limit.valueChars / perItem(p)) : undefined);
const w8 = win.persist.find((p) => p.items === 8000 && !p.versions);
const c8 = chrome.persist.find((p) => p.items === 8000 && !p.versions);
row('largest value accepted (characters)', win.limit?.valueChars ?? 'n/a', chrome.limit?.valueChars ?? 'n/a',
  `as UTF-16 bytes of key and value: ${f(win.limit && win.limit.utf16Bytes / 1048576, 2)} / ${f(chrome.limit && chrome.limit.utf16Bytes / 1048576, 2)} MiB`);
row('largest vault that fits (items, at this mix)', fits(win.limit, w8) ?? 'n/a', fits(chrome.limit, c8) ?? 'n/a',
  `about ${f(perItem(w8) ?? perItem(c8), 0)} characters of document per item`);
const key = (s) => s && median(s.keyMs);
row('keystroke in search, 5000 items (ms, median)', f(key(win.search)), f(key(chrome.search)),
  `max ${f(win.search && Math.max(...win.search.keyMs))} / ${f(chrome.search && Math.max(...chrome.search.keyMs))} ms over ${win.search?.keyMs.length ?? 0} keys`);

// Unlock: Enter → session unlocked, and → list drawn minus the fixed opening animation; the
// engine's parts alone on the same vault in the same page; the command line on the same vault.
const m = (u, k) => (u && u.runs.length ? median(u.runs.map((r) => r[k])) : undefined);
const worst = (u, k) => (u && u.runs.length ? Math.max(...u.runs.map((r) => r[k])) : undefined);
for (const n of UNLOCK_SIZES) {
  const w = win.unlock.find((u) => u.items === n);
  const c = chrome.unlock.find((u) => u.items === n);
  const k = cli.find((x) => x.items === n);
  const cliMed = k?.cliMs?.length ? median(k.cliMs) : undefined;
  const nat = k?.nativeMs?.length ? median(k.nativeMs) : native;
  const drawn = (u) => (u ? m(u, 'enterToDrawnMs') - u.animationMs : undefined);
  const open = (u) => (u ? m(u, 'unlockVaultMs') - m(u, 'kdfMs') : undefined);
  const draw = (u) => (u ? m(u, 'enterToDrawnMs') - u.animationMs - m(u, 'enterToUnlockedMs') : undefined);
  row(`unlock ${n}: Enter→drawn − animation (ms)`, f(drawn(w)), f(drawn(c)),
    `ferrolith-cli list --json ${f(cliMed)} ms${k?.error ? ` (${k.error})` : ''}: window ${ratio(drawn(w), cliMed)}, Chromium ${ratio(drawn(c), cliMed)}; first run ${f(w?.runs[0] && w.runs[0].enterToDrawnMs - w.animationMs)} / ${f(c?.runs[0] && c.runs[0].enterToDrawnMs - c.animationMs)} ms`);
  row(`  derivation alone (ms)`, f(m(w, 'kdfMs')), f(m(c, 'kdfMs')), `native libargon2 ${f(nat)} ms: window ${ratio(m(w, 'kdfMs'), nat)}, Chromium ${ratio(m(c, 'kdfMs'), nat)}`);
  row(`  opening: unlockVault − derivation (ms)`, f(open(w)), f(open(c)), `unwrap + open every record; unlockVault ${f(m(w, 'unlockVaultMs'))} / ${f(m(c, 'unlockVaultMs'))} ms`);
  row(`  Enter→session unlocked (ms)`, f(m(w, 'enterToUnlockedMs')), f(m(c, 'enterToUnlockedMs')), 'derivation + opening as the session does them');
  row(`  drawing: after unlocked, − animation (ms)`, f(draw(w)), f(draw(c)), `${w?.animationMs ?? c?.animationMs ?? '?'} ms animation taken away; ${w?.rows ?? '?'} / ${c?.rows ?? '?'} rows drawn`);
  row(`  longest frame, Enter→unlocked (ms)`, f(worst(w, 'gapUnlockMs')), f(worst(c, 'gapUnlockMs')), 'worst of the runs: the dial turns, the vault opens');
  row(`  longest frame, opening animation (ms)`, f(worst(w, 'gapOpeningMs')), f(worst(c, 'gapOpeningMs')), 'unlocked → reveal: the workspace is drawn hidden meanwhile');
  row(`  the reveal's frame (ms)`, f(worst(w, 'gapRevealMs')), f(worst(c, 'gapRevealMs')), 'reveal → list drawn: the auth screen goes, the workspace is painted');
}
for (const k of cli) if (k.error && k.items === undefined) console.log(`command line: ${k.error}`);

// The figures the window's drawing decides, beside the same page in another commit's interface.
const oldFile = process.env.OLD_REPORTS;
const old = oldFile && readFileSync(oldFile, 'utf8').trim() !== '' ? readReports(oldFile) : null;
const before = [];
if (old) {
  const keys = (r) => r.search?.keyMs;
  const max = (xs) => (xs && xs.length ? Math.max(...xs) : undefined);
  before.push(['keystroke in search, 5000 items, median (ms)', f(key(win.search)), f(key(old.search)), 'aim ≤ 16']);
  before.push(['keystroke in search, 5000 items, worst (ms)', f(max(keys(win))), f(max(keys(old))), 'aim ≤ 33']);
  for (const n of UNLOCK_SIZES) {
    const w = win.unlock.find((u) => u.items === n);
    const o = old.unlock.find((u) => u.items === n);
    before.push([`longest frame of the opening, ${n} items (ms)`, f(worst(w, 'gapOpeningMs')), f(worst(o, 'gapOpeningMs')), n === 10000 ? 'aim ≤ 50' : '']);
    before.push([`  the reveal's frame, ${n} items (ms)`, f(worst(w, 'gapRevealMs')), f(worst(o, 'gapRevealMs')), '']);
  }
}

console.log(`Same bench page in the desktop window (WebKitGTK, AppleWebKit/${webkit}) and in headless Chromium ${chrome.version}; median of ${runs} runs`);
console.log(`${'figure'.padEnd(46)} ${col('window', 10)} ${col('Chromium', 10)}  notes`);
for (const [label, a, b, note] of rows) console.log(`${label.padEnd(46)} ${col(a, 10)} ${col(b, 10)}  ${note}`);
if (before.length) {
  console.log(`\nThe desktop window, this build beside ${process.env.OLD_LABEL ?? 'the other commit'}'s interface, same run`);
  console.log(`${'figure'.padEnd(46)} ${col('this', 10)} ${col('before', 10)}  notes`);
  for (const [label, a, b, note] of before) console.log(`${label.padEnd(46)} ${col(a, 10)} ${col(b, 10)}  ${note}`);
}
