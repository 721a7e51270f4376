// One sync cycle: log in (or register), pull, merge, push with a single retry on conflict, and
// open the merged document. It holds no state of its own: the session hands it the vault, the
// proofs and the URL it read at the start, and adopts (or drops) the outcome itself.
import {
  decryptRecords, encryptVault, isTombstone, type CycleContext, type CycleResult, type EncryptedVault, type UnlockedVault,
  type VaultRecord,
} from '../engine';
import type { VaultItem } from '../items';
import { loginAccount, pullVault, pushVault, registerAccount, rotateProof, type ApiOptions } from './api';
import { mergeVaults } from './merge';

/** Wall time of each step of one cycle, in ms (the benchmark reads it). */
export interface CycleTimings {
  login: number;
  pull: number;
  encrypt: number;
  merge: number;
  push: number;
  decrypt: number;
}

export interface CycleOptions extends ApiOptions {
  /** When given, each step's wall time is added to it. */
  timings?: CycleTimings;
}

// Obtains a token for the cycle. The login with the current proof comes first. After a change of
// master password on this device the server may still hold the previous proof: the cycle then
// logs in with that one, moves the account to the new proof and logs in again with it (the
// server revokes the tokens issued before the change, so the first token cannot serve the rest
// of the cycle). Registration is the last resort, and the server refuses it for an account that
// exists, which leaves a readable sync error.
async function obtainToken(ctx: CycleContext, opts: ApiOptions): Promise<string> {
  const { syncUrl: url, account } = ctx;
  try {
    return (await loginAccount(url, account, ctx.authProof, opts)).token;
  } catch {
    // refused or unreachable: try the other ways in
  }
  if (ctx.previousAuthProof) {
    let oldToken: string | null = null;
    try {
      oldToken = (await loginAccount(url, account, ctx.previousAuthProof, opts)).token;
    } catch {
      // the server holds neither proof: an account never registered, or changed elsewhere
    }
    if (oldToken !== null) {
      await rotateProof(url, oldToken, ctx.authProof, opts);
      return (await loginAccount(url, account, ctx.authProof, opts)).token;
    }
  }
  const document = await encryptVault(ctx.vault);
  return (await registerAccount(url, account, ctx.authProof, document, opts)).token;
}

/**
 * decryptMerged(held, merged), without decrypting what this cycle has just encrypted: a merged
 * record that is one of `local`'s item records (encryptVault gives them in the order of the held
 * items) opens to that held item, copied through JSON as a decryption would give it. Every other
 * record is decrypted, tombstones are kept as they are, and the merged order is kept.
 */
export async function openMerged(held: UnlockedVault, local: EncryptedVault, merged: EncryptedVault): Promise<UnlockedVault> {
  const known = new Map<VaultRecord, VaultItem>();
  if (local.records.length === held.items.length + held.deletedRecords.length) {
    held.items.forEach((item, i) => {
      const record = local.records[i];
      if (record && record.id === item.id) known.set(record, item);
    });
  }
  const records = Array.isArray(merged.records) ? merged.records : [];
  const others = await decryptRecords(held.vaultKey, records.filter((r) => !known.has(r)));
  const items: VaultItem[] = [];
  const deletedRecords: VaultRecord[] = [];
  let next = 0;
  for (const record of records) {
    const mine = known.get(record);
    if (mine !== undefined) items.push(JSON.parse(JSON.stringify(mine)) as VaultItem);
    else if (isTombstone(record)) deletedRecords.push(record);
    else items.push(others.items[next++]);
  }
  const folders = Array.isArray(merged.folders) ? merged.folders : held.folders;
  return { header: held.header, vaultKey: held.vaultKey, items, folders, deletedRecords };
}

/**
 * Logs in, pulls, merges, pushes (once more after a conflict) and opens the merged document.
 * Fails with the first failure; whatever the server already accepted stays there. Completing
 * means the server now accepts `ctx.authProof`.
 */
export async function syncCycle(ctx: CycleContext, options: CycleOptions = {}): Promise<CycleResult> {
  const { timings, ...rest } = options;
  const opts: ApiOptions = { ...rest, signal: rest.signal ?? ctx.signal };
  const held = ctx.vault;
  let t = timings ? performance.now() : 0;
  const lap = (step: keyof CycleTimings) => {
    if (!timings) return;
    const now = performance.now();
    timings[step] += now - t;
    t = now;
  };

  const token = await obtainToken(ctx, opts);
  lap('login');
  const pulled = await pullVault(ctx.syncUrl, token, opts);
  lap('pull');
  const local = await encryptVault(held);
  lap('encrypt');
  let merged = mergeVaults(local, pulled.vault);
  lap('merge');
  const pushed = await pushVault(ctx.syncUrl, token, merged, pulled.version, opts);
  lap('push');
  if (!pushed.accepted) {
    // Another device pushed since our pull: merge its document in and push once more. Should
    // that meet a conflict too, the server keeps its copy and the next cycle merges again.
    merged = mergeVaults(merged, pushed.vault);
    lap('merge');
    await pushVault(ctx.syncUrl, token, merged, pushed.version, opts);
    lap('push');
  }
  const vault = await openMerged(held, local, merged);
  lap('decrypt');
  return { merged, vault };
}
