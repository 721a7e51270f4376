// Opening many sealed envelopes under one key: in the engine's worker where there is one, so
// that a vault of thousands of records opens while the page keeps drawing.
import { aesGcmOpenMany, GCM_IV_BYTES, GCM_TAG_BYTES } from '../crypto';
import { base64urlDecode } from './bytes';
import { DecryptionError } from './errors';
import { offThread } from './off-thread';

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

/** The same as openEnvelopes, run in the engine's worker where there is one. */
export function openEnvelopesOffThread(key: Uint8Array, envelopes: unknown[]): Promise<Array<Uint8Array | null>> {
  if (envelopes.length === 0) return Promise.resolve([]);
  // The worker gets a copy of the key, handed over rather than cloned, and wipes it after use.
  const copy = key.slice();
  return offThread<Array<Uint8Array | null>>(
    { kind: 'open', key: copy, envelopes },
    [copy.buffer],
    () => openEnvelopes(key, envelopes),
    (message) => new DecryptionError(`The vault's records could not be opened: ${message}`),
  ).finally(() => {
    // Handed over, the copy is empty here (and filling an empty, detached array throws).
    if (copy.byteLength > 0) copy.fill(0);
  });
}
