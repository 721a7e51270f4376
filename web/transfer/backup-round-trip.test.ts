// A backup file of ours, read back the way the settings dialog reads a chosen file: into the vault
// it came from it adds nothing; into another vault it brings earlier versions, custom fields and
// the trash with the items.
import { describe, expect, it } from 'vitest';
import { MemoryStorage, SETTINGS_KEY, VaultSession, newKdfParams, type SyncFunctions } from '../engine';
import { earlierPasswords, historyOf } from '../items';
import { parseImportFile } from './index';

// No sync address is set, so no cycle is ever asked for.
const noSync: SyncFunctions = {
  cycle: () => Promise.reject(new Error('no sync in this test')),
  restore: () => Promise.reject(new Error('no sync in this test')),
};

async function vault(account: string) {
  const storage = new MemoryStorage();
  storage.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: '', autoLockMinutes: 0 }));
  const session = new VaultSession({
    storage, sync: noSync, activity: null, kdfParams: () => ({ ...newKdfParams(), t: 1, m: 64, p: 1 }),
  });
  await session.create(account, 'pw');
  session.enterVault();
  return session;
}

describe('a backup file read back', () => {
  it('adds nothing to its own vault of 17 items, and brings versions, custom fields and the trash to another', async () => {
    const origin = await vault('origin@example.org');
    for (let k = 0; k < 17; k++) {
      await origin.upsertItem({
        ...origin.blankItem('login'), name: `site ${k}`, password: `pw-${k}`,
        customFields: [{ name: 'Recovery PIN', value: `${1000 + k}`, hidden: true }],
      });
    }
    const named = (s: VaultSession, name: string) => s.getState().items.find((i) => i.name === name)!;
    await origin.upsertItem({ ...named(origin, 'site 4'), password: 'pw-4b' });
    await origin.upsertItem({ ...named(origin, 'site 4'), password: 'pw-4c' });
    await origin.deleteItem(named(origin, 'site 9').id);

    const file = parseImportFile(origin.exportVault());
    expect([file.format, file.count]).toEqual(['Ferrolith (JSON)', 17]);
    const before = JSON.stringify(origin.getState().items);
    expect(await origin.importItems(file.items)).toBe(0);
    expect(JSON.stringify(origin.getState().items)).toBe(before);

    const other = await vault('other@example.org');
    expect(await other.importItems(file.items)).toBe(17);
    expect(earlierPasswords(named(other, 'site 4')).map((p) => p.password)).toEqual(['pw-4b', 'pw-4']);
    expect(historyOf(named(other, 'site 4'))).toHaveLength(2);
    expect(named(other, 'site 11').customFields).toEqual([{ name: 'Recovery PIN', value: '1011', hidden: true }]);
    expect(typeof named(other, 'site 9').trashedAt).toBe('number');
    // Read back a second time, the file adds nothing there either.
    expect(await other.importItems(parseImportFile(origin.exportVault()).items)).toBe(0);
  });
});
