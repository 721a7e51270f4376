// The one front to the cryptographic primitives. Everything else in the interface calls these
// functions and never a library or crypto.subtle directly, so a primitive can be swapped here.
import { argon2id, argon2idAsync } from '@noble/hashes/argon2.js';
import { randomBytes } from './bytes';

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

function buf(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  // Web Crypto wants views over plain ArrayBuffers.
  return bytes.buffer instanceof ArrayBuffer ? (bytes as Uint8Array<ArrayBuffer>) : new Uint8Array(bytes);
}

/** HKDF-SHA-256 (RFC 5869): one extract with the given salt (none: 32 zero bytes), one expand. */
export async function hkdfSha256(ikm: Uint8Array, salt: Uint8Array, info: Uint8Array, length: number): Promise<Uint8Array> {
  const key = await crypto.subtle.importKey('raw', buf(ikm), 'HKDF', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'HKDF', hash: 'SHA-256', salt: buf(salt), info: buf(info) },
    key,
    length * 8,
  );
  return new Uint8Array(bits);
}

export async function sha256(data: Uint8Array): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.digest('SHA-256', buf(data)));
}

export const GCM_IV_BYTES = 12;
export const GCM_TAG_BYTES = 16;

async function aesKey(key: Uint8Array, usage: 'encrypt' | 'decrypt'): Promise<CryptoKey> {
  if (key.length !== 32) throw new Error('AES-256 needs a 32-byte key');
  return crypto.subtle.importKey('raw', buf(key), { name: 'AES-GCM' }, false, [usage]);
}

/** AES-256-GCM with a fresh random 12-byte nonce, a 128-bit tag and no associated data. */
export async function aesGcmSeal(key: Uint8Array, plaintext: Uint8Array): Promise<{ iv: Uint8Array; ct: Uint8Array }> {
  const iv = randomBytes(GCM_IV_BYTES);
  const k = await aesKey(key, 'encrypt');
  const ct = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: buf(iv), tagLength: 128 }, k, buf(plaintext));
  return { iv, ct: new Uint8Array(ct) };
}

/**
 * Seals many plaintexts under one key: the key is imported once and the encryptions are
 * issued together. Results keep the order of the inputs; every one has its own fresh nonce.
 */
export async function aesGcmSealMany(key: Uint8Array, plaintexts: Uint8Array[]): Promise<Array<{ iv: Uint8Array; ct: Uint8Array }>> {
  const k = await aesKey(key, 'encrypt');
  return Promise.all(
    plaintexts.map(async (pt) => {
      const iv = randomBytes(GCM_IV_BYTES);
      const ct = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: buf(iv), tagLength: 128 }, k, buf(pt));
      return { iv, ct: new Uint8Array(ct) };
    }),
  );
}

/** Opens what aesGcmSeal made; rejects when the tag does not verify. */
export async function aesGcmOpen(key: Uint8Array, iv: Uint8Array, ct: Uint8Array): Promise<Uint8Array> {
  const k = await aesKey(key, 'decrypt');
  const pt = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: buf(iv), tagLength: 128 }, k, buf(ct));
  return new Uint8Array(pt);
}
