// A vault in this device's store that the sync server would refuse, mended at unlock so that the
// next cycle can push it. Such vaults were written by older versions or by hand; a push of one
// is refused on every attempt, so the device would never sync again. Only what the server sees
// in the clear and nothing vouches for is mended: ids (fresh ones, see id-repair), the header's
// unread members, and folders that no program of this system writes.
import type { UnlockedVault, VaultHeader } from './types';
import { repairItemIds } from './id-repair';
import { structureFault } from './document-rules';
import { VAULT_FORMAT } from './format-rules';

/**
 * The header with what the server requires and no reader interprets put right: a document
 * version, a creation time (the earliest the items know, else `now`) and the name of the
 * derivation that opened it (always Argon2id, whatever the header said). Null when it needs
 * nothing.
 */
function repairHeader(vault: UnlockedVault, now: number): VaultHeader | null {
  const h = vault.header;
  const version = typeof h.version === 'number' ? h.version : 1;
  const alg = h.kdf.alg === VAULT_FORMAT.kdf.alg ? h.kdf.alg : VAULT_FORMAT.kdf.alg;
  let createdAt = h.createdAt;
  if (typeof createdAt !== 'number') {
    const times = vault.items.map((i) => i.createdAt).filter((t): t is number => typeof t === 'number' && Number.isFinite(t));
    createdAt = times.length > 0 ? Math.min(...times) : now;
  }
  if (version === h.version && alg === h.kdf.alg && createdAt === h.createdAt) return null;
  // Key order kept: members already there stay where they are.
  return { ...h, version, kdf: { ...h.kdf, alg }, createdAt };
}

/** The vault mended for the server's rules, or null when there is nothing to mend. */
export function repairStoredVault(vault: UnlockedVault, now: number): UnlockedVault | null {
  const ids = repairItemIds(vault);
  let mended = ids ?? vault;
  const header = repairHeader(mended, now);
  if (header) mended = { ...mended, header };
  // Folders are always written empty; ones nested or sized past what the server stores came
  // from elsewhere, and no screen or operation reads them.
  const folders = !Array.isArray(mended.folders) || structureFault({ folders: mended.folders }) ? [] : mended.folders;
  if (folders !== mended.folders) mended = { ...mended, folders };
  return mended === vault ? null : mended;
}
