// SHA-256 and HKDF-SHA-256 through Web Crypto.
import { plainView } from './web-crypto';

export async function sha256(data: Uint8Array): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.digest('SHA-256', plainView(data)));
}

/** HKDF-SHA-256 (RFC 5869): one extract with the given salt (none: 32 zero bytes), one expand. */
export async function hkdfSha256(ikm: Uint8Array, salt: Uint8Array, info: Uint8Array, length: number): Promise<Uint8Array> {
  const key = await crypto.subtle.importKey('raw', plainView(ikm), 'HKDF', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'HKDF', hash: 'SHA-256', salt: plainView(salt), info: plainView(info) },
    key,
    length * 8,
  );
  return new Uint8Array(bits);
}
