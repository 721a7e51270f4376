// Time-based one-time codes from a base32 seed or an otpauth:// key URI.
import { hmacSync, type HmacAlgorithm } from '../crypto';

export type OtpAlgorithm = HmacAlgorithm;

export interface OtpParams {
  secret: string;
  algorithm: OtpAlgorithm;
  digits: number;
  period: number;
}

export interface OneTimeCode {
  code: string;
  remaining: number;
  period: number;
  digits: number;
}

/**
 * The result of currentTotp: the code, or null when the secret cannot give a meaningful code
 * (a link that is not an otpauth://totp/ one, a seed that is not base32, digits not a whole
 * number from 1 to 10, period not a positive whole number, or a clock before 1970). The
 * detail view shows its invalid-secret state for null.
 */
export type TotpResult = OneTimeCode | null;

/** What a bare seed, or a key URI that leaves them out, uses. */
const DEFAULT_OTP = { algorithm: 'SHA1', digits: 6, period: 30 } as const satisfies Omit<OtpParams, 'secret'>;

const BASE32_ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';

/** RFC 4648 base32 without required padding; characters outside the alphabet are skipped. */
export function decodeBase32(text: string): Uint8Array {
  const upper = String(text).toUpperCase();
  const out = new Uint8Array(Math.floor((upper.length * 5) / 8));
  let n = 0;
  let buffer = 0;
  let bits = 0;
  for (let i = 0; i < upper.length; i++) {
    const value = BASE32_ALPHABET.indexOf(upper[i]);
    if (value < 0) continue;
    buffer = ((buffer << 5) | value) & 0xfff; // at most 12 live bits
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out[n++] = (buffer >> bits) & 0xff;
    }
  }
  return out.slice(0, n);
}

/**
 * A seed as people write it: base32 letters in either case, with spaces or hyphens between
 * groups and '=' padding; null for anything else, or no whole byte.
 */
function base32Key(text: string): Uint8Array | null {
  const compact = text.replace(/[\s=-]+/g, '');
  if (!/^[A-Za-z2-7]+$/.test(compact)) return null;
  const key = decodeBase32(compact);
  return key.length > 0 ? key : null;
}

const OTPAUTH_SCHEME = /^otpauth:\/\//i;

/**
 * Reads an otpauth://totp/ key URI; null when the text is not one (another type, such as
 * hotp, counts as none) or has no secret.
 */
export function parseOtpauthUri(text: string): OtpParams | null {
  if (typeof text !== 'string' || !OTPAUTH_SCHEME.test(text)) return null;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.host.toLowerCase() !== 'totp') return null;
  const params = url.searchParams;
  const secret = params.get('secret');
  if (!secret) return null;
  const alg = (params.get('algorithm') ?? DEFAULT_OTP.algorithm).toUpperCase();
  const algorithm = otpAlgorithm(alg);
  const digits = params.get('digits');
  const period = params.get('period');
  return {
    secret,
    algorithm,
    digits: digits === null ? DEFAULT_OTP.digits : Number(digits),
    period: period === null ? DEFAULT_OTP.period : Number(period),
  };
}

export const MAX_TOTP_DIGITS = 10;

// Anything but the two longer hashes counts as the default, SHA-1.
function otpAlgorithm(algorithm: string): OtpAlgorithm {
  return algorithm === 'SHA256' || algorithm === 'SHA512' ? algorithm : 'SHA1';
}

/**
 * HOTP value of a counter. digits must be a whole number from 1 to 10 and counter a
 * non-negative safe integer; anything else is a RangeError (currentTotp checks first).
 */
export function hotpCode(key: Uint8Array, counter: number, digits: number, algorithm: string): string {
  if (!Number.isInteger(digits) || digits < 1 || digits > MAX_TOTP_DIGITS) throw new RangeError('Code length out of range');
  if (!Number.isSafeInteger(counter) || counter < 0) throw new RangeError('Counter out of range');
  const message = new Uint8Array(8);
  const view = new DataView(message.buffer);
  view.setUint32(0, Math.floor(counter / 0x100000000));
  view.setUint32(4, counter >>> 0);
  const mac = hmacSync(otpAlgorithm(algorithm), key, message);
  const offset = mac[mac.length - 1] & 0x0f;
  const value =
    ((mac[offset] & 0x7f) * 0x1000000) + (mac[offset + 1] << 16) + (mac[offset + 2] << 8) + mac[offset + 3];
  return String(value % Math.pow(10, digits)).padStart(digits, '0');
}

/** The current code of a seed or key URI. Never throws; see TotpResult for null. */
export function currentTotp(text: string, now: number = Date.now()): TotpResult {
  try {
    const source = typeof text === 'string' ? text : '';
    // A link gives a code only as a TOTP link; anything else only as a base32 seed.
    const params = OTPAUTH_SCHEME.test(source) ? parseOtpauthUri(source) : { secret: source, ...DEFAULT_OTP };
    if (!params) return null;
    const { digits, period } = params;
    if (!Number.isInteger(digits) || digits < 1 || digits > MAX_TOTP_DIGITS) return null;
    if (!Number.isSafeInteger(period) || period < 1) return null;
    if (!Number.isFinite(now) || now < 0) return null;
    const key = base32Key(params.secret);
    if (!key) return null;
    const t = Math.floor(now / 1000);
    const counter = Math.floor(t / period);
    const code = hotpCode(key, counter, digits, params.algorithm);
    return { code, remaining: period - (t % period), period, digits };
  } catch {
    return null;
  }
}
