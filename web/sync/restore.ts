// Brings a vault onto this device from the sync server, up to the unlock of the pulled document.
// It writes nothing: the session stores the document and the settings only once this succeeded,
// so a failed restore leaves the device as it was.
import { openVault, PasswordKeys, type RestoreResult } from '../engine';
import { loginAccount, lookupKdf, pullVault, SyncApiError, type ApiOptions } from './api';
import { requireKdfFloor } from './server-guards';
import { checkPulledDocument, verifyPulledRecords } from './verify';

// An unknown name gets the same answer as a wrong password: the server's lookup no longer tells
// them apart, and an older server that still does must not make this device say more.
export const REFUSED_ACCOUNT = 'Invalid account or master password';

export const CHANGED_DURING_RESTORE =
  'The master password of this vault was changed on another device while it was being restored. Restore again with the master password set there.';

const isRefusal = (e: unknown) => e instanceof SyncApiError && e.status === 401;

/**
 * Looks up the account's key-derivation settings (refusing weak ones), derives the password's
 * keys once, logs in (no registration here), pulls, and opens the pulled document with those
 * keys: each record is opened once, for the vault and its check alike. The result holds the
 * document exactly as received.
 */
export async function restoreFromSync(
  syncUrl: string,
  account: string,
  password: string,
  opts: ApiOptions = {},
): Promise<RestoreResult> {
  const url = syncUrl.trim();
  const kdf = await lookupKdf(url, account, opts);
  if (kdf === null) throw new SyncApiError(REFUSED_ACCOUNT, 401);
  // A server must not talk the device into deriving (and sending) a proof cheap to brute-force.
  requireKdfFloor(kdf);
  const keys = await PasswordKeys.derive(password, kdf);
  try {
    return await restoreWith(keys, url, account, password, opts);
  } finally {
    keys.wipe();
  }
}

async function restoreWith(
  keys: PasswordKeys, url: string, account: string, password: string, opts: ApiOptions,
): Promise<RestoreResult> {
  // Another device changing the password between the lookup and the pull shows as a refused
  // login (the proof was derived with the old salt) or a refused pull (the change ends every
  // token): the lookup answering other settings now tells that from a wrong password.
  const changedMeanwhile = async (e: unknown): Promise<unknown> => {
    if (!isRefusal(e)) return e;
    const now = await lookupKdf(url, account, opts).catch(() => null);
    return now !== null && JSON.stringify(now) !== JSON.stringify(keys.kdf) ? new SyncApiError(CHANGED_DURING_RESTORE, 401) : e;
  };
  let pulled: Awaited<ReturnType<typeof pullVault>>;
  try {
    const { token } = await loginAccount(url, account, keys.authProof, opts);
    pulled = await pullVault(url, token, opts);
  } catch (e) {
    throw await changedMeanwhile(e);
  }
  const headerKdf = pulled.vault.header?.kdf;
  // The server's own rules first: nothing is derived from a document it would not store.
  checkPulledDocument(pulled.vault, account);
  requireKdfFloor(headerKdf);
  // The document opens with its own header's settings: the ones looked up, unless the server
  // answered otherwise, when the password is derived again for them.
  const own = keys.derivedWith(headerKdf) ? keys : await PasswordKeys.derive(password, headerKdf);
  try {
    // WrongPassword, a damaged record or unusable parameters end the restore here.
    const { unlocked, authProof, opened } = await openVault(pulled.vault, own);
    try {
      await verifyPulledRecords(unlocked, pulled.vault.records, new Map(), undefined, opened);
    } catch (e) {
      unlocked.vaultKey.fill(0);
      throw e;
    }
    return { encrypted: pulled.vault, unlocked, authProof, version: pulled.version };
  } finally {
    if (own !== keys) own.wipe();
  }
}
