// One sync cycle: log in (or register), pull, merge, push with a single retry on conflict, and
// open the merged document. It holds no state of its own: the session hands it the vault, the
// proofs and the URL it read at the start, and adopts (or drops) the outcome itself.
import {
  decryptRecords, deriveMasterKey, deriveSubkeys, encryptVault, isTombstone, KnownRecords, makeAuthProof,
  PasswordChangedElsewhere, rememberSynced, unwrapVaultKey, type CycleContext, type CycleResult, type EncryptedVault, type UnlockedVault,
  type VaultHeader,
} from '../engine';
import type { VaultItem } from '../items';
import {
  changeProof, loginAccount, lookupKdf, pullVault, pushVault, registerAccount, SyncApiError, type ApiOptions,
} from './api';
import { mergeVaults } from './merge';
import { requireKdfFloor, requireNoRollback } from './server-guards';
import { verifyPulledRecords, ServerForgeryError, type OpenedRecords } from './verify';
import { NO_VAULT_ON_SERVER } from './restore';

/** Wall time of each step of one cycle, in ms (the benchmark reads it). */
export interface CycleTimings {
  login: number;
  pull: number;
  /** Opening and checking what the server sent (verifyPulledRecords). */
  verify: number;
  encrypt: number;
  merge: number;
  push: number;
  decrypt: number;
}

export interface CycleOptions extends ApiOptions {
  /** When given, each step's wall time is added to it. */
  timings?: CycleTimings;
}

const isRefusedProof = (e: unknown) => e instanceof SyncApiError && e.status === 401;

async function login(ctx: CycleContext, proof: string, opts: ApiOptions): Promise<string | null> {
  try {
    return (await loginAccount(ctx.syncUrl, ctx.account, proof, opts)).token;
  } catch (e) {
    // Only a refused proof is an answer; a throttle, a server failure or a lost connection is
    // the cycle's failure as it is, never a reason to try other ways in.
    if (isRefusedProof(e)) return null;
    throw e;
  }
}

// A token for the cycle with the held proof. Registration only when the server says the account
// does not exist; a refused proof for an account that exists means the password changed elsewhere.
async function obtainToken(ctx: CycleContext, opts: ApiOptions): Promise<string> {
  const token = await login(ctx, ctx.authProof, opts);
  if (token !== null) return token;
  if ((await lookupKdf(ctx.syncUrl, ctx.account, opts)) !== null) throw new PasswordChangedElsewhere();
  const document = await encryptVault(ctx.vault);
  return (await registerAccount(ctx.syncUrl, ctx.account, ctx.authProof, document, opts)).token;
}

function equalBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a[i] ^ b[i];
  return diff === 0;
}

/**
 * After the password was changed on another device: derives the keys of `password` with the
 * server's salt and costs (refusing weak ones), logs in, pulls, and checks that the server's
 * header unwraps to the vault key this device already holds. Gives the token, the pull and the
 * header and proof to hold from now on.
 */
async function takeNewPassword(ctx: CycleContext, password: string, opts: ApiOptions) {
  const kdf = await lookupKdf(ctx.syncUrl, ctx.account, opts);
  if (kdf === null) throw new Error(NO_VAULT_ON_SERVER);
  requireKdfFloor(kdf);
  const masterKey = await deriveMasterKey(password, kdf);
  const { encKey, authKey } = await deriveSubkeys(masterKey);
  masterKey.fill(0);
  try {
    const authProof = await makeAuthProof(authKey);
    const token = await login(ctx, authProof, opts);
    if (token === null) throw new SyncApiError('That is not the new master password: the sync server refused it.', 401);
    const pulled = await pullVault(ctx.syncUrl, token, opts);
    const header: VaultHeader = pulled.vault.header;
    if (JSON.stringify(header.kdf) !== JSON.stringify(kdf)) {
      throw new ServerForgeryError('The sync server sent a vault header whose key settings differ from the ones it announced.');
    }
    let key: Uint8Array;
    try {
      key = await unwrapVaultKey(encKey, header.wrappedVaultKey);
    } catch {
      throw new ServerForgeryError("The sync server's vault header does not open with the new master password.");
    }
    const same = equalBytes(key, ctx.vault.vaultKey);
    key.fill(0);
    if (!same) throw new ServerForgeryError("The sync server's vault header holds another vault's key.");
    return { token, pulled, header, authProof };
  } finally {
    encKey.fill(0);
    authKey.fill(0);
  }
}

/**
 * decryptMerged(held, merged), without opening anything twice: a record that this device sealed
 * or opened gives the held item object itself (so its record stays known), as does a record from
 * the server equal to a held one; a record that came from the server opens to what its check
 * opened it to. Anything else is decrypted, tombstones are kept as they are, and the merged
 * order is kept.
 */
export async function openMerged(
  held: UnlockedVault,
  merged: EncryptedVault,
  opened: OpenedRecords = new Map(),
): Promise<UnlockedVault> {
  const records = Array.isArray(merged.records) ? merged.records : [];
  const rest = records.filter((r) => !isTombstone(r) && !opened.get(r));
  const others = await decryptRecords(held.vaultKey, rest, new KnownRecords(held));
  const items: VaultItem[] = [];
  let next = 0;
  for (const record of records) {
    if (isTombstone(record)) continue;
    items.push(opened.get(record) ?? others.items[next++]);
  }
  const deletedRecords = records.filter((r) => isTombstone(r));
  const folders = Array.isArray(merged.folders) ? merged.folders : held.folders;
  return { header: held.header, vaultKey: held.vaultKey, items, folders, deletedRecords };
}

// How often a pending change of master password meets another device's push before the cycle
// gives up for now (the change stays pending and the next cycle tries again).
const PROOF_CHANGE_ATTEMPTS = 3;

/**
 * Logs in (completing a pending change of master password first, or taking the new password
 * from another device), pulls, checks every pulled record, merges, pushes (once more after a
 * conflict) and opens the merged document. Fails with the first failure; whatever the server
 * already accepted stays there. Completing means the server now accepts the proof to hold.
 */
export async function syncCycle(ctx: CycleContext, options: CycleOptions = {}): Promise<CycleResult> {
  const { timings, ...rest } = options;
  const opts: ApiOptions = { ...rest, signal: rest.signal ?? ctx.signal };
  let t = timings ? performance.now() : 0;
  const lap = (step: keyof CycleTimings) => {
    if (!timings) return;
    const now = performance.now();
    timings[step] += now - t;
    t = now;
  };

  let held = ctx.vault;
  let token: string | null = null;
  let proofChanged = false;
  let adopted: CycleResult['adopted'];
  let pulled: { vault: EncryptedVault; version: number } | null = null;

  if (ctx.newPassword) {
    const taken = await takeNewPassword(ctx, ctx.newPassword, opts);
    token = taken.token;
    pulled = taken.pulled;
    adopted = { header: taken.header, authProof: taken.authProof };
    // From here on the vault is the server's: same key, the server's header.
    held = { ...held, header: taken.header };
  } else if (ctx.previousAuthProof) {
    token = await login(ctx, ctx.previousAuthProof, opts);
    if (token === null) {
      // The server no longer takes the previous proof: the change reached it (and its answer was
      // lost), or the password was changed elsewhere. The login with the held proof tells which.
      token = await obtainToken(ctx, opts);
      proofChanged = true;
    }
  } else {
    token = await obtainToken(ctx, opts);
  }
  lap('login');

  pulled ??= await pullVault(ctx.syncUrl, token, opts);
  lap('pull');
  requireNoRollback(pulled.version, ctx.knownVersion);
  // What this device sealed or checked before comes back unopened.
  const heldRecords = new KnownRecords(held);
  const opened = await verifyPulledRecords(held.vaultKey, pulled.vault.records, new Map(), heldRecords);
  lap('verify');
  const local = await encryptVault(held);
  lap('encrypt');
  let merged = mergeVaults(local, pulled.vault);
  lap('merge');
  let version = pulled.version;
  // The server kept another device's newer document: check it and merge it in before trying again.
  const mergeServerCopy = async (answer: { vault: EncryptedVault; version: number }) => {
    requireNoRollback(answer.version, ctx.knownVersion);
    await verifyPulledRecords(held.vaultKey, answer.vault.records, opened, heldRecords);
    lap('verify');
    merged = mergeVaults(merged, answer.vault);
    version = answer.version;
    lap('merge');
  };

  if (ctx.previousAuthProof && !proofChanged && !adopted) {
    // A change of master password made here and not yet on the server: the new proof and the
    // re-keyed document go in one compare-and-set; another device's push in between is merged in.
    for (let attempt = 1; ; attempt++) {
      const answer = await changeProof(ctx.syncUrl, token, ctx.previousAuthProof, ctx.authProof, version, merged, opts);
      lap('push');
      if (answer.accepted) {
        version = answer.version;
        proofChanged = true;
        break;
      }
      await mergeServerCopy(answer);
      if (attempt === PROOF_CHANGE_ATTEMPTS) {
        throw new Error('The new master password could not reach the sync server while other devices kept changing the vault; the next sync tries again.');
      }
    }
  } else {
    const pushed = await pushVault(ctx.syncUrl, token, merged, version, opts);
    lap('push');
    if (pushed.accepted) {
      if (Number.isFinite(pushed.version)) version = pushed.version;
    } else {
      // Another device pushed since our pull: check and merge its document in and push once more.
      // Should that meet a conflict too, the server keeps its copy and the next cycle merges again.
      await mergeServerCopy(pushed);
      const again = await pushVault(ctx.syncUrl, token, merged, pushed.version, opts);
      if (again.accepted && Number.isFinite(again.version)) version = again.version;
      lap('push');
    }
  }
  // Every record merged was sealed here or checked: the next pull brings most of them back.
  rememberSynced(held.vaultKey, merged.records);
  const vault = await openMerged(held, merged, opened);
  lap('decrypt');
  return { merged, vault, version, proofChanged, adopted };
}
