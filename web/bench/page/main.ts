// Benchmarks in the browser, built and served like the product.
// Key derivation: through the engine's module worker, and on the page's own thread in
// WebAssembly and in JavaScript for comparison; while the worker derives, the page measures the longest gap between animation
// frames (what a spinner would see). Persist: the engine's encryption and the real localStorage, and IndexedDB.
import { deriveMasterKey, base64urlEncode, utf8Encode } from '../../engine';
import { argon2idSync } from '../../crypto';
import { argon2idSimd } from '../../crypto/argon2-simd';
import { argon2idWasm } from '../../crypto/argon2-wasm';
import { benchPersist, recordStoreBench } from '../persist';
import { largestStoredValue } from '../store-limit';
import { benchSearch } from './search';
import { benchUnlock } from './unlock';
import { frameGaps } from './frames';

const hex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');

async function longestFrameGap<T>(work: () => Promise<T>): Promise<{ result: T; gap: number }> {
  const frames = frameGaps();
  const result = await work();
  return { result, gap: frames.stop() };
}

async function runBench(password: string, salt: string, runs: number) {
  const kdf = { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: base64urlEncode(utf8Encode(salt)) };
  const worker: number[] = [];
  const gaps: number[] = [];
  let tag = '';
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const { result, gap } = await longestFrameGap(() => deriveMasterKey(password, kdf));
    worker.push(performance.now() - start);
    gaps.push(gap);
    tag = hex(result);
  }
  const input = () => ({ password: utf8Encode(password.normalize('NFKC')), salt: utf8Encode(salt), t: 2, m: 32768, p: 1, dkLen: 32 });
  const main: number[] = [];
  let mainTag = '';
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const key = argon2idSync(input());
    main.push(performance.now() - start);
    mainTag = hex(key);
  }
  const { times: wasm, tag: wasmTag } = await timeWasm(runs, () => argon2idWasm(input()));
  const { times: simd, tag: simdTag } = await timeWasm(runs, () => argon2idSimd(input()));
  return { tag, mainTag, wasmTag, simdTag, worker, gaps, main, wasm, simd };
}

// Times a WebAssembly derivation; a refusal (no SIMD, a policy without 'wasm-unsafe-eval')
// becomes the tag, for the report to show.
async function timeWasm(runs: number, derive: () => Promise<Uint8Array>): Promise<{ times: number[]; tag: string }> {
  const times: number[] = [];
  let tag = '';
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    try {
      tag = hex(await derive());
      times.push(performance.now() - start);
    } catch (e) {
      tag = `refused: ${e instanceof Error ? e.message : String(e)}`;
    }
  }
  return { times, tag };
}

const w = window as unknown as Record<string, unknown>;
w.runBench = runBench;
w.runPersist = (n: number, runs: number, versions = 0) => benchPersist(window.localStorage, n, runs, versions);
w.runPersistRecords = (n: number, runs: number, versions = 0) => benchPersist(recordStoreBench, n, runs, versions);
w.largestValue = () => largestStoredValue(window.localStorage);
w.runSearch = (n: number) => benchSearch(n);
w.runUnlock = (n: number, runs: number) => benchUnlock(n, runs);

// In the desktop window there is no browser driver: the page runs the same figures by itself
// and posts each to the receiver on loopback named in its address.
const q = new URLSearchParams(location.search);
const port = q.get('port');
if (port) {
  const report = (what: string, data: unknown) =>
    fetch(`http://127.0.0.1:${port}/${what}`, { method: 'POST', mode: 'no-cors', body: JSON.stringify(data) });
  const runs = Number(q.get('runs') ?? 5);
  void (async () => {
    try {
      await report('kdf', await runBench('correct horse battery staple', 'saltsaltsaltsalt', runs));
      for (const n of [1000, 8000]) {
        for (const v of [0, 10]) await report('persist', await benchPersist(window.localStorage, n, runs, v));
      }
      await report('limit', largestStoredValue(window.localStorage));
      await report('search', await benchSearch(5000));
      for (const n of [1000, 3000, 10000]) {
        try {
          await report('unlock', await benchUnlock(n, runs));
        } catch (e) {
          await report('error', { message: `unlock at ${n} items: ${e instanceof Error ? e.message : String(e)}` });
        }
      }
    } catch (e) {
      await report('error', { message: e instanceof Error ? `${e.message} ${e.stack ?? ''}` : String(e) });
    }
    await report('done', { userAgent: navigator.userAgent });
  })();
}
document.getElementById('out')!.textContent = 'ready';
