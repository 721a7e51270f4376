// Record-level merge of two encrypted vault documents. Records are compared by their clear
// fields; every chosen record is the very object received, so that records from the server are
// stored exactly as they came. Where the caller can say what two differing records of one item
// open to, their versions are united instead (the later is current, the other joins its
// history), and only a union neither side held yet is sealed anew.
import { isTombstone, type EncryptedVault, type VaultRecord } from '../engine';
import { uniteItems, type VaultItem } from '../items';

// The later time wins. Two different versions with the same time (two devices that both
// stamped "just after the version I saw") are settled the same way on every device: a deletion
// beats an item, otherwise the greater ciphertext wins; preferring whichever side is local would
// leave each device keeping its own version for ever. A record meeting its own copy, or a later
// duplicate within one side, wins as before.
function beats(record: VaultRecord, held: VaultRecord): boolean {
  if (record.updatedAt !== held.updatedAt) return record.updatedAt > held.updatedAt;
  if (isTombstone(record) !== isTombstone(held)) return isTombstone(record);
  const a = String(record.cipher?.ct ?? '');
  const b = String(held.cipher?.ct ?? '');
  return a === b || a > b;
}

function sameSealed(a: VaultRecord, b: VaultRecord): boolean {
  return a.updatedAt === b.updatedAt && isTombstone(a) === isTombstone(b) && a.cipher?.ct === b.cipher?.ct && a.cipher?.iv === b.cipher?.iv;
}

/** What a record opens to: the item, null for a deletion, undefined when it cannot be told. */
export type OpenRecord = (record: VaultRecord) => VaultItem | null | undefined;

// The winner so far for one id: a received record, or a union of versions still to be sealed.
interface Chosen {
  record?: VaultRecord;
  item?: VaultItem;
}

function itemOf(chosen: Chosen, open: OpenRecord | undefined): VaultItem | undefined {
  if (chosen.item) return chosen.item;
  return chosen.record && !isTombstone(chosen.record) ? (open?.(chosen.record) ?? undefined) : undefined;
}

function meet(held: Chosen, record: VaultRecord, open: OpenRecord | undefined): Chosen {
  if (held.record === record) return held;
  // The same record twice (a device's own record coming back): nothing to unite.
  if (held.record && sameSealed(held.record, record)) return { record };
  const a = open && !isTombstone(record) ? itemOf(held, open) : undefined;
  const b = a ? open!(record) : undefined;
  if (a && b && a.id === record.id && b.id === record.id) {
    const united = uniteItems(a, b);
    const text = JSON.stringify(united);
    if (text === JSON.stringify(a)) return held;
    if (text === JSON.stringify(b)) return { record, item: b };
    return { item: united };
  }
  if (held.record) return beats(record, held.record) ? { record } : held;
  // A union meets a deletion or a record that cannot be opened: the later wins, a deletion a tie.
  const t = held.item!.updatedAt;
  return record.updatedAt > t || (record.updatedAt === t && isTombstone(record)) ? { record } : held;
}

function walk(local: EncryptedVault, remote: EncryptedVault, open?: OpenRecord): Map<string, Chosen> {
  const chosen = new Map<string, Chosen>();
  const add = (records: VaultRecord[] | undefined) => {
    for (const record of records ?? []) {
      const held = chosen.get(record.id);
      // Map keeps the position of an id's first insertion, which is exactly the merge order.
      chosen.set(record.id, held === undefined ? { record } : meet(held, record, open));
    }
  };
  add(remote.records);
  add(local.records);
  return chosen;
}

const foldersOf = (local: EncryptedVault, remote: EncryptedVault) =>
  local.folders !== undefined ? local.folders : (remote.folders ?? []);

/**
 * Merges `remote` into `local`: per id the record with the greatest `updatedAt` wins whole, a
 * tie goes to a deletion, then to the greater ciphertext, on every device alike. The result
 * lists remote's ids in remote's order, then the ids only local has, in local's order. The
 * header is always local's; folders are local's when local has them, else remote's.
 */
export function mergeVaults(local: EncryptedVault, remote: EncryptedVault): EncryptedVault {
  const records = [...walk(local, remote).values()].map((c) => c.record!);
  return { header: local.header, records, folders: foldersOf(local, remote) };
}

/**
 * mergeVaults, where two differing item records of one id that both open are united: the result
 * is the record of the union when either side holds it exactly, else the union sealed by `seal`.
 */
export async function mergeVersions(
  local: EncryptedVault,
  remote: EncryptedVault,
  open: OpenRecord,
  seal: (item: VaultItem) => Promise<VaultRecord>,
): Promise<EncryptedVault> {
  const chosen = [...walk(local, remote, open).values()];
  const records = await Promise.all(chosen.map((c) => c.record ?? seal(c.item!)));
  return { header: local.header, records, folders: foldersOf(local, remote) };
}
