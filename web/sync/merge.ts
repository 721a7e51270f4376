// Record-level merge of two encrypted vault documents. Works on the clear record fields only;
// nothing is decrypted and every chosen record is the very object received, so that records
// from the server are stored exactly as they came.
import type { EncryptedVault, VaultRecord } from '../engine';

// The later time wins. Two different versions with the same time (two devices that both
// stamped "just after the version I saw") are settled by their ciphertexts, the same way on
// every device: preferring whichever side is local would leave each device keeping its own
// version for ever. A record meeting its own copy, or a later duplicate within one side, wins as
// before.
function beats(record: VaultRecord, held: VaultRecord): boolean {
  if (record.updatedAt !== held.updatedAt) return record.updatedAt > held.updatedAt;
  const a = String(record.cipher?.ct ?? '');
  const b = String(held.cipher?.ct ?? '');
  return a === b || a > b;
}

/**
 * Merges `remote` into `local`: per id the record with the greatest `updatedAt` wins whole, a
 * tie goes to the greater ciphertext on every device alike, tombstones compete like any record. The
 * result lists remote's ids in remote's order, then the ids only local has, in local's order.
 * The header is always local's; folders are local's when local has them, else remote's.
 */
export function mergeVaults(local: EncryptedVault, remote: EncryptedVault): EncryptedVault {
  const chosen = new Map<string, VaultRecord>();
  const walk = (records: VaultRecord[] | undefined) => {
    for (const record of records ?? []) {
      const held = chosen.get(record.id);
      // Map keeps the position of an id's first insertion, which is exactly the merge order.
      if (held === undefined || beats(record, held)) chosen.set(record.id, record);
    }
  };
  walk(remote.records);
  walk(local.records);
  const folders = local.folders !== undefined ? local.folders : (remote.folders ?? []);
  return { header: local.header, records: [...chosen.values()], folders };
}
