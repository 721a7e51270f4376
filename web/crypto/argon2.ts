// Argon2id: Web Crypto has no memory-hard function. WebAssembly first; @noble/hashes (audited,
// plain JavaScript) where WebAssembly cannot be instantiated.
import { argon2id, argon2idAsync } from '@noble/hashes/argon2.js';
import { argon2idWasm } from './argon2-wasm';

export interface Argon2Input {
  password: Uint8Array;
  salt: Uint8Array;
  t: number;
  m: number; // KiB
  p: number;
  dkLen: number;
  secret?: Uint8Array; // RFC 9106 K; never used by the vault
  associatedData?: Uint8Array; // RFC 9106 X; never used by the vault
}

function argonOpts(input: Argon2Input) {
  return {
    t: input.t,
    m: input.m,
    p: input.p,
    dkLen: input.dkLen,
    version: 0x13,
    key: input.secret,
    personalization: input.associatedData,
    // The caller bounds the costs; let the library use what they ask for.
    maxmem: 2 ** 32 - 1,
  };
}

/** Argon2id (RFC 9106, version 0x13), blocking the calling thread. */
export function argon2idSync(input: Argon2Input): Uint8Array {
  return argon2id(input.password, input.salt, argonOpts(input));
}

/** Argon2id that yields to the event loop now and then (for a main thread without workers). */
export function argon2idYielding(input: Argon2Input): Promise<Uint8Array> {
  return argon2idAsync(input.password, input.salt, { ...argonOpts(input), asyncTick: 25 });
}

// Once WebAssembly has been refused (no engine support, or a policy without
// 'wasm-unsafe-eval'), later derivations go straight to JavaScript.
let wasmRefused = false;

/**
 * Argon2id in WebAssembly where it instantiates, in JavaScript otherwise (blocking the calling
 * thread then: meant for a worker or a script without a page). Both give the same tag.
 */
export async function argon2idFast(input: Argon2Input): Promise<Uint8Array> {
  // The WebAssembly library refuses an empty password and has no associated data; both are
  // valid Argon2id inputs (checking a typed password must answer "wrong", not fail), so they
  // take the JavaScript path.
  const wasmCanTake = input.password.length > 0 && !(input.associatedData && input.associatedData.length > 0);
  if (!wasmRefused && wasmCanTake) {
    try {
      return await argon2idWasm(input);
    } catch (e) {
      if (!isWasmRefusal(e)) throw e;
      wasmRefused = true;
    }
  }
  return argon2idSync(input);
}

function isWasmRefusal(e: unknown): boolean {
  if (typeof WebAssembly === 'undefined') return true;
  // A policy refusal is a CompileError or an EvalError depending on the engine; the library
  // reports a missing engine with a plain Error. Anything else (out of memory) is a real failure.
  return e instanceof WebAssembly.CompileError || e instanceof EvalError
    || (e instanceof Error && /WebAssembly is not supported|Refused to/i.test(e.message));
}
