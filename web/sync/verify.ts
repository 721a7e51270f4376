// What a device accepts from the sync server: only records the vault key vouches for. The server
// sees every record's clear fields (id, type, time, the deletion mark) and could change them, swap
// ciphers between records, replay an old cipher with a new time or invent deletions. Each pulled
// record is therefore opened and its sealed content compared with its clear fields before it can
// take part in a merge; one record that fails refuses the whole answer.
import {
  documentFault, isTombstone, keepVerifiedRecord, openRecordContents, recordsFault, structureFault,
  type FormatFault, type FormatReason, type KnownRecords, type RecordContent, type TombstoneContent, type UnlockedVault, type VaultRecord,
} from '../engine';
import type { VaultItem } from '../items';

/** The server sent something the vault key does not vouch for; the message names what. */
export class ServerForgeryError extends Error {
  /** The rule of the vault format the answer breaks, when it is one of those. */
  readonly reason?: FormatReason;
  constructor(problem: string, reason?: FormatReason) {
    super(`${problem} Nothing was changed on this device; the sync server's answer was refused.`);
    this.name = 'ServerForgeryError';
    this.reason = reason;
  }
}

/** Each verified record with what it opened to: the item, or null for a deletion. */
export type OpenedRecords = Map<VaultRecord, VaultItem | null>;

function isRecordShaped(value: unknown): value is VaultRecord {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return false;
  const r = value as Record<string, unknown>;
  return typeof r.id === 'string' && typeof r.type === 'string' && typeof r.updatedAt === 'number' && !!r.cipher;
}

// Ids are random and the server sees them anyway; naming one helps whoever investigates.
const named = (id: string) => `item ${JSON.stringify(id.slice(0, 64))}`;

function checkItem(record: VaultRecord, content: RecordContent): VaultItem {
  if (content === null) {
    throw new ServerForgeryError(`The sync server sent a record for ${named(record.id)} that this vault's key did not seal.`);
  }
  const item = content as VaultItem;
  if (item.id !== record.id) {
    throw new ServerForgeryError(`The sync server sent the record of ${named(record.id)} holding another item's contents.`);
  }
  if (item.type !== record.type) {
    throw new ServerForgeryError(`The sync server sent ${named(record.id)} marked with a type its contents do not have.`);
  }
  if (item.updatedAt !== record.updatedAt) {
    throw new ServerForgeryError(
      `The sync server sent ${named(record.id)} with a time its contents do not have (an older version passed off as new).`,
    );
  }
  return item;
}

function checkTombstone(record: VaultRecord, content: RecordContent): void {
  if (content === null) {
    throw new ServerForgeryError(`The sync server sent a deletion of ${named(record.id)} that this vault did not make.`);
  }
  const sealed = content as TombstoneContent;
  if (sealed.id !== record.id) {
    throw new ServerForgeryError(`The sync server sent a deletion of ${named(record.id)} made for another item.`);
  }
  // Deletions made before their time was sealed carry only the id; they stay readable.
  if (sealed.updatedAt !== undefined && sealed.updatedAt !== record.updatedAt) {
    throw new ServerForgeryError(`The sync server sent a deletion of ${named(record.id)} with a time it was not made at.`);
  }
}

function refusal(fault: FormatFault): ServerForgeryError {
  switch (fault.reason) {
    case 'id':
      return new ServerForgeryError(`The sync server sent record ${fault.record} with an id that is not 1 to 64 base64url characters.`, 'id');
    case 'duplicate-id':
      return new ServerForgeryError(`The sync server sent two records for ${named(fault.id ?? '')}.`, 'duplicate-id');
    case 'account':
      return new ServerForgeryError('The sync server sent the vault of another account.', 'account');
    default:
      return new ServerForgeryError(`The sync server sent a vault that breaks the vault format: ${fault.what}.`, fault.reason);
  }
}

/**
 * The clear rules of a whole document, before anything is derived or opened: the very rules the
 * server stores a document by (its header and key settings, every record's shape, each id one
 * the server takes, so a device never holds an item it could not push back, no id twice, since
 * a document that says two things about one item cannot be merged without dropping one of them
 * at random, and bounded nesting and objects), and, given the account, that the header is that
 * account's.
 */
export function checkPulledDocument(vault: unknown, account?: string): void {
  const fault = documentFault(vault, account);
  if (fault) throw refusal(fault);
}

/** The same rules for the records alone, of an answer that carries what changed. */
export function checkPulledRecords(records: unknown): void {
  if (!Array.isArray(records)) throw new ServerForgeryError('The sync server sent a vault without a list of records.', 'shape');
  const fault = structureFault(records) ?? recordsFault(records);
  if (fault) throw refusal(fault);
}

/**
 * Checks every record of a document that came from the server, before anything is merged,
 * stored or pushed: an item record must open under the vault key to an item whose id, type and
 * updatedAt equal the record's; a tombstone must open to a deletion of the record's id (and of
 * its time, when sealed). Throws a ServerForgeryError on the first record that fails. Records
 * already in `known` (verified earlier in the same cycle), and records equal byte for byte to
 * one `held` has (sealed here, or checked before), are not opened again, nor are the item
 * records of `openedAlready` (what the engine opened them to, not yet checked). An item record
 * that passes is kept as received for its item, so the next save need not seal that item again.
 */
export async function verifyPulledRecords(
  keyed: Pick<UnlockedVault, 'vaultKey' | 'records'>,
  records: unknown,
  known: OpenedRecords = new Map(),
  held?: KnownRecords,
  openedAlready: ReadonlyMap<VaultRecord, VaultItem> = new Map(),
): Promise<OpenedRecords> {
  if (!Array.isArray(records)) throw new ServerForgeryError('The sync server sent a vault without a list of records.');
  const unseen: VaultRecord[] = [];
  for (let i = 0; i < records.length; i++) {
    const record: unknown = records[i];
    if (!isRecordShaped(record)) {
      throw new ServerForgeryError(`The sync server sent record ${i + 1} in a shape that is not a vault record.`);
    }
    if (known.has(record)) continue;
    // A record byte-identical to one this device sealed or verified is not opened again.
    const mine = held?.match(record);
    if (mine !== undefined) known.set(record, mine);
    else unseen.push(record);
  }
  // One batch of openings under one imported key for what nobody opened yet; then each record
  // is checked in order.
  const toOpen = unseen.filter((r) => isTombstone(r) || !openedAlready.has(r));
  const contents = await openRecordContents(keyed.vaultKey, toOpen);
  const contentOf = new Map<VaultRecord, RecordContent>();
  toOpen.forEach((record, i) => contentOf.set(record, contents[i]));
  for (const record of unseen) {
    const content = contentOf.has(record) ? contentOf.get(record)! : openedAlready.get(record)!;
    if (isTombstone(record)) {
      checkTombstone(record, content);
      known.set(record, null);
    } else {
      const item = checkItem(record, content);
      keepVerifiedRecord(keyed.records, record, item);
      known.set(record, item);
    }
  }
  return known;
}
