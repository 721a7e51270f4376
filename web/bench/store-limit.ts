// The largest value this engine's local storage accepts under one key, found by bisection with
// ASCII text on an otherwise empty store: no web API reports the quota.
import type { KeyValueStorage } from '../engine';

export interface StoreLimit {
  key: string;
  /** Characters of the largest value accepted. */
  valueChars: number;
  /** The same as UTF-16 bytes of key and value: how the product counts what it stores. */
  utf16Bytes: number;
}

export function largestStoredValue(storage: KeyValueStorage, key = 'qorv-vault:v1'): StoreLimit {
  const fits = (n: number): boolean => {
    try {
      storage.setItem(key, 'a'.repeat(n));
      return true;
    } catch {
      return false;
    } finally {
      storage.removeItem(key);
    }
  };
  let lo = 0; // fits
  let hi = 1;
  while (fits(hi)) {
    lo = hi;
    hi *= 2;
    if (hi > 1 << 30) return { key, valueChars: lo, utf16Bytes: 2 * (key.length + lo) };
  }
  while (hi - lo > 1) {
    const mid = lo + Math.floor((hi - lo) / 2);
    if (fits(mid)) lo = mid;
    else hi = mid;
  }
  return { key, valueChars: lo, utf16Bytes: 2 * (key.length + lo) };
}
