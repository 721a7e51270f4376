// The engine's one module worker, served from the page's own origin: key derivation and the
// opening of records run there, away from the interface thread, where the platform has workers
// and its policy lets the script load. Every request names what to do on the calling thread
// instead; that is used when the worker cannot be made or fails to load, and from then on for
// every later request too.

import { openEnvelopes } from './envelopes';
import { DecryptionError } from './errors';

/** What the worker is asked to do; see engine.worker.ts. */
export type WorkerRequest =
  | { kind: 'derive'; input: unknown }
  | { kind: 'open'; key: Uint8Array; envelopes: unknown[] };

type Answer = { id: number; result?: unknown; error?: string };

interface Pending {
  resolve(value: unknown): void;
  reject(e: Error): void;
  onCallingThread(): Promise<unknown>;
  failure(message: string): Error;
}

let worker: Worker | null = null;
let workerBroken = false;
let nextId = 1;
const pending = new Map<number, Pending>();

function failOverToCallingThread(): void {
  workerBroken = true;
  worker?.terminate();
  worker = null;
  const waiting = [...pending.values()];
  pending.clear();
  for (const p of waiting) p.onCallingThread().then(p.resolve, p.reject);
}

function getWorker(): Worker | null {
  if (workerBroken || typeof Worker === 'undefined') return null;
  if (worker) return worker;
  try {
    worker = new Worker(new URL('./engine.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    workerBroken = true;
    return null;
  }
  worker.onmessage = (e: MessageEvent<Answer>) => {
    const p = pending.get(e.data.id);
    if (!p) return;
    pending.delete(e.data.id);
    if (e.data.error === undefined) p.resolve(e.data.result);
    else p.reject(p.failure(e.data.error));
  };
  // A worker that cannot load (for example a policy that forbids it) is replaced by the
  // calling thread for this and every later request.
  worker.onerror = (e) => {
    e.preventDefault?.();
    failOverToCallingThread();
  };
  return worker;
}

/** True while requests go to the worker (it exists, or can still be made). */
export function worksOffThread(): boolean {
  return getWorker() !== null;
}

/**
 * Runs `request` in the worker, or `onCallingThread` where there is none. `transfer` lists
 * buffers handed over to the worker (they are empty here afterwards); an error the worker
 * reports becomes `failure(its message)`.
 */
export function offThread<T>(
  request: WorkerRequest,
  transfer: Transferable[],
  onCallingThread: () => Promise<T>,
  failure: (message: string) => Error,
): Promise<T> {
  const w = getWorker();
  if (!w) return onCallingThread();
  return new Promise<T>((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject, onCallingThread, failure });
    w.postMessage({ id, ...request }, transfer);
  });
}

/**
 * openEnvelopes, run in the worker where there is one, so that a vault of thousands of records
 * opens while the page keeps drawing.
 */
export function openEnvelopesOffThread(key: Uint8Array, envelopes: unknown[]): Promise<Array<Uint8Array | null>> {
  if (envelopes.length === 0) return Promise.resolve([]);
  // The worker gets a copy of the key, handed over rather than cloned, and wipes it after use.
  const copy = key.slice();
  return offThread<Array<Uint8Array | null>>(
    { kind: 'open', key: copy, envelopes },
    [copy.buffer],
    () => openEnvelopes(key, envelopes),
    (message) => new DecryptionError(`The vault's records could not be opened: ${message}`),
  ).finally(() => {
    // Handed over, the copy is empty here (and filling an empty, detached array throws).
    if (copy.byteLength > 0) copy.fill(0);
  });
}
