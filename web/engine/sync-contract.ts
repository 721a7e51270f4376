// What the vault session expects from the sync module. The session owns every piece of state
// and every rule about when cycles run and what happens to their results; the sync module
// only talks to the server and merges documents.
import type { EncryptedVault, UnlockedVault, VaultHeader } from './types';

/** What a cycle is given: the state held when it starts. */
export interface CycleContext {
  /** The sync server's base URL, trimmed of blanks; never empty. */
  syncUrl: string;
  /** The held vault's `header.account`. */
  account: string;
  /** The held auth proof. */
  authProof: string;
  /**
   * The auth proof the server may still hold after a change of master password made on this
   * device, or null. When a login with `authProof` is refused and this is set, the cycle logs in
   * with it and moves the server to `authProof` before going on; only when it is null does the
   * cycle fall back to registering.
   */
  previousAuthProof: string | null;
  /** The vault held when the cycle starts. Read it; never change it. */
  vault: UnlockedVault;
  /**
   * The highest server version this device merged from this sync address and account, or null
   * when it has none; a pull or a conflict answer below it fails the cycle.
   */
  knownVersion?: number | null;
  /**
   * The master password the user gave after the server refused this device's proof because
   * it was changed on another device; the cycle then takes the server's new header.
   */
  newPassword?: string | null;
  /** Aborted when lock or reset makes the cycle's result useless (its result is dropped anyway). */
  signal: AbortSignal;
}

/**
 * What a cycle gives back when it completes. Completing means: the server accepted `authProof`
 * (by login, by the change of proof, or by registration), the server's copy was pulled, merged
 * with `encryptVault(ctx.vault)`, and pushed (with the one retry on a conflict).
 */
export interface CycleResult {
  /** The merged document exactly as it is to be stored (records from the server as received). */
  merged: EncryptedVault;
  /** decryptMerged(ctx.vault, merged) when the cycle made it already; the session makes it otherwise. */
  vault?: UnlockedVault;
  /** The highest server version merged in this cycle (what the session remembers). */
  version?: number;
  /** True when the server now holds `authProof`, no longer `previousAuthProof`. */
  proofChanged?: boolean;
  /** After `newPassword`: the server's header and the proof of that password, to hold from now on. */
  adopted?: { header: VaultHeader; authProof: string };
}

/**
 * One sync cycle, from the login to the push. It rejects with an Error whose message is meant for
 * the user ("Sync failed" is shown when it has none). It never touches the store or the session:
 * the session sets "Syncing…", drops results that arrive after lock or reset, keeps edits made
 * while the cycle ran, holds and writes the result, and sets "Synced · …" or the error.
 */
export type SyncCycle = (ctx: CycleContext) => Promise<CycleResult>;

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

export interface SyncFunctions {
  cycle: SyncCycle;
  restore: SyncRestore;
}
