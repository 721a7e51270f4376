// AES-256-GCM through Web Crypto: 12-byte random nonces, 128-bit tags, no associated data.
import { randomBytes } from './random';
import { plainView } from './web-crypto';

export const GCM_IV_BYTES = 12;
export const GCM_TAG_BYTES = 16;
const AES_256_KEY_BYTES = 32;

export interface GcmSealed {
  iv: Uint8Array;
  ct: Uint8Array;
}

async function aesKey(key: Uint8Array, usage: 'encrypt' | 'decrypt'): Promise<CryptoKey> {
  if (key.length !== AES_256_KEY_BYTES) throw new Error('AES-256 needs a 32-byte key');
  return crypto.subtle.importKey('raw', plainView(key), { name: 'AES-GCM' }, false, [usage]);
}

async function sealWith(key: CryptoKey, plaintext: Uint8Array): Promise<GcmSealed> {
  const iv = randomBytes(GCM_IV_BYTES);
  const ct = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: plainView(iv), tagLength: 128 }, key, plainView(plaintext));
  return { iv, ct: new Uint8Array(ct) };
}

/** Seals one plaintext under a fresh random nonce. */
export async function aesGcmSeal(key: Uint8Array, plaintext: Uint8Array): Promise<GcmSealed> {
  return sealWith(await aesKey(key, 'encrypt'), plaintext);
}

/**
 * Seals many plaintexts under one key: the key is imported once and the encryptions are
 * issued together. Results keep the order of the inputs; every one has its own fresh nonce.
 */
export async function aesGcmSealMany(key: Uint8Array, plaintexts: Uint8Array[]): Promise<GcmSealed[]> {
  const k = await aesKey(key, 'encrypt');
  return Promise.all(plaintexts.map((pt) => sealWith(k, pt)));
}

/** Opens what aesGcmSeal made; rejects when the tag does not verify. */
export async function aesGcmOpen(key: Uint8Array, iv: Uint8Array, ct: Uint8Array): Promise<Uint8Array> {
  const k = await aesKey(key, 'decrypt');
  const pt = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: plainView(iv), tagLength: 128 }, k, plainView(ct));
  return new Uint8Array(pt);
}
