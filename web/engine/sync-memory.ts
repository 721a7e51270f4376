// What the device remembers about its sync server beside the vault and the settings, each under
// a key of its own (a settings save rewrites the settings whole, so nothing else may live there):
//   - the highest server version merged, per sync address and account, so that a server that
//     goes back in time is noticed;
//   - a change of master password the server has not yet confirmed: the previous proof, sealed
//     under the vault key, so that it survives lock, unlock with the new password and restarts;
//   - which records the server held after the last finished cycle, by their nonces (never
//     anything of what they hold), so that after an unlock the device still knows what is on
//     the server before any cycle runs.
import type { CipherEnvelope, VaultRecord } from './types';
import type { VaultStore } from './store';

export const SEEN_VERSION_KEY = 'qorv-vault:sync-seen';
export const PENDING_PROOF_KEY = 'qorv-vault:pending-proof';
export const HELD_RECORDS_KEY = 'qorv-vault:sync-held';

// Characters of a record's nonce that name it: 60 bits, so that among a vault's records two
// nonces (random, never reused under one key) share them with a chance below one in 10^9.
const NONCE_MARK_CHARS = 10;


/** The mark of a record in the memory of what the server holds; null when it has no usable nonce. */
export function recordMark(record: VaultRecord): string | null {
  const iv = (record as { cipher?: { iv?: unknown } } | null)?.cipher?.iv;
  return typeof iv === 'string' && /^[A-Za-z0-9_-]+$/.test(iv) && iv.length >= NONCE_MARK_CHARS ? iv.slice(0, NONCE_MARK_CHARS) : null;
}

export interface SeenVersion {
  syncUrl: string;
  account: string;
  version: number;
}

export interface PendingProof {
  account: string;
  /** The proof the server may still hold, sealed under the vault key. */
  previous: CipherEnvelope;
  /** The change went to the server and no answer came back: it may hold the new proof already. */
  sent?: boolean;
}

function parsed(text: string | null): Record<string, unknown> | null {
  try {
    if (!text) return null;
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

type Values = Record<string, string | null>;

// Removing a value is never reported: a stale value is checked when read.
const quietly = (p: Promise<void>): Promise<void> => p.catch(() => undefined);

/**
 * Each write returns its promise; the `…Values` forms give what to write instead, so that it goes
 * in one transaction with the vault it belongs to.
 */
export class SyncMemory {
  constructor(private readonly store: VaultStore) {}

  private read(key: string): Record<string, unknown> | null {
    return parsed(this.store.value(key));
  }

  /** The highest version merged from this address and account; null when none is remembered. */
  seenVersion(syncUrl: string, account: string): number | null {
    const v = this.read(SEEN_VERSION_KEY);
    if (!v || v.syncUrl !== syncUrl || v.account !== account) return null;
    return typeof v.version === 'number' && Number.isSafeInteger(v.version) ? v.version : null;
  }

  /**
   * A merged version to remember; one for another address or account replaces the memory (it
   * starts afresh). Nothing to write when a higher one is remembered.
   */
  versionValues(syncUrl: string, account: string, version: number, afresh = false): Values {
    if (!Number.isSafeInteger(version)) return afresh ? { [SEEN_VERSION_KEY]: null } : {};
    const known = afresh ? null : this.seenVersion(syncUrl, account);
    if (known !== null && known >= version) return {};
    const seen: SeenVersion = { syncUrl, account, version };
    return { [SEEN_VERSION_KEY]: JSON.stringify(seen) };
  }

  rememberVersion(syncUrl: string, account: string, version: number): Promise<void> {
    return this.write(this.versionValues(syncUrl, account, version), 'record of the sync server version');
  }

  /** A restore takes the server as it is now. */
  startVersionAfresh(syncUrl: string, account: string, version: number): Promise<void> {
    return this.write(this.versionValues(syncUrl, account, version, true), 'record of the sync server version');
  }

  pendingProof(account: string): PendingProof | null {
    const v = this.read(PENDING_PROOF_KEY);
    if (!v || v.account !== account) return null;
    const env = v.previous as Record<string, unknown> | undefined;
    if (!env || typeof env !== 'object' || typeof env.iv !== 'string' || typeof env.ct !== 'string') return null;
    const previous = { iv: env.iv, ct: env.ct, v: 1 };
    return v.sent === true ? { account, previous, sent: true } : { account, previous };
  }

  /** Fails with the store's refusal: a change of password must not go ahead without it. */
  savePendingProof(pending: PendingProof): Promise<void> {
    return this.write({ [PENDING_PROOF_KEY]: JSON.stringify(pending) }, 'change of master password');
  }

  /**
   * Notes that the pending change went to the server. A store that refuses the write leaves the
   * note in memory only: after a restart a change on top of this one would miss the new proof.
   */
  markPendingProofSent(account: string): Promise<void> {
    const pending = this.pendingProof(account);
    if (!pending || pending.sent) return Promise.resolve();
    return this.savePendingProof({ ...pending, sent: true }).catch(() => undefined); // kept in memory by the caller
  }

  clearPendingProof(): Promise<void> {
    return quietly(this.write({ [PENDING_PROOF_KEY]: null }, 'change of master password'));
  }

  /**
   * The marks of the records the server held after the last finished cycle with this address and
   * account; null when no cycle with them is remembered.
   */
  heldRecords(syncUrl: string, account: string): Set<string> | null {
    const v = this.read(HELD_RECORDS_KEY);
    if (!v || v.syncUrl !== syncUrl || v.account !== account || typeof v.marks !== 'string') return null;
    const marks = new Set<string>();
    for (let i = 0; i + NONCE_MARK_CHARS <= v.marks.length; i += NONCE_MARK_CHARS) marks.add(v.marks.slice(i, i + NONCE_MARK_CHARS));
    return marks;
  }

  /** The server holds exactly these records now (a finished cycle, a restore). */
  heldRecordsValues(syncUrl: string, account: string, records: readonly VaultRecord[]): Values {
    let marks = '';
    for (const r of records) marks += recordMark(r) ?? '';
    return { [HELD_RECORDS_KEY]: JSON.stringify({ syncUrl, account, marks }) };
  }

  rememberHeldRecords(syncUrl: string, account: string, records: readonly VaultRecord[]): Promise<void> {
    return this.write(this.heldRecordsValues(syncUrl, account, records), 'record of what the sync server holds');
  }

  forgetAllValues(): Values {
    return { [SEEN_VERSION_KEY]: null, [PENDING_PROOF_KEY]: null, [HELD_RECORDS_KEY]: null };
  }

  forgetAll(): Promise<void> {
    return quietly(this.write(this.forgetAllValues(), 'record of the sync server'));
  }

  private write(values: Values, what: string): Promise<void> {
    if (Object.keys(values).length === 0) return Promise.resolve();
    return this.store.commit({ values, what });
  }
}
