// Shared pieces of every importer: the result shape and the stamp of a new imported item.
import type { VaultItem } from '../items/types';

export interface ImportResult {
  items: VaultItem[];
  format: string;
  count: number;
}

/** 16 bytes from the secure random source as base64url without padding (22 characters). */
export function newItemId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

/** The common members of a freshly imported item; an empty name becomes "Imported". */
export function stampImportedItem(name: string, type: string): VaultItem {
  const now = Date.now();
  return { id: newItemId(), type, name: name === '' ? 'Imported' : name, createdAt: now, updatedAt: now };
}

export function emptyResult(format: string): ImportResult {
  return { items: [], format, count: 0 };
}
