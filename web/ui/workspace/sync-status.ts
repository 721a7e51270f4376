// What the workspace says about sync: never more than the server holds. Pure, so the rules are
// tested without a screen.
import type { SyncState } from '../../engine';

export type StatusTone = 'good' | 'syncing' | 'bad' | 'pending';

/** The item detail's status line. */
export function itemSyncLine(synced: boolean, syncConfigured: boolean): { text: string; tone: StatusTone } {
  if (!syncConfigured) return { text: '● sealed · local only', tone: 'pending' };
  return synced ? { text: '● sealed · synced', tone: 'good' } : { text: '● sealed · not synced yet', tone: 'pending' };
}

// Room in the sidebar's status line for a failure's reason; the whole text is on hover and click.
const SHORT_REASON = 34;

export function shortReason(message: string): string {
  const text = message.trim() || 'Sync failed';
  if (text.length <= SHORT_REASON) return text;
  // A message that leads with its gist ("Sync server unreachable: …") shows the gist whole.
  const lead = /^([^:.]+):\s/.exec(text)?.[1];
  if (lead !== undefined && lead.length <= SHORT_REASON) return lead;
  return `${text.slice(0, SHORT_REASON - 1).trimEnd()}…`;
}

export interface SidebarStatus {
  text: string;
  tone: StatusTone;
  /** The failure's whole text, when there is one. */
  reason: string | null;
  /** "3 changes not on the server", or null when there are none (or no server). */
  pending: string | null;
}

export const SYNC_ADDRESS_UNKNOWN =
  "This device's settings could not be read, so the address of its sync server is unknown. Nothing syncs until you set it in Settings.";

export function sidebarStatus(
  syncState: SyncState, syncMessage: string, unsyncedChanges: number, syncConfigured: boolean, addressUnknown = false,
): SidebarStatus {
  if (addressUnknown && !syncConfigured) {
    return { text: 'SYNC ADDRESS UNKNOWN', tone: 'bad', reason: SYNC_ADDRESS_UNKNOWN, pending: null };
  }
  if (!syncConfigured) return { text: 'SEALED · LOCAL ONLY', tone: 'pending', reason: null, pending: null };
  const pending = unsyncedChanges > 0
    ? `${unsyncedChanges} ${unsyncedChanges === 1 ? 'change' : 'changes'} not on the server`
    : null;
  if (syncState === 'syncing') return { text: 'SYNCING…', tone: 'syncing', reason: null, pending };
  if (syncState === 'error') {
    const reason = syncMessage.trim() || 'Sync failed';
    return { text: shortReason(reason), tone: 'bad', reason, pending };
  }
  // Idle with nothing left over: the vault was just unlocked, and the server held all of it
  // after the last cycle (a vault no server holds yet counts as a change itself).
  if (unsyncedChanges > 0) return { text: 'SEALED · NOT SYNCED YET', tone: 'pending', reason: null, pending };
  return { text: 'SEALED · SYNCED', tone: 'good', reason: null, pending: null };
}
