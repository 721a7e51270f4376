// Rules of the settings dialog that do not need React: what "Save settings" stores, when the
// master password may be rotated, and the wording of counts and notices.
import { isLongEnoughMasterPassword, isSyncConfigured, MIN_MASTER_PASSWORD_LENGTH, type Settings } from '../../engine';
import { checkServerAddress } from '../../sync';

/** Lowest strength score at which the master password may be rotated. */
export const MIN_ROTATE_SCORE = 2;

/** "1 item", "0 items", "12 items". */
export function countWord(count: number, word = 'item'): string {
  return `${count} ${word}${count === 1 ? '' : 's'}`;
}

/**
 * Reads the auto-lock field's text as a number of minutes. An empty field means 0 (never lock);
 * negative and fractional values are kept as typed. Text that is no finite number reads as 0 too,
 * so the provider never gets NaN or Infinity as a delay.
 */
export function parseAutoLock(text: string): number {
  const trimmed = text.trim();
  if (trimmed === '') return 0;
  const minutes = Number(trimmed);
  return Number.isFinite(minutes) ? minutes : 0;
}

/** The settings object stored by "Save settings": exactly these two members. */
export function settingsFromFields(syncUrl: string, autoLockText: string): Settings {
  return { syncUrl: syncUrl.trim(), autoLockMinutes: parseAutoLock(autoLockText) };
}

/** Why the sync server field cannot be saved, or null when it can (an empty field turns sync off). */
export function syncAddressProblem(text: string): string | null {
  if (text.trim() === '') return null;
  const check = checkServerAddress(text);
  return check.ok ? null : check.message;
}

/** "Sync now" follows the saved URL, not the unsaved field, and waits for a running cycle. */
export function canSyncNow(saved: Settings, syncState: string): boolean {
  return isSyncConfigured(saved) && syncState !== 'syncing';
}

/** "Rotate password" is offered once the new password rates at least "Fair". */
export function canRotate(newPassword: string, score: number): boolean {
  return newPassword !== '' && score >= MIN_ROTATE_SCORE;
}

/** The message that stops a rotation, or null when the new password may be used. */
export function rotateProblem(newPassword: string, confirmation: string): string | null {
  if (!isLongEnoughMasterPassword(newPassword)) return `Use at least ${MIN_MASTER_PASSWORD_LENGTH} characters.`;
  if (confirmation !== newPassword) return 'Passwords do not match.';
  return null;
}

/** Colour variable of the sync message for a sync state. */
export function syncMessageColor(syncState: string): string {
  if (syncState === 'error') return 'var(--bad)';
  if (syncState === 'ok') return 'var(--good)';
  return 'var(--text-dim)';
}

/** Notice after an import: "Imported 12 items from LastPass". */
export function importedNotice(count: number, format: string): string {
  return `Imported ${countWord(count)} from ${format}`;
}

/** The share of the device's vault storage in use, in whole percent, never rounded up to full. */
export function storageShareLine(share: number): string {
  return `Vault storage on this device: ${percentText(share)} % used`;
}

function percentText(share: number): string {
  return share > 0 && share < 0.01 ? 'under 1' : String(Math.min(100, Math.floor(share * 100)));
}

/** Before an import that fits: the share in use now and after it. */
export function importShareLine(now: number, after: number): string {
  // Rounded up: the estimate must not promise more room than there is.
  const later = Math.min(100, Math.ceil(after * 100));
  return `Vault storage on this device: ${percentText(now)} % used now, about ${later} % after this import`;
}

/** Why an import is not offered: it would not fit, and how much of it would. */
export function importRefusal(count: number, room: number, share: number): string {
  const keep = room === 0 ? 'cannot keep any of them' : `can keep about ${room.toLocaleString('en-US')} of them`;
  return `These ${countWord(count)} do not fit: vault storage on this device is ${percentText(share)} % used and ${keep}. `
    + 'Split the file, or delete items you no longer need, and choose it again.';
}

export const WRONG_CURRENT_PASSWORD = 'That is not the current master password. Nothing was changed.';

/** The notice shown once per unlock when the vault nears the store's limit. */
export const STORAGE_WARNING_NOTICE = 'Vault storage on this device is over 80 % full: saves will fail when it is full.';
