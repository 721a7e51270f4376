// Rules every master password meets, whether it makes a vault or replaces the current one.

/** Shortest master password accepted, in UTF-16 code units and not trimmed: eight spaces pass. */
export const MIN_MASTER_PASSWORD_LENGTH = 8;

export function isLongEnoughMasterPassword(password: string): boolean {
  return password.length >= MIN_MASTER_PASSWORD_LENGTH;
}
