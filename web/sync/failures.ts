// What a failed cycle means for the session, decided here, where the failures are made: try
// again soon, at the next periodic cycle, or only once the user answered. The cycle hands the
// session that kind and the message the user sees, as a value.
import type { CycleFailureKind, ProofRefusal } from '../engine';
import { SyncApiError } from './api';
import { RollbackError } from './server-guards';

export const PASSWORD_CHANGED_ELSEWHERE = 'The master password was changed on another device. Enter the new one to keep syncing.';
export const ACCOUNT_NAME_TAKEN =
  'The sync server already has a vault under this account name. If it is this vault, enter the master password set on another device; if not, restore that vault or choose another account name.';

/**
 * The sync server refuses this device's proof: for an account this device synced with before,
 * the master password was changed on another device (or the server lost the account); for one it
 * never synced with, registering met an account of that name. Never a reason to try other ways
 * in: the user is asked.
 */
export class PasswordChangedElsewhere extends Error {
  readonly reason: ProofRefusal;
  constructor(reason: ProofRefusal = 'changed-elsewhere') {
    super(reason === 'account-taken' ? ACCOUNT_NAME_TAKEN : PASSWORD_CHANGED_ELSEWHERE);
    this.name = 'PasswordChangedElsewhere';
    this.reason = reason;
  }
}

/** Other devices kept pushing: this device's changes are not on the server yet. */
export class PushRefused extends Error {
  constructor() {
    super("Other devices kept changing the vault on the sync server; this device's changes are not on it yet. Trying again shortly.");
    this.name = 'PushRefused';
  }
}

export interface CycleFailure {
  kind: CycleFailureKind;
  message: string;
}

/** The kind of a failure and its message ("Sync failed" when it has none). */
export function cycleFailure(e: unknown): CycleFailure {
  const message = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
  return { kind: kindOf(e), message: message || 'Sync failed' };
}

function kindOf(e: unknown): CycleFailureKind {
  if (e instanceof PasswordChangedElsewhere) return e.reason;
  if (e instanceof RollbackError) return 'server-went-back';
  if (e instanceof PushRefused) return 'passing';
  if (e instanceof SyncApiError) {
    // No status: the server could not be reached or did not answer in time.
    const status = e.status;
    return status === null || status >= 500 || status === 408 || status === 429 ? 'passing' : 'lasting';
  }
  // A transport's own failure (a refused connection, a lost network), or something thrown that
  // says nothing about itself.
  if (e instanceof TypeError || !(e instanceof Error)) return 'passing';
  return 'lasting';
}
