// One sync cycle: log in (or register), pull, merge, push with a single retry on conflict, and
// open the merged document. It holds no state of its own: the session hands it the vault, the
// proofs and the URL it read at the start, and adopts (or drops) the outcome itself.
import {
  decryptMerged, encryptItem, encryptVault, keepVerifiedRecord, KnownRecords, PasswordKeys, serverProofs,
  type CycleContext, type CycleOutcome, type CycleResult, type EncryptedVault, type ProofOutcome, type VaultHeader,
} from '../engine';
import type { VaultItem } from '../items';
import {
  changeProof, loginAccount, lookupKdf, pullChanges, pullVault, pushChanges, pushVault, registerAccount, SyncApiError,
  type ApiOptions, type ChangesAnswer,
} from './api';
import { applyChanges, changesToPush } from './deltas';
import { cycleFailure, PasswordChangedElsewhere, PushRefused } from './failures';
import { mergeVersions, type OpenRecord } from './merge';
import { requireKdfFloor, requireNoRollback } from './server-guards';
import { checkPulledDocument, verifyPulledRecords, ServerForgeryError } from './verify';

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

// The answer of a registration that met an account of that name: the user is asked whether it
// is this vault under a password set elsewhere, or someone else's.
async function register(ctx: CycleContext, proof: string, opts: ApiOptions): Promise<string> {
  const document = await encryptVault(ctx.vault);
  try {
    return (await registerAccount(ctx.syncUrl, ctx.account, proof, document, opts)).token;
  } catch (e) {
    if (e instanceof SyncApiError && e.status === 409) throw new PasswordChangedElsewhere('account-taken');
    throw e;
  }
}

// A token for `proof`, the proof of the held header. A device that synced with this server and
// account before never registers on a refusal: the password was changed elsewhere (or the
// server lost the account, which the user decides). One that never did registers, and a name
// already taken is the user's question too.
// When the user asked to upload this vault again, a refusal registers it: the server lost the
// account (or went back to a backup from before it).
async function obtainToken(ctx: CycleContext, proof: string, opts: ApiOptions): Promise<string> {
  const token = await login(ctx, proof, opts);
  if (token !== null) return token;
  if (typeof ctx.knownVersion === 'number' && !ctx.uploadAgain) throw new PasswordChangedElsewhere();
  return register(ctx, proof, opts);
}

const NOT_THE_NEW_PASSWORD = 'That is not the new master password: the sync server refused it.';
const ANOTHER_VAULT =
  'The account on the sync server holds another vault, not this one: nothing was changed. Choose another account name, or restore that vault.';

/**
 * After the password was changed on another device: derives the keys of `password` once, with
 * the server's salt and costs (refusing weak ones), logs in, pulls, and checks that the server's
 * header unwraps to the vault key this device already holds. Gives the token, the pull and the
 * header and proof to hold from now on.
 */
async function takeNewPassword(ctx: CycleContext, password: string, opts: ApiOptions) {
  const kdf = await lookupKdf(ctx.syncUrl, ctx.account, opts);
  if (kdf === null) throw new SyncApiError(NOT_THE_NEW_PASSWORD, 404);
  requireKdfFloor(kdf);
  const keys = await PasswordKeys.derive(password, kdf);
  try {
    const token = await login(ctx, keys.authProof, opts);
    if (token === null) throw new SyncApiError(NOT_THE_NEW_PASSWORD, 401);
    const pulled = await pullVault(ctx.syncUrl, token, opts);
    const header: VaultHeader = pulled.vault.header;
    if (JSON.stringify(header.kdf) !== JSON.stringify(kdf)) {
      throw new ServerForgeryError('The sync server sent a vault header whose key settings differ from the ones it announced.');
    }
    const match = await keys.match(header, ctx.vault.vaultKey);
    if (match === 'does-not-open') {
      throw new ServerForgeryError("The sync server's vault header does not open with the new master password.");
    }
    if (match === 'other-vault') throw new ServerForgeryError(ANOTHER_VAULT);
    return { token, pulled, header, authProof: keys.authProof };
  } finally {
    keys.wipe();
  }
}

// How often a push (or a change of master password) may meet another device's push within one
// cycle before the cycle gives up for now; the session tries again after a pause.
const PUSH_ATTEMPTS = 4;

/**
 * What changed, applied to the server's document the device holds, and checked by the rules of
 * a whole pulled document: all of it when the server sent the whole vault, else what changed
 * with the header and folders it leaves (two records of one id in the changes are refused, not
 * left one behind the other).
 */
function applyCheckedChanges(
  base: EncryptedVault | null, changes: Parameters<typeof applyChanges>[1], account: string,
): EncryptedVault {
  const rebuilt = applyChanges(base, changes);
  // The rest of the rebuilt document is the one this device merged and pushed itself.
  if (changes.full || base === null) checkPulledDocument(rebuilt, account);
  else checkPulledDocument({ header: rebuilt.header, records: changes.records, folders: rebuilt.folders }, account);
  return rebuilt;
}

/**
 * Logs in (completing a pending change of master password first, or taking the new password
 * from another device), pulls, checks every pulled record, merges, pushes (merging again and
 * pushing once more after each conflict, a few times) and opens the merged document. Ends at
 * the first failure, told as its kind and message; whatever the server already accepted stays
 * there. Completing means the server holds every merged record and accepts the proof of the
 * header it holds.
 */
export async function syncCycle(ctx: CycleContext, options: CycleOptions = {}): Promise<CycleOutcome> {
  const learned: { outcome: ProofOutcome } = { outcome: { kind: 'unchanged' } };
  try {
    let result: CycleResult;
    try {
      result = await cycleSteps(ctx, options, learned);
    } catch (e) {
      // A token kept from an earlier cycle that the server no longer takes (it expired): the
      // cycle starts again with a login. Nothing was stored on a refused request.
      if (!ctx.token || !isRefusedProof(e)) throw e;
      result = await cycleSteps({ ...ctx, token: null }, options, learned);
    }
    return { status: 'succeeded', result, proof: learned.outcome };
  } catch (e) {
    // The server holds the new proof already, or refused earlier ones: the next cycle need not
    // log in with them again. (An adoption is only taken with the document it came with.)
    const kind = learned.outcome.kind;
    const proof: ProofOutcome = kind === 'moved' || kind === 'narrowed' ? learned.outcome : { kind: 'unchanged' };
    return { status: 'failed', ...cycleFailure(e), proof };
  }
}

async function cycleSteps(
  ctx: CycleContext, options: CycleOptions, learned: { outcome: ProofOutcome },
): Promise<CycleResult> {
  const { timings, ...rest } = options;
  const opts: ApiOptions = { ...rest, signal: rest.signal ?? ctx.signal };
  let t = timings ? performance.now() : 0;
  const lap = (step: keyof CycleTimings) => {
    if (!timings) return;
    const now = performance.now();
    timings[step] += now - t;
    t = now;
  };

  const state = ctx.proof;
  let held = ctx.vault;
  let token: string | null = null;
  // The change of proof still to be made on the server, once the token and the pull are there.
  let pendingChange: string | null = null;
  let pulled: { vault: EncryptedVault; version: number } | null = null;
  // After a new registration there is nothing older to compare versions with.
  const knownVersion = ctx.uploadAgain ? null : ctx.knownVersion;

  if (state.kind === 'adopting') {
    const taken = await takeNewPassword(ctx, state.password, opts);
    token = taken.token;
    pulled = taken.pulled;
    learned.outcome = { kind: 'adopted', header: taken.header, proof: taken.authProof };
    // From here on the vault is the server's: same key, the server's header.
    held = { ...held, header: taken.header };
  } else if (state.kind === 'changing') {
    // The server holds the proof from before the change, or, when this change was made on top
    // of another whose answer was lost, possibly that one's: the likeliest is tried first, and
    // each refusal is remembered so that the next cycle does not spend a login on it again.
    const candidates = serverProofs(state);
    for (let i = 0; i < candidates.length && token === null; i++) {
      token = await login(ctx, candidates[i], opts);
      if (token !== null) pendingChange = candidates[i];
      learned.outcome = { kind: 'narrowed', previous: token !== null ? [candidates[i]] : candidates.slice(i + 1) };
    }
    if (token === null) {
      // The server takes none of the earlier proofs: the change reached it (and its answer was
      // lost), or the password was changed elsewhere. The login with the new proof tells which.
      // Either way the earlier proofs are spent: should this login fail too (the refusals just
      // counted may have the server throttling), the next cycle starts from the new proof, not
      // with more refused logins.
      learned.outcome = { kind: 'moved' };
      token = await obtainToken(ctx, state.proof, opts);
    }
  } else {
    // A token kept from the last cycle serves while the server takes it.
    token = ctx.token ?? (await obtainToken(ctx, state.proof, opts));
  }
  lap('login');

  // The document the server holds, rebuilt from the one it accepted before and what changed
  // since; null when the whole document travels.
  let serverCopy: EncryptedVault | null = null;
  // What came from the server: the whole document's records, or only those that changed (the
  // rest of the rebuilt document is what this device merged and pushed itself before).
  let fromServer: unknown = null;
  if (pulled === null && pendingChange === null && ctx.synced && ctx.synced.version === knownVersion) {
    // What the wait for news received after this very version serves as the pull.
    const news = ctx.news && ctx.news.since === ctx.synced.version ? (ctx.news.changes as ChangesAnswer) : null;
    const changes = news ?? (await pullChangesIfServed(ctx, token, ctx.synced.version, opts));
    if (changes !== null) {
      serverCopy = applyCheckedChanges(ctx.synced.document, changes, ctx.account);
      pulled = { vault: serverCopy, version: changes.version };
      fromServer = changes.full ? serverCopy.records : changes.records;
    }
  }
  pulled ??= await pullVault(ctx.syncUrl, token, opts);
  lap('pull');
  requireNoRollback(pulled.version, knownVersion);
  // What this device sealed or checked before comes back unopened.
  const heldRecords = new KnownRecords(held);
  if (serverCopy === null) checkPulledDocument(pulled.vault, ctx.account);
  const opened = await verifyPulledRecords(held, fromServer ?? pulled.vault.records, new Map(), heldRecords);
  lap('verify');
  const local = await encryptVault(held);
  lap('encrypt');
  // Two versions of one item are united; every record here was sealed here or checked, so each
  // opens without decrypting anything again.
  const open: OpenRecord = (r) => {
    const item = opened.get(r);
    return item !== undefined ? item : held.records.itemOf(r);
  };
  const seal = async (item: VaultItem) => {
    const record = await encryptItem(held.vaultKey, item);
    keepVerifiedRecord(held.records, record, item);
    opened.set(record, item);
    return record;
  };
  let merged = await mergeVersions(local, pulled.vault, open, seal);
  lap('merge');
  let version = pulled.version;
  // The server kept another device's newer document: check it and merge it in before trying again.
  // `fresh`: what of it came from the server, when it was rebuilt from what changed (and checked then).
  const mergeServerCopy = async (answer: { vault: EncryptedVault; version: number }, fresh?: unknown) => {
    requireNoRollback(answer.version, knownVersion);
    if (fresh === undefined) checkPulledDocument(answer.vault, ctx.account);
    await verifyPulledRecords(held, fresh ?? answer.vault.records, opened, heldRecords);
    lap('verify');
    merged = await mergeVersions(merged, answer.vault, open, seal);
    version = answer.version;
    lap('merge');
  };

  for (let attempt = 1; ; attempt++) {
    if (pendingChange !== null) {
      // A change of master password made here and not yet on the server: the new proof and the
      // re-keyed document go in one compare-and-set.
      const answer = await changeProofOrAsk(ctx, token, pendingChange, state.proof, version, merged, opts);
      lap('push');
      if (answer.accepted) {
        version = answer.version;
        // Tokens of the previous proof stop working: the answer's own serves from now on.
        token = answer.token;
        learned.outcome = { kind: 'moved' };
        break;
      }
      await mergeServerCopy(answer);
    } else if (serverCopy !== null) {
      // Only what the server lacks; nothing at all when it holds every merged record.
      const changes = changesToPush(serverCopy, merged);
      if (changes === null) break;
      const pushed = await pushChanges(ctx.syncUrl, token, changes, version, opts);
      lap('push');
      if (pushed.accepted) {
        if (Number.isFinite(pushed.version)) version = pushed.version;
        break;
      }
      serverCopy = applyCheckedChanges(serverCopy, pushed.changes, ctx.account);
      await mergeServerCopy(
        { vault: serverCopy, version: pushed.changes.version },
        pushed.changes.full ? serverCopy.records : pushed.changes.records,
      );
    } else {
      const pushed = await pushVault(ctx.syncUrl, token, merged, version, opts);
      lap('push');
      if (pushed.accepted) {
        if (Number.isFinite(pushed.version)) version = pushed.version;
        break;
      }
      await mergeServerCopy(pushed);
    }
    if (attempt === PUSH_ATTEMPTS) throw new PushRefused();
  }
  const vault = await decryptMerged(held, merged, opened);
  lap('decrypt');
  // Every record merged was sealed here or checked: the next pull brings most of them back.
  const syncedRecords = Array.isArray(merged.records) ? merged.records.slice() : [];
  return { merged, vault, version, syncedRecords, token: token ?? undefined };
}

// What changed since `since`; null from a server without the route (an older release), whose
// whole document is pulled instead.
async function pullChangesIfServed(ctx: CycleContext, token: string, since: number, opts: ApiOptions) {
  try {
    return await pullChanges(ctx.syncUrl, token, since, opts);
  } catch (e) {
    if (e instanceof SyncApiError && (e.status === 404 || e.status === 405)) return null;
    throw e;
  }
}

// The compare-and-set of a change of proof. A 401 there means another device moved the proof
// first (its change ends every token issued before): the user is asked for that password.
async function changeProofOrAsk(
  ctx: CycleContext, token: string, previous: string, proof: string, version: number, merged: EncryptedVault,
  opts: ApiOptions,
) {
  ctx.proofChangeSent?.();
  try {
    return await changeProof(ctx.syncUrl, token, previous, proof, version, merged, opts);
  } catch (e) {
    if (isRefusedProof(e)) throw new PasswordChangedElsewhere();
    throw e;
  }
}
