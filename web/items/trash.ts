// The trash: an item moved there carries the time it was moved (`trashedAt`) and stays an item
// until it is deleted for good. Thirty days after it was moved, the first device unlocked turns
// it into a deletion of a fixed time, so that every device deleting it writes the same deletion.
import type { VaultItem } from './types';

export const TRASH_DAYS = 30;
export const TRASH_KEEP_MS = TRASH_DAYS * 24 * 60 * 60 * 1000;

export function isTrashed(item: VaultItem): boolean {
  return typeof item.trashedAt === 'number' && Number.isFinite(item.trashedAt);
}

/** When a trashed item is deleted for good: thirty days after it was moved, and after its last change. */
export function purgeTime(item: VaultItem): number | null {
  if (!isTrashed(item)) return null;
  const due = (item.trashedAt as number) + TRASH_KEEP_MS;
  return due > item.updatedAt ? due : item.updatedAt + 1;
}

/** Whether the item's thirty days in the trash are over at `now`. */
export function isPurgeDue(item: VaultItem, now: number): boolean {
  const due = purgeTime(item);
  return due !== null && (item.trashedAt as number) + TRASH_KEEP_MS <= now;
}
