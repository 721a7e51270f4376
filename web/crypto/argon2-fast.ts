// Argon2id as fast as the engine allows: our SIMD WebAssembly build first; the hash-wasm
// module where the engine has no WebAssembly SIMD; @noble/hashes (plain JavaScript) where
// WebAssembly cannot be instantiated at all. Loaded on demand (see loadArgon2idFast), so that
// a page which derives in its worker never carries the WebAssembly modules.
import { argon2idSync, type Argon2Input } from './argon2';
import { argon2idSimd, simdSupported } from './argon2-simd';
import { argon2idWasm } from './argon2-wasm';

// Once WebAssembly has been refused (no engine support, or a policy without
// 'wasm-unsafe-eval'), later derivations go straight to JavaScript.
let wasmRefused = false;

/**
 * Argon2id in WebAssembly where it instantiates, in JavaScript otherwise (blocking the calling
 * thread then: meant for a worker or a script without a page). Both give the same tag.
 */
export async function argon2idFast(input: Argon2Input): Promise<Uint8Array> {
  if (!wasmRefused) {
    try {
      return await argon2idWasmAny(input);
    } catch (e) {
      if (!isWasmRefusal(e)) throw e;
      wasmRefused = true;
    }
  }
  return argon2idSync(input);
}

let simd: boolean | null = null;

// The SIMD build takes every input; hash-wasm refuses an empty password and has no associated
// data, both valid Argon2id inputs (checking a typed password must answer "wrong", not fail),
// so without SIMD they take the JavaScript path.
async function argon2idWasmAny(input: Argon2Input): Promise<Uint8Array> {
  simd ??= simdSupported();
  if (simd) return argon2idSimd(input);
  const hashWasmCanTake = input.password.length > 0 && !(input.associatedData && input.associatedData.length > 0);
  return hashWasmCanTake ? argon2idWasm(input) : argon2idSync(input);
}

function isWasmRefusal(e: unknown): boolean {
  if (typeof WebAssembly === 'undefined') return true;
  // A policy refusal is a CompileError or an EvalError depending on the engine; the library
  // reports a missing engine with a plain Error. Anything else (out of memory) is a real failure.
  return e instanceof WebAssembly.CompileError || e instanceof EvalError
    || (e instanceof Error && /WebAssembly is not supported|Refused to/i.test(e.message));
}
