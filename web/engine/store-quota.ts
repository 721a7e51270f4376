// How full the device's store is. No web API reports the local-storage quota: the largest value
// each engine accepts was measured (make bench) and is kept here per engine. Usage is counted
// as the engines count it, in UTF-16 bytes of every stored key and value.
import type { KeyValueStorage } from './store';

/** Largest stored keys plus values, in UTF-16 bytes, that each engine accepts for one origin. */
export const STORE_QUOTA_BYTES = {
  chromium: 10 * 1024 * 1024,
  webkit: 10 * 1024 * 1024, // WebKitGTK 2.50 counts as Chromium does
} as const;

/** Past this share of the quota the user is told, once per unlock. */
export const STORE_WARNING_SHARE = 0.8;

/** The quota of the engine that runs this page; the smaller one when the engine is unknown. */
export function storeQuotaFor(userAgent: string): number {
  if (/\b(Chrome|Chromium|HeadlessChrome)\//.test(userAgent)) return STORE_QUOTA_BYTES.chromium;
  return STORE_QUOTA_BYTES.webkit;
}

/** A store that can list its keys, as Web Storage can. */
interface ListableStorage extends KeyValueStorage {
  readonly length: number;
  key(index: number): string | null;
}

function listable(storage: KeyValueStorage): storage is ListableStorage {
  const s = storage as Partial<ListableStorage>;
  return typeof s.length === 'number' && typeof s.key === 'function';
}

/**
 * UTF-16 bytes of every key and value in the store; of the given keys only when the store
 * cannot list its keys. `known` gives the length of values the caller already knows (the
 * vault's text, which is large), so they are not read back. A store that cannot be read
 * counts as empty.
 */
export function storeUsageBytes(storage: KeyValueStorage, keys: readonly string[], known: Record<string, number> = {}): number {
  let chars = 0;
  try {
    const names: string[] = [];
    if (listable(storage)) {
      for (let i = 0; i < storage.length; i++) {
        const k = storage.key(i);
        if (k !== null) names.push(k);
      }
    } else {
      names.push(...keys);
    }
    for (const k of names) {
      if (Object.hasOwn(known, k)) {
        chars += k.length + known[k];
        continue;
      }
      const v = storage.getItem(k);
      if (v !== null) chars += k.length + v.length;
    }
  } catch {
    return 0;
  }
  return 2 * chars;
}
