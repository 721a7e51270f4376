// One sync cycle: log in (or register), pull, merge, push with a single retry on conflict, and
// open the merged document. It holds no state of its own: the session hands it the vault, the
// proof and the URL it read at the start, and adopts (or drops) the outcome itself.
import { decryptMerged, encryptVault } from '../engine';
import type { EncryptedVault, UnlockedVault } from '../engine/types';
import { loginAccount, pullVault, pushVault, registerAccount, rotateProof, type ApiOptions } from './api';
import { mergeVaults } from './merge';

export interface SyncCycleInput {
  /** The sync URL, already trimmed of blanks and not empty. */
  syncUrl: string;
  /** The auth proof of the held vault. */
  authProof: string;
  /**
   * The proof the server may still hold after a change of master password on this device;
   * null when no change is waiting to reach the server.
   */
  previousProof?: string | null;
  /** The vault held when the cycle started. */
  vault: UnlockedVault;
  /** Transport override for tests and benchmarks. */
  fetch?: ApiOptions['fetch'];
}

export interface SyncCycleOutcome {
  /** The new open vault: the held vault's header and key with the merged records. */
  vault: UnlockedVault;
  /** The merged document to store as it is: records from the server stay as received. */
  merged: EncryptedVault;
  /**
   * True when the server is known to hold `authProof` now (logged in with it, rotated to it or
   * registered with it), so a held previous proof can be forgotten.
   */
  proofCurrent: boolean;
}

/** Splits of one cycle's wall time, for the benchmark. */
export interface CycleTimings {
  login: number;
  pull: number;
  encrypt: number;
  merge: number;
  push: number;
  decrypt: number;
}

// Obtains a token for the cycle. The login with the current proof comes first; after a change of
// master password the server still holds the previous proof, so the cycle logs in with that one,
// moves the account to the new proof and logs in again (the server revokes tokens issued before
// the change, so the first token cannot serve the rest of the cycle). Registration is the last
// resort, and the server refuses it for an account that exists.
async function obtainToken(input: SyncCycleInput, account: string, opts: ApiOptions): Promise<string> {
  const url = input.syncUrl;
  try {
    return (await loginAccount(url, account, input.authProof, opts)).token;
  } catch {
    // refused or unreachable: try the other ways in
  }
  if (input.previousProof) {
    let oldToken: string | null = null;
    try {
      oldToken = (await loginAccount(url, account, input.previousProof, opts)).token;
    } catch {
      // the server holds neither proof (an account never registered, or changed elsewhere)
    }
    if (oldToken !== null) {
      await rotateProof(url, oldToken, input.authProof, opts);
      return (await loginAccount(url, account, input.authProof, opts)).token;
    }
  }
  const document = await encryptVault(input.vault);
  return (await registerAccount(url, account, input.authProof, document, opts)).token;
}

/**
 * Runs steps 3 to 10 of a cycle and returns what the session adopts at step 11. It fails with
 * the first failure; whatever the server already accepted stays there.
 */
export async function runSyncCycle(input: SyncCycleInput, timings?: CycleTimings): Promise<SyncCycleOutcome> {
  const opts: ApiOptions = input.fetch ? { fetch: input.fetch } : {};
  const held = input.vault;
  const account = held.header.account;
  const clock = timings ? () => performance.now() : () => 0;
  let t = clock();
  const lap = (key: keyof CycleTimings) => {
    if (!timings) return;
    const now = clock();
    timings[key] += now - t;
    t = now;
  };

  const token = await obtainToken(input, account, opts);
  lap('login');
  const pulled = await pullVault(input.syncUrl, token, opts);
  lap('pull');
  const local = await encryptVault(held);
  lap('encrypt');
  let merged = mergeVaults(local, pulled.vault);
  lap('merge');
  const pushed = await pushVault(input.syncUrl, token, merged, pulled.version, opts);
  lap('push');
  if (!pushed.accepted) {
    // Another device pushed since our pull: merge its document in and try once more. Should the
    // second push meet a conflict too, the server keeps its copy and the next cycle merges again.
    merged = mergeVaults(merged, pushed.vault);
    lap('merge');
    await pushVault(input.syncUrl, token, merged, pushed.version, opts);
    lap('push');
  }
  const vault = await decryptMerged(held, merged);
  lap('decrypt');
  return { vault, merged, proofCurrent: true };
}
