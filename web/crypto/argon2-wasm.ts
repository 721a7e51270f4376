// Argon2id compiled to WebAssembly (hash-wasm: the module is embedded in the script, so no
// separate file has to be fetched or typed). Several times faster than the JavaScript one in
// JavaScriptCore; needs a policy that lets WebAssembly instantiate ('wasm-unsafe-eval').
import { argon2id as wasmArgon2id } from 'hash-wasm';
import type { Argon2Input } from './argon2';

/**
 * Argon2id (RFC 9106, version 0x13) in WebAssembly. Rejects when WebAssembly is missing or the
 * policy refuses to instantiate it, and for inputs with associated data, which this module
 * cannot hash (the vault never uses it).
 */
export async function argon2idWasm(input: Argon2Input): Promise<Uint8Array> {
  if (input.associatedData && input.associatedData.length > 0) {
    throw new RangeError('WebAssembly Argon2id takes no associated data');
  }
  return wasmArgon2id({
    password: input.password,
    salt: input.salt,
    secret: input.secret,
    iterations: input.t,
    parallelism: input.p,
    memorySize: input.m,
    hashLength: input.dkLen,
    outputType: 'binary',
  });
}
