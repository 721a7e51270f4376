// Rules read off the settings that more than one part of the interface needs.
import type { Settings } from './types';

/** Minutes of inactivity before the vault locks, when the settings name none. */
export const DEFAULT_AUTO_LOCK_MINUTES = 15;

/** The sync server's address as the session uses it: trimmed of blanks; empty when none. */
export function trimmedSyncUrl(settings: Settings): string {
  return typeof settings.syncUrl === 'string' ? settings.syncUrl.trim() : '';
}

/** Sync runs only with a server address that is more than blanks. */
export function isSyncConfigured(settings: Settings): boolean {
  return trimmedSyncUrl(settings) !== '';
}
