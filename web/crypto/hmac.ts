// Synchronous HMAC for one-time codes, whose functions return at once; Web Crypto's HMAC only
// answers with a promise, so this one runs on @noble/hashes.
import { hmac } from '@noble/hashes/hmac.js';
import { sha1 } from '@noble/hashes/legacy.js';
import { sha256, sha512 } from '@noble/hashes/sha2.js';

export type HmacAlgorithm = 'SHA1' | 'SHA256' | 'SHA512';

const HASHES = { SHA1: sha1, SHA256: sha256, SHA512: sha512 } as const;

export function hmacSync(algorithm: HmacAlgorithm, key: Uint8Array, message: Uint8Array): Uint8Array {
  const hash = HASHES[algorithm];
  if (!hash) throw new RangeError(`Unknown HMAC algorithm: ${String(algorithm)}`);
  return hmac(hash, key, message);
}
