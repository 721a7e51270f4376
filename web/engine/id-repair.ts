// Ids that the sync server refuses, mended in a vault this device holds. Such ids came in through
// imports of older versions; a document that holds one is refused by the server on every push,
// so the device would never sync again. The server never took them, so no other device knows
// them and a fresh id loses nothing.
import type { VaultItem } from '../items';
import type { UnlockedVault } from './types';
import { newItemId } from './bytes';
import { isValidItemId } from './format-rules';

/**
 * The vault with a fresh id for every item whose id breaks the rule or repeats an earlier
 * item's, and without the deletion records whose id breaks it or repeats an item's or an
 * earlier deletion's (a deletion of an id the server never took deletes nothing elsewhere).
 * Null when there is nothing to mend.
 */
export function repairItemIds(vault: UnlockedVault): UnlockedVault | null {
  const seen = new Set<string>();
  let changed = false;
  const items = vault.items.map((item): VaultItem => {
    if (isValidItemId(item.id) && !seen.has(item.id)) {
      seen.add(item.id);
      return item;
    }
    changed = true;
    let id = newItemId();
    while (seen.has(id)) id = newItemId();
    seen.add(id);
    return { ...item, id };
  });
  const deletedRecords = vault.deletedRecords.filter((record) => {
    const keep = isValidItemId(record.id) && !seen.has(record.id);
    if (keep) seen.add(record.id);
    else changed = true;
    return keep;
  });
  return changed ? { ...vault, items, deletedRecords } : null;
}
