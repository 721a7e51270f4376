// Byte and text primitives shared by the whole interface.
import { fillRandom } from '../crypto';

const encoder = new TextEncoder();
// Malformed sequences decode to U+FFFD instead of failing.
const decoder = new TextDecoder('utf-8', { fatal: false, ignoreBOM: true });

export function utf8Encode(text: string): Uint8Array {
  return encoder.encode(text);
}

export function utf8Decode(bytes: Uint8Array): string {
  return decoder.decode(bytes);
}

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const LOOKUP = new Int16Array(128).fill(-1);
for (let i = 0; i < ALPHABET.length; i++) LOOKUP[ALPHABET.charCodeAt(i)] = i;

/** base64url (RFC 4648 §5) without trailing "=". */
export function base64urlEncode(bytes: Uint8Array): string {
  let out = '';
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += ALPHABET[n >>> 18] + ALPHABET[(n >>> 12) & 63] + ALPHABET[(n >>> 6) & 63] + ALPHABET[n & 63];
  }
  const rest = bytes.length - i;
  if (rest === 1) {
    const n = bytes[i] << 16;
    out += ALPHABET[n >>> 18] + ALPHABET[(n >>> 12) & 63];
  } else if (rest === 2) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += ALPHABET[n >>> 18] + ALPHABET[(n >>> 12) & 63] + ALPHABET[(n >>> 6) & 63];
  }
  return out;
}

export class Base64Error extends Error {
  constructor() {
    super('Invalid base64url text');
    this.name = 'Base64Error';
  }
}

const sextet = (c: number): number => (c < 128 ? LOOKUP[c] : -1);

/**
 * The inverse of base64urlEncode. Missing "=" padding is restored first, so text with or
 * without trailing "=" is accepted; anything else that is not base64url fails.
 */
export function base64urlDecode(text: string): Uint8Array {
  if (typeof text !== 'string') throw new Base64Error();
  let padded = text;
  while (padded.length % 4 !== 0) padded += '=';
  let pad = 0;
  while (pad < 2 && padded.endsWith('=')) {
    padded = padded.slice(0, -1);
    pad++;
  }
  // A third "=" or a length that leaves a single character in the last group is invalid.
  if (padded.endsWith('=') || padded.length % 4 === 1) throw new Base64Error();
  const body = padded;
  const n = body.length;
  const out = new Uint8Array(Math.floor((n * 3) / 4));
  // Whole groups of four characters first (the bulk of every record), then the short tail.
  const full = n - (n % 4);
  let o = 0;
  for (let i = 0; i < full; i += 4) {
    const a = sextet(body.charCodeAt(i));
    const b = sextet(body.charCodeAt(i + 1));
    const c = sextet(body.charCodeAt(i + 2));
    const d = sextet(body.charCodeAt(i + 3));
    if ((a | b | c | d) < 0) throw new Base64Error();
    const v = (a << 18) | (b << 12) | (c << 6) | d;
    out[o++] = v >>> 16;
    out[o++] = (v >>> 8) & 0xff;
    out[o++] = v & 0xff;
  }
  if (n > full) {
    let acc = 0;
    let bits = 0;
    for (let i = full; i < n; i++) {
      const v = sextet(body.charCodeAt(i));
      if (v < 0) throw new Base64Error();
      acc = ((acc << 6) | v) & 0xffffff;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out[o++] = (acc >>> bits) & 0xff;
      }
    }
  }
  return out.subarray(0, o);
}

export { randomBytes } from '../crypto';

const idPool = new Uint8Array(16 * 256);
let idPoolOffset = idPool.length;
const A = ALPHABET;

/** A fresh item id: base64url of 16 random bytes (22 characters). */
export function newItemId(): string {
  // Ids are not secrets: drawing them from a pooled buffer saves one random-source call per
  // item, which dominates large imports.
  if (idPoolOffset + 16 > idPool.length) {
    fillRandom(idPool);
    idPoolOffset = 0;
  }
  const b = idPool;
  const o = idPoolOffset;
  idPoolOffset += 16;
  // Five groups of three bytes and one last byte, written as one flat string: concatenating
  // the groups would leave a chain of pieces per id that every later use has to walk.
  const n0 = (b[o] << 16) | (b[o + 1] << 8) | b[o + 2];
  const n1 = (b[o + 3] << 16) | (b[o + 4] << 8) | b[o + 5];
  const n2 = (b[o + 6] << 16) | (b[o + 7] << 8) | b[o + 8];
  const n3 = (b[o + 9] << 16) | (b[o + 10] << 8) | b[o + 11];
  const n4 = (b[o + 12] << 16) | (b[o + 13] << 8) | b[o + 14];
  const n5 = b[o + 15] << 16;
  return String.fromCharCode(
    A.charCodeAt(n0 >>> 18), A.charCodeAt((n0 >>> 12) & 63), A.charCodeAt((n0 >>> 6) & 63), A.charCodeAt(n0 & 63),
    A.charCodeAt(n1 >>> 18), A.charCodeAt((n1 >>> 12) & 63), A.charCodeAt((n1 >>> 6) & 63), A.charCodeAt(n1 & 63),
    A.charCodeAt(n2 >>> 18), A.charCodeAt((n2 >>> 12) & 63), A.charCodeAt((n2 >>> 6) & 63), A.charCodeAt(n2 & 63),
    A.charCodeAt(n3 >>> 18), A.charCodeAt((n3 >>> 12) & 63), A.charCodeAt((n3 >>> 6) & 63), A.charCodeAt(n3 & 63),
    A.charCodeAt(n4 >>> 18), A.charCodeAt((n4 >>> 12) & 63), A.charCodeAt((n4 >>> 6) & 63), A.charCodeAt(n4 & 63),
    A.charCodeAt(n5 >>> 18), A.charCodeAt((n5 >>> 12) & 63),
  );
}
