// SSH keys in encryption key items: the fingerprint as `ssh-keygen -l` prints it, the public
// key read out of an OpenSSH private key (its public part is stored in the clear, even when
// the private part is encrypted), and what an editor writes back on save.
import { sha256 } from '../crypto';
import type { VaultItem } from './types';

/** Longest key text read: a 16384-bit RSA key in PEM is about 13 KiB. */
export const MAX_SSH_KEY_TEXT = 64 * 1024;

export type SshKeyResult<T> = { ok: true; value: T } | { ok: false; error: string };

export interface SshPublicKey {
  algorithm: string;
  blob: Uint8Array;
  /** "algorithm base64", as in authorized_keys, without a comment. */
  line: string;
}

const KNOWN_ALGORITHMS = [
  'ssh-ed25519', 'ssh-rsa', 'ecdsa-sha2-nistp256', 'ecdsa-sha2-nistp384', 'ecdsa-sha2-nistp521',
  'sk-ssh-ed25519@openssh.com', 'sk-ecdsa-sha2-nistp256@openssh.com', 'ssh-dss',
];
const OPENSSH_BEGIN = '-----BEGIN OPENSSH PRIVATE KEY-----';
const OPENSSH_END = '-----END OPENSSH PRIVATE KEY-----';
const PEM_PRIVATE = /^-----BEGIN (RSA |EC |ENCRYPTED )?PRIVATE KEY-----/;
const MAGIC = 'openssh-key-v1\0';

function fromBase64(text: string): Uint8Array | null {
  const clean = text.replace(/\s+/g, '');
  if (clean.length % 4 !== 0 || !/^[A-Za-z0-9+/]*={0,2}$/.test(clean)) return null;
  const raw = atob(clean);
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

function toBase64(bytes: Uint8Array): string {
  let s = '';
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s);
}

/** A wire reader: length-prefixed strings, checked against the end. */
class Wire {
  private at = 0;
  constructor(private readonly bytes: Uint8Array) {}
  uint32(): number | null {
    if (this.at + 4 > this.bytes.length) return null;
    const b = this.bytes;
    const v = ((b[this.at]! << 24) >>> 0) + (b[this.at + 1]! << 16) + (b[this.at + 2]! << 8) + b[this.at + 3]!;
    this.at += 4;
    return v;
  }
  string(): Uint8Array | null {
    const n = this.uint32();
    if (n === null || this.at + n > this.bytes.length) return null;
    const s = this.bytes.subarray(this.at, this.at + n);
    this.at += n;
    return s;
  }
  skip(n: number): boolean {
    if (this.at + n > this.bytes.length) return false;
    this.at += n;
    return true;
  }
}

const ascii = (b: Uint8Array) => String.fromCharCode(...b);

function publicKeyFromBlob(blob: Uint8Array): SshPublicKey | null {
  const name = new Wire(blob).string();
  if (!name) return null;
  const algorithm = ascii(name);
  if (!KNOWN_ALGORITHMS.includes(algorithm)) return null;
  return { algorithm, blob, line: `${algorithm} ${toBase64(blob)}` };
}

/** A public key line ("ssh-ed25519 AAAA… comment"). */
export function readSshPublicKey(text: string): SshKeyResult<SshPublicKey> {
  if (text.length > MAX_SSH_KEY_TEXT) return { ok: false, error: 'The public key is longer than any SSH key.' };
  const [algorithm, b64] = text.trim().split(/\s+/);
  const blob = b64 === undefined ? null : fromBase64(b64);
  const key = blob && publicKeyFromBlob(blob);
  if (!key) return { ok: false, error: 'The public key is not an SSH public key ("ssh-ed25519 AAAA…").' };
  if (key.algorithm !== algorithm) return { ok: false, error: 'The public key names another key type than it holds.' };
  return { ok: true, value: key };
}

/**
 * The public key inside an OpenSSH private key. PEM keys hold no separate public part, so
 * they give nothing (and no error); text that is no private key at all gives an error.
 */
export function sshPublicKeyFromPrivate(text: string): SshKeyResult<SshPublicKey | null> {
  const trimmed = text.trim();
  if (trimmed.length > MAX_SSH_KEY_TEXT) return { ok: false, error: 'The private key is longer than any SSH key.' };
  if (PEM_PRIVATE.test(trimmed)) return { ok: true, value: null };
  const unreadable = { ok: false as const, error: 'The private key cannot be read: it is not an OpenSSH or PEM private key.' };
  const end = trimmed.indexOf(OPENSSH_END);
  if (!trimmed.startsWith(OPENSSH_BEGIN) || end < 0) return unreadable;
  const raw = fromBase64(trimmed.slice(OPENSSH_BEGIN.length, end));
  if (!raw || raw.length < MAGIC.length || ascii(raw.subarray(0, MAGIC.length)) !== MAGIC) return unreadable;
  const r = new Wire(raw);
  r.skip(MAGIC.length);
  const cipher = r.string();
  const kdf = r.string();
  const kdfOptions = r.string();
  const count = r.uint32();
  const blob = r.string();
  if (!cipher || !kdf || !kdfOptions || count !== 1 || !blob) return unreadable;
  const key = publicKeyFromBlob(blob);
  if (!key) return { ok: false, error: 'The private key is of a kind SSH keys are not.' };
  return { ok: true, value: key };
}

/** `SHA256:` and the unpadded base64 of the key blob's SHA-256, as `ssh-keygen -l` prints it. */
export async function sshFingerprint(key: SshPublicKey): Promise<string> {
  return `SHA256:${toBase64(await sha256(key.blob)).replace(/=+$/, '')}`;
}

export interface SshKeyFacts {
  /** The public key the item's fields give: its own, else the one in its OpenSSH private key. */
  publicKey: SshPublicKey | null;
  fingerprint: string | null;
  /** Why a pasted key cannot be read; null when both fields read (or are empty). */
  error: string | null;
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function isSshKeyItem(item: VaultItem): boolean {
  return item.type === 'cryptoKey' && item.keyType === 'ssh';
}

export async function sshKeyFacts(item: VaultItem): Promise<SshKeyFacts> {
  const errors: string[] = [];
  let publicKey: SshPublicKey | null = null;
  if (text(item.publicKey).trim() !== '') {
    const read = readSshPublicKey(text(item.publicKey));
    if (read.ok) publicKey = read.value;
    else errors.push(read.error);
  }
  if (text(item.privateKey).trim() !== '') {
    const fromPrivate = sshPublicKeyFromPrivate(text(item.privateKey));
    if (!fromPrivate.ok) errors.push(fromPrivate.error);
    else if (fromPrivate.value && publicKey && fromPrivate.value.line !== publicKey.line) {
      errors.push('The public key does not belong to the private key.');
    } else publicKey ??= fromPrivate.value;
  }
  return {
    publicKey,
    fingerprint: publicKey ? await sshFingerprint(publicKey) : null,
    error: errors.length > 0 ? errors.join(' ') : null,
  };
}

/**
 * The item an editor stores for an SSH key: an empty public key filled from the OpenSSH
 * private key; the fingerprint written when its field is empty, or when the key was changed
 * in this edit and the fingerprint was not typed over by hand. A stored fingerprint is never
 * replaced otherwise: other devices would see an edit nobody made.
 */
export async function withSshKeyFacts(original: VaultItem, draft: VaultItem): Promise<VaultItem> {
  if (!isSshKeyItem(draft)) return draft;
  const facts = await sshKeyFacts(draft);
  if (!facts.publicKey || !facts.fingerprint) return draft;
  const out: VaultItem = { ...draft };
  if (text(draft.publicKey).trim() === '') out.publicKey = facts.publicKey.line;
  const keyChanged = text(draft.publicKey) !== text(original.publicKey) || text(draft.privateKey) !== text(original.privateKey);
  const fingerprintTyped = text(draft.fingerprint) !== text(original.fingerprint);
  if (text(draft.fingerprint).trim() === '' || (keyChanged && !fingerprintTyped)) out.fingerprint = facts.fingerprint;
  return out;
}
