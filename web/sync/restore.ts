// Brings a vault onto this device from the sync server. Nothing is written until the pulled
// vault has opened with the password, so a failed restore leaves the device as it was.
import { deriveMasterKey, deriveSubkeys, makeAuthProof, unlockVault } from '../engine';
import type { EncryptedVault, KdfParams, Settings, UnlockedVault } from '../engine/types';
import { loginAccount, lookupKdf, pullVault, type ApiOptions } from './api';

export const NO_VAULT_ON_SERVER = 'No vault found for that account on this server.';

/** Where a successful restore writes: the device's store. */
export interface RestoreTarget {
  saveVault(document: EncryptedVault): void | Promise<void>;
  loadSettings(): Settings | Promise<Settings>;
  saveSettings(settings: Settings): void | Promise<void>;
}

export interface RestoreResult {
  vault: UnlockedVault;
  authProof: string;
  /** The trimmed URL, now the settings' `syncUrl`. */
  syncUrl: string;
}

// The auth proof the password gives under the server's parameters; the keys are wiped at once.
async function proofFor(password: string, kdf: KdfParams): Promise<string> {
  const masterKey = await deriveMasterKey(password, kdf);
  try {
    const { encKey, authKey } = await deriveSubkeys(masterKey);
    try {
      return await makeAuthProof(authKey);
    } finally {
      encKey.fill(0);
      authKey.fill(0);
    }
  } finally {
    masterKey.fill(0);
  }
}

export async function restoreFromSync(
  syncUrl: string,
  account: string,
  password: string,
  target: RestoreTarget,
  opts: ApiOptions = {},
): Promise<RestoreResult> {
  const url = syncUrl.trim();
  const kdf = await lookupKdf(url, account, opts);
  if (kdf === null) throw new Error(NO_VAULT_ON_SERVER);
  const proof = await proofFor(password, kdf);
  const { token } = await loginAccount(url, account, proof, opts);
  const pulled = await pullVault(url, token, opts);
  // Opens the pulled vault from its own header: a wrong password or a damaged record ends here.
  const { unlocked, authProof } = await unlockVault(pulled.vault, password);
  await target.saveVault(pulled.vault);
  const stored = await target.loadSettings();
  await target.saveSettings({ ...stored, syncUrl: url });
  return { vault: unlocked, authProof, syncUrl: url };
}
