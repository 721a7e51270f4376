// Checks on Argon2id parameters read from a vault document before any memory is spent on them.
import type { KdfParams } from './types';
import { KdfError } from './errors';
import { VAULT_FORMAT } from './format-rules';

const KDF = VAULT_FORMAT.kdf;

/** RFC 9106 limits. */
export const ARGON2_MIN_SALT_BYTES = KDF.minSaltBytes;
export const ARGON2_MAX_LANES = KDF.maxLanes;

/**
 * Our own ceilings. A document's header comes from the device's store or from a sync server,
 * so its costs are not trusted: a hostile or broken header must not be able to make the
 * interface allocate gigabytes or spin for hours. New vaults use t 2, m 32 MiB; these
 * ceilings leave room for far stronger settings written by other clients.
 */
export const KDF_MAX_MEMORY_KIB = KDF.ceiling.m; // 1 GiB
export const KDF_MAX_PASSES = KDF.ceiling.t;
export const KDF_MAX_WORK_KIB = KDF.ceiling.work; // t × m: at most 8 GiB of block passes
export const KDF_MAX_SALT_BYTES = KDF.ceiling.saltBytes;

function isInt(x: unknown): x is number {
  return typeof x === 'number' && Number.isSafeInteger(x);
}

/** Throws a KdfError naming the first cost that cannot be used. */
export function checkKdfCosts(kdf: Pick<KdfParams, 't' | 'm' | 'p'>): void {
  const { t, m, p } = kdf;
  if (!isInt(t) || t < 1) throw new KdfError('The vault\'s key-derivation passes (t) must be a whole number of at least 1.');
  if (!isInt(p) || p < 1 || p > ARGON2_MAX_LANES) {
    throw new KdfError('The vault\'s key-derivation lanes (p) must be a whole number from 1 to 16777215.');
  }
  if (!isInt(m) || m < 8 * p) {
    throw new KdfError('The vault\'s key-derivation memory (m) must be a whole number of at least 8 KiB per lane.');
  }
  if (m > KDF_MAX_MEMORY_KIB) {
    throw new KdfError('The vault asks for more than 1 GiB of memory to derive its key; this device refuses to use it.');
  }
  if (t > KDF_MAX_PASSES || t * m > KDF_MAX_WORK_KIB) {
    throw new KdfError('The vault asks for more key-derivation work than this device will do; it cannot be opened here.');
  }
}

export function checkSaltLength(n: number): void {
  if (n < ARGON2_MIN_SALT_BYTES) throw new KdfError('The vault\'s key-derivation salt is shorter than 8 bytes.');
  if (n > KDF_MAX_SALT_BYTES) throw new KdfError('The vault\'s key-derivation salt is too long.');
}

/**
 * The weakest key derivation this product accepts from anyone else (a sync server's lookup or
 * header). A constant: nothing lowers it, so a server cannot talk a device into deriving, and
 * sending, a proof that is cheap to brute-force. Vaults on this device are not held to it.
 */
export const KDF_FLOOR = Object.freeze({ alg: KDF.alg, t: KDF.floor.t, m: KDF.floor.m });

/** True when the parameters are at least as strong as KDF_FLOOR. */
export function meetsKdfFloor(kdf: unknown): boolean {
  if (!kdf || typeof kdf !== 'object') return false;
  const { alg, t, m } = kdf as Record<string, unknown>;
  return alg === KDF_FLOOR.alg && typeof t === 'number' && t >= KDF_FLOOR.t && typeof m === 'number' && m >= KDF_FLOOR.m;
}
