// Errors of the vault engine. Every message is meant for the user and never holds a secret.

/** The master password does not open the vault key. */
export class WrongPassword extends Error {
  constructor() {
    super('Incorrect master password');
    this.name = 'WrongPassword';
  }
}

export function isWrongPassword(e: unknown): boolean {
  return e instanceof WrongPassword;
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

/** Why the server refused this device's proof; the user is asked before anything is tried again. */
export type ProofRefusal = 'changed-elsewhere' | 'account-taken';
