// Opening many sealed envelopes under one key, in one batch: what the engine's worker runs (and
// the page itself where there is no worker).
import { aesGcmOpenMany, GCM_IV_BYTES, GCM_TAG_BYTES } from '../crypto';
import { base64urlDecode } from './bytes';

/**
 * Opens many envelopes under one key in one batch. Each result is the plaintext, or null where
 * the envelope is malformed or does not verify under the key.
 */
export async function openEnvelopes(key: Uint8Array, envelopes: unknown[]): Promise<Array<Uint8Array | null>> {
  const decoded: Array<{ iv: Uint8Array; ct: Uint8Array } | null> = envelopes.map((envelope) => {
    if (!envelope || typeof envelope !== 'object') return null;
    const { iv, ct } = envelope as { iv: unknown; ct: unknown };
    try {
      const parts = { iv: base64urlDecode(iv as string), ct: base64urlDecode(ct as string) };
      return parts.iv.length === GCM_IV_BYTES && parts.ct.length >= GCM_TAG_BYTES ? parts : null;
    } catch {
      return null;
    }
  });
  const wellFormed = decoded.filter((d): d is { iv: Uint8Array; ct: Uint8Array } => d !== null);
  const opened = await aesGcmOpenMany(key, wellFormed);
  let next = 0;
  return decoded.map((d) => (d === null ? null : opened[next++]));
}
