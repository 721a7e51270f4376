// Texts and checks of the authentication screen, kept apart from the component.
import { checkServerAddress } from '../../sync';
import { isLongEnoughMasterPassword, isWrongPassword, MIN_MASTER_PASSWORD_LENGTH } from '../../engine';

export type AuthMode = 'create' | 'unlock' | 'restore';

export const MODES: readonly AuthMode[] = ['create', 'unlock', 'restore'];

export interface ModeText {
  tab: string;
  kicker: string;
  title: string;
  sub: string;
  button: string;
  hint: string;
}

export const MODE_TEXT: Record<AuthMode, ModeText> = {
  create: {
    tab: 'Create',
    kicker: 'INITIALIZE',
    title: 'Create your vault',
    sub: 'Choose a strong master password. Your keys are derived with Argon2id — never stored or transmitted.',
    button: 'Create Vault',
    hint: 'Zero-knowledge — your master password cannot be recovered.',
  },
  unlock: {
    tab: 'Unlock',
    kicker: 'AUTHENTICATE',
    title: 'Unlock your vault',
    sub: 'Your master password decrypts everything locally. It never leaves this device.',
    button: 'Unlock Vault',
    hint: 'Encrypted locally · zero-knowledge.',
  },
  restore: {
    tab: 'Restore',
    kicker: 'RECOVER',
    title: 'Restore from sync',
    sub: 'Enter the account and server for your encrypted vault, then your master password to rebuild it.',
    button: 'Restore Vault',
    hint: 'Pulls your encrypted vault from the Qorv sync server.',
  },
};

export const TEXT = {
  verifying: 'Verifying…',
  decrypting: 'Decrypting…',
  unlocked: 'Vault Unlocked',
  replaceQuestion: 'This replaces the existing vault on this device. Continue?',
  resetQuestion: 'Erase the local vault on this device? This cannot be undone.',
} as const;

/**
 * Asked before a restore replaces the stored vault, once the server's vault is known: how many
 * items of the stored vault the server does not hold (null when it cannot be read).
 */
export function restoreQuestion(itemsLost: number | null): string {
  if (itemsLost === null) {
    return 'This replaces the vault stored on this device, which cannot be read, with the one on the sync server. Continue?';
  }
  if (itemsLost === 0) {
    return 'This replaces the vault stored on this device with the one on the sync server, which holds every item on this device. Continue?';
  }
  const items = itemsLost === 1 ? '1 item' : `${itemsLost} items`;
  return `This replaces the vault stored on this device with the one on the sync server. ${items} on this device that the server does not hold will be lost. Continue?`;
}

export const ERRORS = {
  noPassword: 'Enter your master password to continue.',
  noAccount: 'Enter your account email — it’s your Ferrolith identity.',
  tooShort: `Master password must be at least ${MIN_MASTER_PASSWORD_LENGTH} characters.`,
  mismatch: 'Passwords do not match.',
  restoreFields: 'Account and sync server are required.',
  createServer: 'Give the sync server this vault will use, or choose “This device only”.',
  wrongPassword: 'Incorrect master password. Vault remains sealed.',
  unknown: 'Something went wrong.',
} as const;

export interface AuthForm {
  account: string;
  server: string;
  password: string;
  confirm: string;
  /** Create only: the new vault stays on this device, with no sync server. */
  localOnly?: boolean;
}

export type Validation =
  | { kind: 'error'; message: string }
  | { kind: 'ask'; question: string } // passes, but the user must agree first
  | { kind: 'ok' };

/** The checks of a submit, in the order in which they report. */
export function validateAuth(mode: AuthMode, form: AuthForm, vaultStored: boolean): Validation {
  if (form.password === '') return { kind: 'error', message: ERRORS.noPassword };
  if (mode === 'create') {
    if (form.account.trim() === '') return { kind: 'error', message: ERRORS.noAccount };
    if (!isLongEnoughMasterPassword(form.password)) return { kind: 'error', message: ERRORS.tooShort };
    if (form.confirm !== form.password) return { kind: 'error', message: ERRORS.mismatch };
    if (!form.localOnly) {
      if (form.server.trim() === '') return { kind: 'error', message: ERRORS.createServer };
      const address = checkServerAddress(form.server);
      if (!address.ok) return { kind: 'error', message: address.message };
    }
    if (vaultStored) return { kind: 'ask', question: TEXT.replaceQuestion };
  }
  if (mode === 'restore' && (form.account.trim() === '' || form.server.trim() === '')) {
    return { kind: 'error', message: ERRORS.restoreFields };
  }
  if (mode === 'restore') {
    const address = checkServerAddress(form.server);
    if (!address.ok) return { kind: 'error', message: address.message };
  }
  return { kind: 'ok' };
}

/** The sentence shown for a failed create, unlock or restore. */
export function failureMessage(e: unknown): string {
  if (isWrongPassword(e)) return ERRORS.wrongPassword;
  const message = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
  return message.trim() !== '' ? message : ERRORS.unknown;
}

/** The tab an arrow, Home or End key moves to in a row of `count` tabs; null for other keys. */
export function tabKeyTarget(key: string, index: number, count: number): number | null {
  if (count <= 0) return null;
  switch (key) {
    case 'ArrowRight': return (index + 1) % count;
    case 'ArrowLeft': return (index - 1 + count) % count;
    case 'Home': return 0;
    case 'End': return count - 1;
    default: return null;
  }
}
