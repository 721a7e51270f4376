// What replacing one vault document with another loses, told from the records' clear fields
// alone (no key is needed, so it can be said before a stored vault is given up).
import type { EncryptedVault, VaultRecord } from './types';

const isDeletion = (r: VaultRecord) => r?.deleted === true;

/**
 * Items of `current` that `replacement` has no record of that is as new (an edit or a deletion
 * at the same time or later): they exist only in `current`. Records of another vault share no
 * ids, so every item of it counts.
 */
export function itemsMissingFrom(current: EncryptedVault, replacement: EncryptedVault): number {
  const newest = new Map<string, number>();
  for (const r of Array.isArray(replacement.records) ? replacement.records : []) {
    if (!r || typeof r.id !== 'string' || typeof r.updatedAt !== 'number') continue;
    newest.set(r.id, Math.max(newest.get(r.id) ?? -Infinity, r.updatedAt));
  }
  let lost = 0;
  for (const r of Array.isArray(current.records) ? current.records : []) {
    if (!r || isDeletion(r) || typeof r.id !== 'string') continue;
    const theirs = newest.get(r.id);
    if (theirs === undefined || !(typeof r.updatedAt === 'number' && theirs >= r.updatedAt)) lost++;
  }
  return lost;
}
