import { describe, expect, it } from 'vitest';
import { savedVersion, uniteItems, type VaultItem } from '../../items';
import { shownVersions, versionDiff } from './history-view';

const login = (extra: Partial<VaultItem> = {}): VaultItem => ({
  id: 'a', name: 'Mail', createdAt: 1, updatedAt: 10, type: 'login', username: 'ann', password: 'one', uris: [], ...extra,
});

describe('what an earlier version differs in', () => {
  it('names the type fields in their order by label, secrets marked, empty and absent alike, bookkeeping left out', () => {
    const now = login({ updatedAt: 30, password: 'two', notes: 'n', basedOn: 20, trashedAt: 30 });
    const then = login({ updatedAt: 20, username: 'bob', totp: '', tags: ['x'] });
    expect(versionDiff(now, then).map((f) => [f.label, f.value, f.secret])).toEqual([
      ['Username / Email', 'bob', false],
      ['Password', 'one', true],
      ['Tags', 'x', false],
      ['Notes', '', false],
    ]);
  });

  it('names each custom field that differs by its name, hidden as that version held it, its value in full', () => {
    const pin = { name: 'Recovery PIN', value: '8812', hidden: true };
    const then = login({ updatedAt: 20, customFields: [pin, { name: 'Branch', value: 'Main St' }, { name: 'Floor', value: '3' }] });
    const now = login({ updatedAt: 30, customFields: [{ ...pin, value: '9900' }, { name: 'Floor', value: '3' }, { name: 'Desk', value: '7' }] });
    expect(versionDiff(now, then).map((f) => [f.label, f.value, f.secret])).toEqual([
      ['Recovery PIN', '8812', true],
      ['Branch', 'Main St', false],
      ['Desk', '', false],
    ]);
    // Moved only: one line naming the earlier order.
    const moved = login({ updatedAt: 30, customFields: [{ name: 'Floor', value: '3' }, pin] });
    expect(versionDiff(moved, login({ updatedAt: 20, customFields: [pin, { name: 'Floor', value: '3' }] })).map((f) => [f.label, f.value])).toEqual([
      ['Custom fields', 'Recovery PIN, Floor'],
    ]);
  });

  it('offers versions replaced from elsewhere first, then the newest, and none that equals the current one', () => {
    const base = savedVersion(login({ updatedAt: 5 }), login(), 10);
    const mine = savedVersion(base, { ...base, password: 'mine' }, 20);
    const theirs = savedVersion(base, { ...base, notes: 'theirs' }, 30);
    // Moving to the trash and back changes no field: nothing to offer for those.
    const trashed = savedVersion(theirs, { ...theirs, trashedAt: 40 }, 40);
    const { trashedAt: _t, ...back } = trashed;
    const item = uniteItems(mine, savedVersion(trashed, back as VaultItem, 50));
    expect(shownVersions(item).map((v) => [v.updatedAt, v.changedElsewhere, v.fields.map((f) => f.key)])).toEqual([
      [20, true, ['password', 'notes']],
      [10, false, ['notes']],
      [5, false, ['notes']],
    ]);
  });
});
