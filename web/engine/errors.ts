// Errors of the vault engine. Every message is meant for the user and never holds a secret.

/** The master password does not open the vault key. */
export class WrongPassword extends Error {
  constructor() {
    super('Incorrect master password');
    this.name = 'WrongPassword';
  }
}

export function isWrongPassword(e: unknown): boolean {
  return e instanceof Error && e.name === 'WrongPassword';
}

/** Key-derivation parameters that cannot or must not be used. */
export class KdfError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'KdfError';
  }
}

/** A record or envelope that does not decrypt, or whose content is not what it should be. */
export class DecryptionError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'DecryptionError';
  }
}

/** A vault document whose shape is not that of a vault. */
export class DocumentError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'DocumentError';
  }
}

/** A stored value that cannot be read, or a write the store refused. */
export class StoreError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'StoreError';
  }
}

export const PASSWORD_CHANGED_ELSEWHERE = 'The master password was changed on another device. Enter the new one to keep syncing.';
export const ACCOUNT_NAME_TAKEN =
  'The sync server already has a vault under this account name. If it is this vault, enter the master password set on another device; if not, restore that vault or choose another account name.';

/** Why the server refused this device's proof; the user is asked before anything is tried again. */
export type ProofRefusal = 'changed-elsewhere' | 'account-taken';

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
