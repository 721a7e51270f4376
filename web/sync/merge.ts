// Record-level merge of two encrypted vault documents. Works on the clear record fields only;
// nothing is decrypted and every chosen record is the very object received, so that records
// from the server are stored exactly as they came.
import type { EncryptedVault, VaultRecord } from '../engine';

/**
 * Merges `remote` into `local`: per id the record with the greatest `updatedAt` wins whole,
 * local wins a tie (it comes later in the walk), tombstones compete like any record. The
 * result lists remote's ids in remote's order, then the ids only local has, in local's order.
 * The header is always local's; folders are local's when local has them, else remote's.
 */
export function mergeVaults(local: EncryptedVault, remote: EncryptedVault): EncryptedVault {
  const chosen = new Map<string, VaultRecord>();
  const walk = (records: VaultRecord[] | undefined) => {
    for (const record of records ?? []) {
      const held = chosen.get(record.id);
      // Map keeps the position of an id's first insertion, which is exactly the merge order.
      if (held === undefined || record.updatedAt >= held.updatedAt) chosen.set(record.id, record);
    }
  };
  walk(remote.records);
  walk(local.records);
  const folders = local.folders !== undefined ? local.folders : (remote.folders ?? []);
  return { header: local.header, records: [...chosen.values()], folders };
}
