// Argon2id: Web Crypto has no memory-hard function. @noble/hashes (audited, plain JavaScript)
// here; the WebAssembly builds are in argon2-fast.ts, loaded only where they are used.
import { argon2id, argon2idAsync } from '@noble/hashes/argon2.js';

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
