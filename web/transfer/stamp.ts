// Shared pieces of every importer: the result shape and the stamp of a new imported item.
import { newItemId } from '../engine';
import type { VaultItem } from '../items';

export interface ImportResult {
  items: VaultItem[];
  format: string;
  count: number;
  /** Why the file was refused, when it was: shown to the user instead of "nothing found". */
  error?: string;
  /** What the file holds that no item here can keep, counted by kind ("passkeys": 2). */
  unplaced?: Record<string, number>;
}

/** The common members of a freshly imported item; an empty name becomes "Imported". */
export function stampImportedItem(name: string, type: string): VaultItem {
  const now = Date.now();
  return { id: newItemId(), type, name: name === '' ? 'Imported' : name, createdAt: now, updatedAt: now };
}

export function emptyResult(format: string): ImportResult {
  return { items: [], format, count: 0 };
}
