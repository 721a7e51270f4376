// Argon2id key derivation, run in the engine's module worker when the platform has workers,
// on the calling thread otherwise.
import { argon2idYielding, loadArgon2idFast, type Argon2Input } from '../crypto';
import { KdfError } from './errors';
import { offThread } from './off-thread';

const failed = (why: string) => new KdfError(`Key derivation failed: ${why}`);

function runOnCallingThread(input: Argon2Input): Promise<Uint8Array> {
  try {
    // In a page, yield now and then so the interface keeps drawing (WebAssembly would hold the
    // thread for the whole derivation); elsewhere run straight, in WebAssembly where it loads.
    const done = typeof window !== 'undefined' ? argon2idYielding(input) : loadArgon2idFast().then((fast) => fast(input));
    return done.catch((e: unknown) => Promise.reject(failed(e instanceof Error ? e.message : 'unknown error')));
  } catch (e) {
    return Promise.reject(failed(e instanceof Error ? e.message : 'unknown error'));
  }
}

/** Runs Argon2id on already-checked inputs. The password bytes are wiped once handed over. */
export function runArgon2id(input: Argon2Input): Promise<Uint8Array> {
  // The calling thread's own copy, in case the worker cannot do it after all.
  const spare: Argon2Input = { ...input, password: input.password.slice() };
  const done = offThread<Uint8Array>({ kind: 'derive', input }, [], () => runOnCallingThread(spare), failed);
  input.password.fill(0);
  return done.finally(() => spare.password.fill(0));
}
