// The record this device last sealed or verified for each item it holds. Each unlocked vault
// carries its own cache, made with its vault key, so the cache goes when the vault is locked.
// A save or a sync cycle seals only the items that have none, and a record it already knows is
// not opened again. Items and records are keyed by object: an edit replaces an item, never
// changes it, and both are frozen once they are known here so that nobody can change them later.
import type { VaultItem } from '../items';
import type { UnlockedVault, VaultRecord } from './types';

export class RecordCache {
  private readonly records = new WeakMap<VaultItem, VaultRecord>();
  private readonly items = new WeakMap<VaultRecord, VaultItem>();
  /**
   * The records of the document last sent to the server (sealed here or checked): what the next
   * pull brings back, including the records of items edited here since, which the held vault no
   * longer has.
   */
  synced: readonly VaultRecord[] = [];

  /** The record last written or verified for this very item object, if any. */
  recordOf(item: VaultItem): VaultRecord | undefined {
    return this.records.get(item);
  }

  /** The item a record this device sealed or verified opens to, if any. */
  itemOf(record: VaultRecord): VaultItem | undefined {
    return this.items.get(record);
  }

  /** Remembers that `record` is the sealed form of `item`; both become read-only. */
  remember(item: VaultItem, record: VaultRecord): void {
    freezeDeep(item);
    freezeDeep(record);
    this.records.set(item, record);
    this.items.set(record, item);
  }

  /** Remembers the records of a document the server accepted; all were sealed here or checked. */
  rememberSynced(records: readonly VaultRecord[]): void {
    this.synced = Array.isArray(records) ? records.slice() : [];
  }
}

/**
 * The records of the held vault by nonce, for recognising a record that comes back from the
 * server: an equal record is the held item's (or the held tombstone), and needs no opening.
 */
export class KnownRecords {
  private readonly byIv = new Map<string, { record: VaultRecord; item: VaultItem | null }>();

  constructor(held: UnlockedVault) {
    const cache = held.records;
    for (const item of held.items) {
      const record = cache.recordOf(item);
      if (record) this.add(record, item);
    }
    for (const tomb of held.deletedRecords) this.add(tomb, null);
    for (const record of cache.synced) {
      if (record?.deleted === true) this.add(record, null);
      else {
        const item = cache.itemOf(record);
        if (item) this.add(record, item);
      }
    }
  }

  private add(record: VaultRecord, item: VaultItem | null): void {
    const iv = record?.cipher?.iv;
    if (typeof iv === 'string' && !this.byIv.has(iv)) this.byIv.set(iv, { record, item });
  }

  /** The held item whose record equals `record` exactly; null for a held tombstone; else undefined. */
  match(record: VaultRecord): VaultItem | null | undefined {
    const iv = record?.cipher?.iv;
    if (typeof iv !== 'string') return undefined;
    const known = this.byIv.get(iv);
    if (known === undefined || !sameRecord(known.record, record)) return undefined;
    return known.item;
  }
}

/** True when both records would be written as the same JSON text. */
export function sameRecord(a: VaultRecord, b: VaultRecord): boolean {
  return a === b || sameFlatObject(a, b, 'cipher');
}

// Records are flat but for one nested object; compare keys in order and values exactly.
function sameFlatObject(a: unknown, b: unknown, nested?: string): boolean {
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object' || Array.isArray(a) || Array.isArray(b)) return false;
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  const va = a as Record<string, unknown>;
  const vb = b as Record<string, unknown>;
  for (let i = 0; i < ka.length; i++) {
    const k = ka[i];
    if (k !== kb[i]) return false;
    const x = va[k];
    const y = vb[k];
    if (k === nested) {
      if (!sameFlatObject(x, y)) return false;
    } else if (x !== y || (typeof x === 'object' && x !== null)) {
      return false;
    }
  }
  return true;
}

/** Freezes a JSON value and everything in it, without recursion (items may nest deeply). */
export function freezeDeep(value: unknown): void {
  if (!value || typeof value !== 'object' || Object.isFrozen(value)) return;
  const stack: object[] = [value];
  while (stack.length > 0) {
    const v = stack.pop()!;
    Object.freeze(v);
    for (const child of Object.values(v)) {
      if (child && typeof child === 'object' && !Object.isFrozen(child)) stack.push(child);
    }
  }
}
