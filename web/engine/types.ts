// The vault document: what is stored on the device and exchanged with the sync server.
// Key order in these interfaces is the order in which documents are written.
import type { VaultItem } from '../items';
import type { RecordCache } from './record-cache';

export interface KdfParams {
  alg: string; // "argon2id"; written, never interpreted
  t: number;
  m: number; // KiB
  p: number;
  salt: string; // base64url, 16 bytes
}

export interface CipherEnvelope {
  iv: string; // base64url, 12 bytes
  ct: string; // base64url, ciphertext || 16-byte tag
  v: number; // always 1, never interpreted
}

export interface VaultHeader {
  version: number;
  account: string;
  kdf: KdfParams;
  wrappedVaultKey: CipherEnvelope;
  createdAt: number;
}

export interface VaultRecord {
  id: string;
  type: string;
  cipher: CipherEnvelope;
  updatedAt: number;
  deleted?: boolean; // present (true) only on tombstones
}

export interface EncryptedVault {
  header: VaultHeader;
  records: VaultRecord[];
  folders: unknown[];
}

export interface UnlockedVault {
  header: VaultHeader;
  vaultKey: Uint8Array; // 32 raw bytes; dropped on lock
  /**
   * What this device sealed or verified under `vaultKey`. Made together with the key and carried
   * by every copy of the vault, so it lives exactly as long as the unlocked vault.
   */
  records: RecordCache;
  items: VaultItem[];
  folders: unknown[];
  deletedRecords: VaultRecord[];
}

export interface Settings {
  syncUrl: string;
  autoLockMinutes: number;
  [unknownKey: string]: unknown; // stored keys we do not know are carried along
}

export type VaultStatus = 'empty' | 'locked' | 'unlocked';
export type SyncState = 'idle' | 'syncing' | 'ok' | 'error';
