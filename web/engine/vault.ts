// The vault document: its records and the whole vault, sealed and opened under the vault key.
import type { CipherEnvelope, EncryptedVault, KdfParams, UnlockedVault, VaultHeader, VaultRecord } from './types';
import type { VaultItem } from '../items';
import { base64urlEncode, randomBytes, utf8Decode, utf8Encode } from './bytes';
import { aesGcmSealMany } from '../crypto';
import { DecryptionError, DocumentError } from './errors';
import { keysFromPassword, makeAuthProof, newKdfParams, openEnvelope, PasswordKeys, sealEnvelope, VAULT_KEY_BYTES, wrapVaultKey } from './keys';
import { KnownRecords, RecordCache } from './record-cache';
import { slicer } from './next-task';
import { openEnvelopesOffThread, worksOffThread } from './off-thread';

// ---- Records ----

export async function encryptItem(vaultKey: Uint8Array, item: VaultItem): Promise<VaultRecord> {
  const cipher = await sealEnvelope(vaultKey, utf8Encode(JSON.stringify(item)));
  return { id: item.id, type: item.type, cipher, updatedAt: item.updatedAt };
}

export async function decryptItem(vaultKey: Uint8Array, record: VaultRecord): Promise<VaultItem> {
  return parseItem(await openEnvelope(vaultKey, record.cipher));
}

/** The item a decrypted record holds; the plaintext bytes are wiped. */
export function parseItem(plain: Uint8Array): VaultItem {
  let value: unknown;
  try {
    value = JSON.parse(utf8Decode(plain));
  } catch {
    throw new DecryptionError('A decrypted item is not valid JSON.');
  } finally {
    plain.fill(0);
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) {
    throw new DecryptionError('A decrypted item is not an item object.');
  }
  return value as VaultItem;
}

/**
 * A deletion record. Its sealed content names the item and the time of the deletion, so that a
 * server can neither move a tombstone onto another item nor give it a later time.
 */
export async function makeTombstone(vaultKey: Uint8Array, item: VaultItem, now: number = Date.now()): Promise<VaultRecord> {
  const cipher = await sealEnvelope(vaultKey, utf8Encode(JSON.stringify({ id: item.id, updatedAt: now })));
  return { id: item.id, type: item.type, cipher, updatedAt: now, deleted: true };
}

/** What a tombstone seals: the item's id, and the deletion time in tombstones made since it is sealed. */
export interface TombstoneContent {
  id: string;
  updatedAt?: number;
}

/**
 * Opens a tombstone's cipher. It must decrypt under the vault key to an object holding only a
 * text `id` and, in newer tombstones, a numeric `updatedAt`; anything else is not a tombstone
 * this vault made (an item's record marked deleted, for one).
 */
export async function openTombstone(vaultKey: Uint8Array, record: VaultRecord): Promise<TombstoneContent> {
  return parseTombstone(await openEnvelope(vaultKey, record.cipher));
}

/** The deletion a decrypted tombstone holds; anything else fails. */
export function parseTombstone(plain: Uint8Array): TombstoneContent {
  let value: unknown;
  try {
    value = JSON.parse(utf8Decode(plain));
  } catch {
    throw new DecryptionError('A decrypted deletion record is not valid JSON.');
  }
  const ok =
    !!value &&
    typeof value === 'object' &&
    !Array.isArray(value) &&
    typeof (value as TombstoneContent).id === 'string' &&
    Object.keys(value).every((k) => k === 'id' || (k === 'updatedAt' && typeof (value as TombstoneContent).updatedAt === 'number'));
  if (!ok) throw new DecryptionError('A decrypted deletion record does not hold a deletion.');
  return value as TombstoneContent;
}

export function isTombstone(record: VaultRecord): boolean {
  return record.deleted === true;
}

// Records opened per await: enough to keep Web Crypto busy.
const OPEN_BATCH = 256;
// Batches the worker is given beyond the one being read, so that it never waits for this thread.
const OPEN_AHEAD = 8;

/**
 * Tombstones pass through unchanged; every other record is decrypted. One failure fails all.
 * A record this device sealed or already opened under this key is not opened again: it gives
 * the item it was made from. So does a record equal to one of `known`'s (the held vault's
 * records coming back from the server).
 */
export async function decryptRecords(
  keyed: Pick<UnlockedVault, 'vaultKey' | 'records'>,
  records: VaultRecord[],
  known?: KnownRecords,
): Promise<{ items: VaultItem[]; deletedRecords: VaultRecord[] }> {
  if (!Array.isArray(records)) throw new DocumentError('The vault document has no list of records.');
  const { vaultKey, records: cache } = keyed;
  const items: VaultItem[] = [];
  const deletedRecords: VaultRecord[] = [];
  // Unknown records are opened in batches under one imported key. With a worker a few batches
  // are asked for ahead of the one being read: it opens them while this thread turns the earlier
  // ones into items. Asking for every batch at once would copy every record into the worker in
  // one long task. Without a worker, each batch is opened when it is reached, so the dial keeps
  // turning.
  const batches: { start: number; end: number; toOpen: VaultRecord[]; opened?: Promise<Array<Uint8Array | null>> }[] = [];
  for (let start = 0; start < records.length; start += OPEN_BATCH) {
    const end = Math.min(records.length, start + OPEN_BATCH);
    const toOpen: VaultRecord[] = [];
    for (let i = start; i < end; i++) {
      const record = records[i];
      if (record && typeof record === 'object' && !isTombstone(record) && !cache.itemOf(record) && !known?.match(record)) {
        toOpen.push(record);
      }
    }
    batches.push({ start, end, toOpen });
  }
  const open = (batch: (typeof batches)[number]) => {
    if (!batch.opened) {
      batch.opened = openEnvelopesOffThread(vaultKey, batch.toOpen.map((r) => r.cipher));
      // A batch that fails before it is reached is reported when it is reached.
      batch.opened.catch(() => undefined);
    }
    return batch.opened;
  };
  const ahead = worksOffThread() ? OPEN_AHEAD : 0;
  // A batch's plaintexts are wiped however the opening ends, including the batches not reached.
  const wipeAll = () => batches.forEach((b) => b.opened?.then((plains) => plains.forEach((p) => p?.fill(0)), () => undefined));
  // Thousands of records take longer than a frame: the dial keeps turning between batches.
  const letPageDraw = slicer();
  try {
    for (let b = 0; b < batches.length; b++) {
      if (b > 0) await letPageDraw();
      for (let next = b; next <= Math.min(b + ahead, batches.length - 1); next++) open(batches[next]);
      const batch = batches[b];
      const { start, end, toOpen } = batch;
      // The results are taken in record order, so the first fault reported is the first in the vault.
      const opened = await open(batch);
      let next = 0;
      for (let i = start; i < end; i++) {
        const record = records[i];
        if (!record || typeof record !== 'object') {
          throw new DecryptionError(`Record ${i + 1} of the vault is not a record; the vault document is damaged.`);
        }
        if (isTombstone(record)) {
          deletedRecords.push(record);
          continue;
        }
        if (toOpen[next] !== record) {
          items.push((cache.itemOf(record) ?? known?.match(record))!);
          continue;
        }
        const plain = opened[next++];
        let item: VaultItem;
        try {
          // A failure is opened again alone, for the reason (damaged encoding, or no verification).
          item = plain ? parseItem(plain) : await decryptItem(vaultKey, record);
        } catch (e) {
          const why = e instanceof Error ? e.message : 'unknown error';
          throw new DecryptionError(`Item ${i + 1} of the vault could not be decrypted. ${why}`);
        }
        // Kept as received, for the next save, only when it is exactly what sealing the item gives.
        if (isSealedFormOf(record, item)) cache.remember(item, record);
        items.push(item);
      }
    }
  } finally {
    wipeAll();
  }
  return { items, deletedRecords };
}

/** What a record held, opened for a check against its clear fields: an item, a deletion, or null where it opens to neither. */
export type RecordContent = VaultItem | TombstoneContent | null;

/**
 * What each record opens to under the vault key, in one batch: an item record gives its item,
 * a deletion record what the deletion sealed; null where it does not open under the key or
 * holds no such thing. The plaintexts are wiped.
 */
export async function openRecordContents(vaultKey: Uint8Array, records: readonly VaultRecord[]): Promise<RecordContent[]> {
  const plains = await openEnvelopesOffThread(vaultKey, records.map((r) => r.cipher));
  try {
    return records.map((record, i) => {
      const plain = plains[i];
      if (plain === null) return null;
      try {
        return isTombstone(record) ? parseTombstone(plain) : parseItem(plain);
      } catch {
        return null;
      }
    });
  } finally {
    for (const plain of plains) plain?.fill(0);
  }
}

/**
 * A record from the server whose content passed the checks is kept, as received, for the item
 * it opened to, when it is exactly what sealing that item writes.
 */
export function keepVerifiedRecord(cache: RecordCache, record: VaultRecord, item: VaultItem): void {
  if (isSealedFormOf(record, item)) cache.remember(item, record);
}

// An item record as encryptItem writes it for this item: same clear fields, same key order.
function isSealedFormOf(record: VaultRecord, item: VaultItem): boolean {
  const keys = Object.keys(record);
  const c = record.cipher as unknown as Record<string, unknown>;
  if (!c || typeof c !== 'object') return false;
  const ck = Object.keys(c);
  return (
    keys.length === 4 && keys[0] === 'id' && keys[1] === 'type' && keys[2] === 'cipher' && keys[3] === 'updatedAt' &&
    record.id === item.id && record.type === item.type && record.updatedAt === item.updatedAt &&
    ck.length === 3 && ck[0] === 'iv' && ck[1] === 'ct' && ck[2] === 'v' &&
    typeof c.iv === 'string' && typeof c.ct === 'string' && c.v === 1
  );
}

// ---- Whole vault ----

export interface CreatedVault {
  encrypted: EncryptedVault;
  unlocked: UnlockedVault;
  authProof: string;
}

export interface VaultOptions {
  /** Key-derivation parameters for the new key; the costs of new vaults when absent. */
  kdf?: KdfParams;
  /** Creation time; the clock when absent. */
  now?: number;
}

export async function createVault(account: string, password: string, options: VaultOptions = {}): Promise<CreatedVault> {
  const kdf = options.kdf ?? newKdfParams();
  const { encKey, authKey } = await keysFromPassword(password, kdf);
  const vaultKey = randomBytes(VAULT_KEY_BYTES);
  try {
    const header: VaultHeader = {
      version: 1,
      account,
      kdf,
      wrappedVaultKey: await wrapVaultKey(encKey, vaultKey),
      createdAt: options.now ?? Date.now(),
    };
    const authProof = await makeAuthProof(authKey);
    return {
      encrypted: { header, records: [], folders: [] },
      unlocked: { header, vaultKey, records: new RecordCache(), items: [], folders: [], deletedRecords: [] },
      authProof,
    };
  } finally {
    encKey.fill(0);
    authKey.fill(0);
  }
}

function checkDocument(encrypted: EncryptedVault): void {
  if (!encrypted || typeof encrypted !== 'object' || Array.isArray(encrypted)) {
    throw new DocumentError('The vault document is not a JSON object.');
  }
  const h = encrypted.header;
  if (!h || typeof h !== 'object' || Array.isArray(h)) throw new DocumentError('The vault document has no header.');
  if (!h.kdf || typeof h.kdf !== 'object') throw new DocumentError('The vault document has no key-derivation settings.');
}

export async function unlockVault(encrypted: EncryptedVault, password: string): Promise<{ unlocked: UnlockedVault; authProof: string }> {
  checkDocument(encrypted);
  const keys = await PasswordKeys.derive(password, encrypted.header.kdf);
  try {
    const { unlocked, authProof } = await openVault(encrypted, keys);
    return { unlocked, authProof };
  } finally {
    keys.wipe();
  }
}

export interface OpenedVault {
  unlocked: UnlockedVault;
  authProof: string;
  /** What each item record of the document opened to, for checks that compare it with the record. */
  opened: ReadonlyMap<VaultRecord, VaultItem>;
}

/**
 * unlockVault with keys already derived, with the header's own salt and costs, from the
 * password: the vault key is unwrapped and every item record opened, once.
 */
export async function openVault(encrypted: EncryptedVault, keys: PasswordKeys): Promise<OpenedVault> {
  checkDocument(encrypted);
  const vaultKey = await keys.vaultKeyOf(encrypted.header.wrappedVaultKey);
  try {
    const cache = new RecordCache();
    const { items, deletedRecords } = await decryptRecords({ vaultKey, records: cache }, encrypted.records);
    const folders = Array.isArray(encrypted.folders) ? encrypted.folders : [];
    // decryptRecords gives the items in the order of the item records.
    const opened = new Map<VaultRecord, VaultItem>();
    let next = 0;
    for (const record of encrypted.records) if (!isTombstone(record)) opened.set(record, items[next++]);
    const unlocked = { header: encrypted.header, vaultKey, records: cache, items, folders, deletedRecords };
    return { unlocked, authProof: keys.authProof, opened };
  } catch (e) {
    vaultKey.fill(0);
    throw e;
  }
}

/**
 * Item records in the open vault's order, then the held tombstones unchanged. An item this
 * device already sealed (or opened) under this key keeps that record and its nonce, which is
 * never used for another plaintext; only new and replaced items are sealed.
 */
export async function encryptVault(unlocked: UnlockedVault): Promise<EncryptedVault> {
  const items = unlocked.items;
  const cache = unlocked.records;
  const records: VaultRecord[] = new Array(items.length);
  const fresh: number[] = [];
  // The same object held twice must not give two records with one nonce.
  const used = new Set<VaultItem>();
  for (let i = 0; i < items.length; i++) {
    const item = items[i];
    const record = used.has(item) ? undefined : cache.recordOf(item);
    used.add(item);
    if (record) records[i] = record;
    else fresh.push(i);
  }
  if (fresh.length > 0) {
    // Same records as encryptItem would give one by one, made in one batch under one imported key.
    const sealed = await aesGcmSealMany(unlocked.vaultKey, fresh.map((i) => utf8Encode(JSON.stringify(items[i]))));
    fresh.forEach((i, k) => {
      const item = items[i];
      const record: VaultRecord = {
        id: item.id,
        type: item.type,
        cipher: { iv: base64urlEncode(sealed[k].iv), ct: base64urlEncode(sealed[k].ct), v: 1 },
        updatedAt: item.updatedAt,
      };
      if (cache.recordOf(item) === undefined) cache.remember(item, record);
      records[i] = record;
    });
  }
  for (const tomb of unlocked.deletedRecords) records.push(tomb);
  return { header: unlocked.header, records, folders: unlocked.folders };
}

/**
 * The open vault that a merged document gives; the merged header is not adopted. Nothing is
 * opened twice: a record this device sealed or opened, or one equal byte for byte to a record of
 * the held vault, gives the held item object itself (so its record stays known), and one of
 * `opened` (checked when it was pulled) gives what it opened to. Tombstones are kept as they
 * are, and the merged order is kept.
 */
export async function decryptMerged(
  unlocked: UnlockedVault,
  merged: EncryptedVault,
  opened: ReadonlyMap<VaultRecord, VaultItem | null> = new Map(),
): Promise<UnlockedVault> {
  if (!merged || typeof merged !== 'object') throw new DocumentError('The merged vault document is not a JSON object.');
  const records = merged.records;
  if (!Array.isArray(records)) throw new DocumentError('The vault document has no list of records.');
  const rest = records.filter((r) => !(r && typeof r === 'object' && (isTombstone(r) || opened.get(r))));
  const others = await decryptRecords(unlocked, rest, new KnownRecords(unlocked));
  const items: VaultItem[] = [];
  const deletedRecords: VaultRecord[] = [];
  let next = 0;
  for (const record of records) {
    if (isTombstone(record)) deletedRecords.push(record);
    else items.push(opened.get(record) ?? others.items[next++]);
  }
  const folders = Array.isArray(merged.folders) ? merged.folders : unlocked.folders;
  return { header: unlocked.header, vaultKey: unlocked.vaultKey, records: unlocked.records, items, folders, deletedRecords };
}

/**
 * Wraps the same vault key under a new password with a new salt and the costs of new vaults.
 * Replaces the header of the vault passed in, once everything else has succeeded.
 */
export async function rekeyVault(
  unlocked: UnlockedVault,
  newPassword: string,
  options: Pick<VaultOptions, 'kdf'> = {},
): Promise<{ header: VaultHeader; authProof: string }> {
  const kdf = options.kdf ?? newKdfParams();
  const { encKey, authKey } = await keysFromPassword(newPassword, kdf);
  let wrapped: CipherEnvelope;
  let authProof: string;
  try {
    wrapped = await wrapVaultKey(encKey, unlocked.vaultKey);
    authProof = await makeAuthProof(authKey);
  } finally {
    encKey.fill(0);
    authKey.fill(0);
  }
  // Keep the old header's key order (and any member we do not know); replace two values.
  const old = unlocked.header as unknown as Record<string, unknown>;
  const next: Record<string, unknown> = {};
  for (const key of Object.keys(old)) {
    next[key] = key === 'kdf' ? kdf : key === 'wrappedVaultKey' ? wrapped : old[key];
  }
  if (!('kdf' in next)) next.kdf = kdf;
  if (!('wrappedVaultKey' in next)) next.wrappedVaultKey = wrapped;
  const header = next as unknown as VaultHeader;
  unlocked.header = header;
  return { header, authProof };
}
