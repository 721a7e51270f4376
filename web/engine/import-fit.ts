// Whether an import fits in this device's store, told before the work starts: the stored
// document grows by about the sealed size of each new item.
import type { VaultItem } from '../items';
import { utf8Encode } from './bytes';
import { GCM_IV_BYTES, GCM_TAG_BYTES } from '../crypto';

// A record's text around its variable parts, with a 13-digit time and the comma between records.
const RECORD_FRAME_CHARS = JSON.stringify({ id: '', type: '', cipher: { iv: '', ct: '' }, updatedAt: 1e12 }).length + 1;
const NEW_ID_CHARS = 22;

const base64Chars = (bytes: number) => Math.ceil((bytes * 4) / 3);

/** UTF-16 bytes the item adds to the stored document once sealed. */
export function sealedItemBytes(item: VaultItem): number {
  const plain = utf8Encode(JSON.stringify(item)).length;
  const id = typeof item.id === 'string' ? item.id.length : NEW_ID_CHARS;
  const type = typeof item.type === 'string' ? JSON.stringify(item.type).length - 2 : 0;
  return 2 * (RECORD_FRAME_CHARS + id + type + base64Chars(GCM_IV_BYTES) + base64Chars(plain + GCM_TAG_BYTES));
}

export interface ImportFit {
  /** Share of the store in use once the whole import is stored (may pass 1). */
  shareAfter: number;
  /** How many of the items, in order, the store can still take. */
  room: number;
  fits: boolean;
}

/**
 * Part of the quota an import may plan to fill. The quota is a measured figure and the engine
 * refuses the whole write when it is passed, after all the work: the promise stays short of it.
 */
export const IMPORT_PLAN_SHARE = 0.9;

export function importFit(items: readonly VaultItem[], usedBytes: number, quotaBytes: number): ImportFit {
  const limit = quotaBytes * IMPORT_PLAN_SHARE;
  let total = usedBytes;
  let room = 0;
  for (const item of items) {
    total += sealedItemBytes(item);
    if (total <= limit) room++;
  }
  return { shareAfter: total / quotaBytes, room, fits: room === items.length };
}
