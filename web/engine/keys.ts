// The key hierarchy: from a master password to its keys and auth proof, and the envelopes that
// seal a value (the vault key, a record, a pending proof) under a key.
import type { CipherEnvelope, KdfParams, VaultHeader } from './types';
import { base64urlDecode, base64urlEncode, randomBytes, utf8Encode } from './bytes';
import { aesGcmOpen, aesGcmSeal, GCM_IV_BYTES, GCM_TAG_BYTES, hkdfSha256, sha256 } from '../crypto';
import { DecryptionError, KdfError, WrongPassword } from './errors';
import { checkKdfCosts, checkSaltLength } from './kdf-params';
import { runArgon2id } from './kdf';
import { VAULT_FORMAT } from './format-rules';

const { newVault } = VAULT_FORMAT.kdf;
export const NEW_VAULT_COSTS = Object.freeze({ t: newVault.t, m: newVault.m, p: newVault.p });
export const ENC_KEY_INFO = VAULT_FORMAT.labels.enc;
export const AUTH_KEY_INFO = VAULT_FORMAT.labels.auth;
const MASTER_KEY_BYTES = 32;
export const VAULT_KEY_BYTES = 32;

// ---- Keys and proof ----

export function newKdfParams(): KdfParams {
  return { alg: 'argon2id', t: NEW_VAULT_COSTS.t, m: NEW_VAULT_COSTS.m, p: NEW_VAULT_COSTS.p, salt: base64urlEncode(randomBytes(newVault.saltBytes)) };
}

/** NFKC, UTF-8, then Argon2id with the document's own salt and costs. `alg` is not consulted. */
export async function deriveMasterKey(password: string, kdf: KdfParams): Promise<Uint8Array> {
  if (typeof password !== 'string') throw new KdfError('The master password must be text.');
  if (!kdf || typeof kdf !== 'object') throw new KdfError('The vault has no key-derivation settings.');
  checkKdfCosts(kdf);
  let salt: Uint8Array;
  try {
    salt = base64urlDecode(kdf.salt);
  } catch {
    throw new KdfError('The vault\'s key-derivation salt is not valid base64url.');
  }
  checkSaltLength(salt.length);
  const pw = utf8Encode(password.normalize('NFKC'));
  return runArgon2id({ password: pw, salt, t: kdf.t, m: kdf.m, p: kdf.p, dkLen: MASTER_KEY_BYTES });
}

export interface Subkeys {
  encKey: Uint8Array;
  authKey: Uint8Array;
}

/** HKDF-SHA-256 without salt, expanded once per label. */
export async function deriveSubkeys(masterKey: Uint8Array): Promise<Subkeys> {
  const noSalt = new Uint8Array(0);
  const [encKey, authKey] = await Promise.all([
    hkdfSha256(masterKey, noSalt, utf8Encode(ENC_KEY_INFO), 32),
    hkdfSha256(masterKey, noSalt, utf8Encode(AUTH_KEY_INFO), 32),
  ]);
  return { encKey, authKey };
}

export async function makeAuthProof(authKey: Uint8Array): Promise<string> {
  return base64urlEncode(await sha256(authKey));
}

/** The subkeys of `password` under `kdf`; the master key is wiped. */
export async function keysFromPassword(password: string, kdf: KdfParams): Promise<Subkeys> {
  const masterKey = await deriveMasterKey(password, kdf);
  try {
    return await deriveSubkeys(masterKey);
  } finally {
    masterKey.fill(0);
  }
}

/** What a header's vault key is to a password's keys: this vault's key, another vault's, or closed to them. */
export type HeaderMatch = 'same-vault' | 'other-vault' | 'does-not-open';

/**
 * What one master password gives under one set of key-derivation settings: the auth proof the
 * sync server checks and the key that unwraps a header's vault key. Derived once and asked for
 * every step that needs the password (the login, the opening of the pulled vault, the check of
 * another device's header), so that a password is never derived twice for one task. wipe()
 * drops the key; the proof is what the server sees anyway.
 */
export class PasswordKeys {
  private encKey: Uint8Array | null;

  private constructor(
    readonly kdf: Readonly<KdfParams>,
    readonly authProof: string,
    encKey: Uint8Array,
  ) {
    this.encKey = encKey;
  }

  /** Derives the keys of `password` with the salt and costs of `kdf` (checked first). */
  static async derive(password: string, kdf: KdfParams): Promise<PasswordKeys> {
    const { encKey, authKey } = await keysFromPassword(password, kdf);
    try {
      return new PasswordKeys(Object.freeze({ ...kdf }), await makeAuthProof(authKey), encKey);
    } catch (e) {
      encKey.fill(0);
      throw e;
    } finally {
      authKey.fill(0);
    }
  }

  /** True when `kdf` names the very salt and costs these keys were derived with. */
  derivedWith(kdf: unknown): boolean {
    if (!kdf || typeof kdf !== 'object') return false;
    const k = kdf as Record<string, unknown>;
    return k.salt === this.kdf.salt && k.t === this.kdf.t && k.m === this.kdf.m && k.p === this.kdf.p;
  }

  /** The vault key `wrapped` holds; WrongPassword when these keys do not open it. */
  async vaultKeyOf(wrapped: CipherEnvelope): Promise<Uint8Array> {
    const key = await this.unwrap(wrapped);
    // Whatever went wrong (tag, encoding, length), the password does not open this vault.
    if (key === null) throw new WrongPassword();
    return key;
  }

  /** Whether `header` wraps `vaultKey` under these keys. */
  async match(header: VaultHeader, vaultKey: Uint8Array): Promise<HeaderMatch> {
    const key = await this.unwrap(header?.wrappedVaultKey);
    if (key === null) return 'does-not-open';
    const same = equalBytes(key, vaultKey);
    key.fill(0);
    return same ? 'same-vault' : 'other-vault';
  }

  private async unwrap(wrapped: CipherEnvelope): Promise<Uint8Array | null> {
    if (this.encKey === null) throw new KdfError('The keys of this master password were already dropped.');
    try {
      return await unwrapVaultKey(this.encKey, wrapped);
    } catch {
      return null;
    }
  }

  wipe(): void {
    this.encKey?.fill(0);
    this.encKey = null;
  }
}

// In a time that does not depend on where the keys differ.
function equalBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
  return diff === 0;
}

/**
 * Whether `password` is the vault's current master password: derived with the header's own
 * settings and compared with the proof the session holds, without asking the server. The
 * comparison takes the same time wherever the proofs differ.
 */
export async function isCurrentMasterPassword(header: VaultHeader, password: string, heldProof: string): Promise<boolean> {
  const { encKey, authKey } = await keysFromPassword(password, header.kdf);
  encKey.fill(0);
  try {
    return sameText(await makeAuthProof(authKey), heldProof);
  } finally {
    authKey.fill(0);
  }
}

function sameText(a: string, b: string): boolean {
  let diff = a.length ^ b.length;
  for (let i = 0; i < Math.max(a.length, b.length); i++) diff |= (a.charCodeAt(i) | 0) ^ (b.charCodeAt(i) | 0);
  return diff === 0;
}

// ---- Envelopes ----

export async function sealEnvelope(key: Uint8Array, plaintext: Uint8Array): Promise<CipherEnvelope> {
  const { iv, ct } = await aesGcmSeal(key, plaintext);
  return { iv: base64urlEncode(iv), ct: base64urlEncode(ct), v: 1 };
}

/** Decrypts and verifies an envelope; `v` is not consulted. */
export async function openEnvelope(key: Uint8Array, envelope: CipherEnvelope): Promise<Uint8Array> {
  if (!envelope || typeof envelope !== 'object') throw new DecryptionError('The encrypted data is missing.');
  let iv: Uint8Array;
  let ct: Uint8Array;
  try {
    iv = base64urlDecode(envelope.iv);
    ct = base64urlDecode(envelope.ct);
  } catch {
    throw new DecryptionError('The encrypted data is not valid base64url.');
  }
  if (iv.length !== GCM_IV_BYTES || ct.length < GCM_TAG_BYTES) {
    throw new DecryptionError('The encrypted data has the wrong length.');
  }
  try {
    return await aesGcmOpen(key, iv, ct);
  } catch {
    throw new DecryptionError('The encrypted data does not verify: it was damaged or made with another key.');
  }
}

export function wrapVaultKey(encKey: Uint8Array, vaultKey: Uint8Array): Promise<CipherEnvelope> {
  return sealEnvelope(encKey, vaultKey);
}

export async function unwrapVaultKey(encKey: Uint8Array, envelope: CipherEnvelope): Promise<Uint8Array> {
  const key = await openEnvelope(encKey, envelope);
  if (key.length !== VAULT_KEY_BYTES) throw new DecryptionError('The wrapped vault key has the wrong length.');
  return key;
}
