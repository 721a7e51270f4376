// Argon2id key derivation, run in a module worker served from the page's own origin when the
// platform has workers, on the calling thread otherwise.
import { argon2idFast, argon2idYielding, type Argon2Input } from '../crypto';
import { KdfError } from './errors';

type Pending = { resolve: (key: Uint8Array) => void; reject: (e: Error) => void; input: Argon2Input };

let worker: Worker | null = null;
let workerBroken = false;
let nextId = 1;
const pending = new Map<number, Pending>();

function failOverToMainThread(): void {
  workerBroken = true;
  worker?.terminate();
  worker = null;
  const waiting = [...pending.values()];
  pending.clear();
  for (const p of waiting) {
    runOnMainThread(p.input)
      .finally(() => p.input.password.fill(0))
      .then(p.resolve, p.reject);
  }
}

function getWorker(): Worker | null {
  if (workerBroken || typeof Worker === 'undefined') return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL('./kdf.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    workerBroken = true;
    return null;
  }
  worker.onmessage = (e: MessageEvent<{ id: number; key?: Uint8Array; error?: string }>) => {
    const p = pending.get(e.data.id);
    if (!p) return;
    pending.delete(e.data.id);
    p.input.password.fill(0);
    if (e.data.key) p.resolve(e.data.key);
    else p.reject(new KdfError(`Key derivation failed: ${e.data.error ?? 'unknown error'}`));
  };
  // A worker that cannot load (for example a policy that forbids it) is replaced by the
  // calling thread for this and every later derivation.
  worker.onerror = (e) => {
    e.preventDefault?.();
    failOverToMainThread();
  };
  return worker;
}

function runOnMainThread(input: Argon2Input): Promise<Uint8Array> {
  const failed = (e: unknown) => new KdfError(`Key derivation failed: ${e instanceof Error ? e.message : 'unknown error'}`);
  try {
    // In a page, yield now and then so the interface keeps drawing (WebAssembly would hold the
    // thread for the whole derivation); elsewhere run straight, in WebAssembly where it loads.
    const done = typeof window !== 'undefined' ? argon2idYielding(input) : argon2idFast(input);
    return done.catch((e: unknown) => Promise.reject(failed(e)));
  } catch (e) {
    return Promise.reject(failed(e));
  }
}

/** Runs Argon2id on already-checked inputs. The password bytes are wiped once handed over. */
export function runArgon2id(input: Argon2Input): Promise<Uint8Array> {
  const w = getWorker();
  if (!w) {
    const done = runOnMainThread(input);
    return done.finally(() => input.password.fill(0));
  }
  return new Promise<Uint8Array>((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject, input: { ...input, password: input.password.slice() } });
    w.postMessage({ id, input });
    input.password.fill(0);
  });
}
