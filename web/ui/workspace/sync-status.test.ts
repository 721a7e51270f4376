import { describe, expect, test } from 'vitest';
import { itemSyncLine, sidebarStatus, SYNC_ADDRESS_UNKNOWN } from './sync-status';

describe('sync status wording', () => {
  test.each([
    [true, true, '● sealed · synced', 'good'],
    [false, true, '● sealed · not synced yet', 'pending'],
    [true, false, '● sealed · local only', 'pending'],
    [false, false, '● sealed · local only', 'pending'],
  ] as const)('an item synced=%s with a server=%s reads %s', (synced, configured, text, tone) => {
    expect(itemSyncLine(synced, configured)).toEqual({ text, tone });
  });

  test('the sidebar says "synced" only when nothing is left over, after a cycle or an unlock', () => {
    expect(sidebarStatus('ok', 'Synced · 10:00:00', 0, true)).toMatchObject({ text: 'SEALED · SYNCED', tone: 'good' });
    expect(sidebarStatus('ok', 'Synced · 10:00:00', 2, true))
      .toMatchObject({ text: 'SEALED · NOT SYNCED YET', tone: 'pending', pending: '2 changes not on the server' });
    expect(sidebarStatus('idle', 'Synced · 10:00:00', 0, true)).toMatchObject({ text: 'SEALED · SYNCED', tone: 'good' });
    expect(sidebarStatus('idle', '', 1, true)).toMatchObject({ text: 'SEALED · NOT SYNCED YET', pending: '1 change not on the server' });
    expect(sidebarStatus('ok', '', 0, false)).toMatchObject({ text: 'SEALED · LOCAL ONLY', pending: null });
  });

  test('an unknown sync address is said to be unknown, never "local only", until one is set', () => {
    expect(sidebarStatus('idle', '', 3, false, true)).toEqual({ text: 'SYNC ADDRESS UNKNOWN', tone: 'bad', reason: SYNC_ADDRESS_UNKNOWN, pending: null });
    expect(sidebarStatus('ok', 'Synced · 10:00:00', 0, true, true)).toMatchObject({ text: 'SEALED · SYNCED' });
  });

  test('a failure shows its reason, shortened, with the whole text kept, and the count of what is not on the server', () => {
    const long = 'The server refused the vault because its records could not be read back.';
    const s = sidebarStatus('error', long, 1, true);
    expect(s.tone).toBe('bad');
    expect(s.reason).toBe(long);
    expect(s.text.endsWith('…')).toBe(true);
    expect(long.startsWith(s.text.slice(0, -1))).toBe(true);
    expect(s.pending).toBe('1 change not on the server');
    expect(sidebarStatus('error', '', 0, true)).toMatchObject({ text: 'Sync failed', reason: 'Sync failed', pending: null });
  });

  test.each([
    ['a message that leads with its gist shows the gist whole',
      'Sync server unreachable: nothing answered at localhost:8787. Check the sync server address and that the server is running.',
      'Sync server unreachable'],
    ['a gist too long for the bar is cut like any other text',
      'The sync server you set in the settings of this device: nothing answered.', 'The sync server you set in the se…'],
    ['a short message stays whole', 'Sync failed: 500', 'Sync failed: 500'],
  ])('%s', (_name, message, text) => {
    expect(sidebarStatus('error', message, 0, true)).toMatchObject({ text, reason: message });
  });
});
