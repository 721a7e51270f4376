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
