// What the vault session expects from the sync module. The session owns every piece of state
// and every rule about when cycles run and what happens to their results; the sync module
// only talks to the server and merges documents.
import type { EncryptedVault, UnlockedVault, VaultRecord } from './types';
import type { ProofOutcome, ProofState } from './master-password-state';
import type { ProofRefusal } from './errors';

/** What a cycle is given: the state held when it starts. */
export interface CycleContext {
  /** The sync server's base URL, trimmed of blanks; never empty. */
  syncUrl: string;
  /** The held vault's `header.account`. */
  account: string;
  /**
   * Which proof the server holds and which one the held header belongs to. The cycle logs in
   * with, and pushes a header only for, the proof the state says; it reports what became of it.
   */
  proof: ProofState;
  /** The vault held when the cycle starts. Read it; never change it. */
  vault: UnlockedVault;
  /**
   * The highest server version this device merged from this sync address and account, or null
   * when it has none; a pull or a conflict answer below it fails the cycle.
   */
  knownVersion?: number | null;
  /**
   * The server lost the account (wiped or reinstalled at the same address): register this vault
   * again instead of logging in. A 409 means the name was taken meanwhile.
   */
  uploadAgain?: boolean;
  /**
   * The document the server accepted from this device at `version` in an earlier cycle, when
   * that version is `knownVersion`: the cycle asks only for what changed since and pushes only
   * what the server lacks. Without it (or from a server without those routes) the whole document
   * travels.
   */
  synced?: { version: number; document: EncryptedVault } | null;
  /**
   * A token an earlier cycle of this vault got for the proof the state says (settled), held in
   * memory only: the cycle tries it before logging in, and logs in when the server refuses it.
   */
  token?: string | null;
  /**
   * What the wait for news received after `since` (as the sync module gave it): the cycle uses it
   * in place of pulling what changed, when `since` is the version of `synced`. It is checked as
   * any pull is.
   */
  news?: { since: number; changes: unknown } | null;
  /** Aborted when lock or reset makes the cycle's result useless (its result is dropped anyway). */
  signal: AbortSignal;
  /**
   * Called just before the change of proof goes to the server: from then on the server may hold
   * the new proof whatever the answer, and a change made on top of this one must know it.
   */
  proofChangeSent?: () => void;
}

/**
 * What a cycle gives back when it completes. Completing means: the server accepted the proof of the
 * held header (by login, by the change of proof, or by registration), the server's copy was
 * pulled and merged with `encryptVault(ctx.vault)`, and the server accepted the push: it holds
 * every record of `merged`.
 */
export interface CycleResult {
  /** The merged document exactly as it is to be stored (records from the server as received). */
  merged: EncryptedVault;
  /** decryptMerged(ctx.vault, merged) when the cycle made it already; the session makes it otherwise. */
  vault?: UnlockedVault;
  /** The highest server version merged in this cycle (what the session remembers). */
  version?: number;
  /**
   * The records of `merged` the server accepted, every one sealed here or checked by the cycle;
   * the session keeps them in the held vault's record cache when it takes the result.
   */
  syncedRecords?: readonly VaultRecord[];
  /** The token valid at the end of the cycle, for the next cycle and for waiting on news. */
  token?: string;
}

/**
 * Why a cycle failed, as far as the session acts on it:
 * - 'passing': the network, a time-out, the server's own failure or throttle, or other devices'
 *   pushes that kept coming first; trying again soon may well succeed;
 * - 'lasting': anything else (a refusal, an answer this device does not accept); trying again
 *   soon would meet the same, so the next periodic cycle tries;
 * - 'changed-elsewhere', 'account-taken': the server refused this device's proof (see
 *   ProofRefusal), and 'server-went-back': it sent an older version than this device merged.
 *   These wait for the user: retrying would spend the server's login throttle or registration
 *   limit, or take an old vault for news.
 */
export type CycleFailureKind = 'passing' | 'lasting' | ProofRefusal | 'server-went-back';

/**
 * How a cycle ended, with what it learned of the proof state either way: a failure may still
 * have settled something (the server refused the previous proof of a change, say), so that the
 * next cycle does not spend another login on it.
 */
export type CycleOutcome =
  | { status: 'succeeded'; result: CycleResult; proof: ProofOutcome }
  | { status: 'failed'; kind: CycleFailureKind; message: string; proof: ProofOutcome };

/**
 * One sync cycle, from the login to the push. It resolves with its outcome whatever happens, a
 * failure's message being meant for the user (a cycle cut off by its signal too: the session
 * drops that outcome). It never touches the
 * store or the session: the session sets "Syncing…", drops results that arrive after lock or
 * reset, keeps edits made while the cycle ran, holds and writes the result, and sets
 * "Synced · …" or the failure.
 */
export type SyncCycle = (ctx: CycleContext) => Promise<CycleOutcome>;

/** What a restore gives back: the pulled document as received, opened with the password. */
export interface RestoreResult {
  encrypted: EncryptedVault;
  unlocked: UnlockedVault;
  authProof: string;
  /** The server version of the pulled document. */
  version?: number;
}

/**
 * The restore from the server up to and including the unlock of the pulled document (lookup
 * of the key-derivation settings, derivation, login, pull, unlockVault). It writes nothing;
 * the session stores the document and the settings and holds the vault. The sync URL it is
 * given is already trimmed.
 */
export type SyncRestore = (syncUrl: string, account: string, password: string) => Promise<RestoreResult>;

/** What a wait for news is given: the token of the last finished cycle and the version it merged. */
export interface WatchContext {
  syncUrl: string;
  token: string;
  since: number;
  /** Aborted when the wait is no longer wanted (lock, reset, a cycle under way). */
  signal: AbortSignal;
}

/**
 * The end of one wait for news: the server holds something after `since` ("news", with what it
 * sent, for the next cycle to use in place of pulling it again), nothing changed while it waited
 * ("quiet"), the token is no longer taken ("refused"), or the server cannot wait at all
 * ("unsupported"). A failure (the network, the server's own) rejects.
 */
export type WatchAnswer = { kind: 'news'; changes?: unknown } | { kind: 'quiet' | 'refused' | 'unsupported' };
export type SyncWatch = (ctx: WatchContext) => Promise<WatchAnswer>;

export interface SyncFunctions {
  cycle: SyncCycle;
  restore: SyncRestore;
  /** Waits on the server for another device's change; without it, news comes with the next cycle. */
  watch?: SyncWatch;
}
