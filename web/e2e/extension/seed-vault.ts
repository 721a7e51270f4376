// Puts an account with the given items on the sync server, and reads one back, through the
// engine and the sync client themselves (bundled for Node by the browser tests).
import { createVault, encryptVault, MemoryStorage, newItemId, VaultSession, type KdfParams } from '../../engine';
import { productSync, registerAccount, restoreFromSync } from '../../sync';
import { makeBlankItem, type VaultItem } from '../../items';
export { historyOf } from '../../items';
import { base64urlEncode, randomBytes } from '../../engine';

// The lowest costs a restore accepts: the extension refuses anything weaker.
const floorKdf = (): KdfParams => ({ alg: 'argon2id', t: 2, m: 32768, p: 1, salt: base64urlEncode(randomBytes(16)) });

export interface LoginSeed { name: string; username: string; password: string; uris: { uri: string; match: string }[]; totp?: string }

export function loginItem(seed: LoginSeed, now = Date.now()): VaultItem {
  const item = makeBlankItem('login', newItemId(), now);
  return { ...item, name: seed.name, username: seed.username, password: seed.password, uris: seed.uris, ...(seed.totp ? { totp: seed.totp } : {}) };
}

export async function seedAccount(syncUrl: string, account: string, password: string, logins: LoginSeed[]): Promise<void> {
  const made = await createVault(account, password, { kdf: floorKdf() });
  made.unlocked.items = logins.map((l) => loginItem(l));
  await registerAccount(syncUrl, account, made.authProof, await encryptVault(made.unlocked));
}

export async function serverItems(syncUrl: string, account: string, password: string): Promise<VaultItem[]> {
  const restored = await restoreFromSync(syncUrl, account, password);
  return restored.unlocked.items;
}

/** Another device restores the account, changes its master password and syncs the change. */
export async function changePasswordElsewhere(syncUrl: string, account: string, password: string, newPassword: string): Promise<void> {
  const device = new VaultSession({ storage: new MemoryStorage(), sync: productSync, activity: null, kdfParams: floorKdf });
  try {
    await device.restoreFromSync(syncUrl, account, password);
    device.enterVault();
    await device.changePassword(newPassword);
    await device.syncNow();
    if (device.getState().unsyncedChanges !== 0) throw new Error(`the change did not reach the server: ${device.getState().syncMessage}`);
  } finally {
    device.dispose();
  }
}
