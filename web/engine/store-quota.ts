// How much Web Storage may hold, for a vault kept there (the browser extension's store, the
// desktop page before its vault moved to IndexedDB, whose quota the browser reports itself). No
// web API reports the local-storage quota: the largest value each engine accepts was measured
// (make bench) and is kept here per engine. The store counts its own usage (store.ts) as the
// engines count it.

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
