import { describe, expect, it } from 'vitest';
import type { VaultItem } from '../../items';
import { captureText, countItems, itemCountText, searchText, visibleList } from './visible-list';

let seq = 0;
function item(type: string, name: string, updatedAt: number, extra: Partial<VaultItem> = {}): VaultItem {
  seq++;
  return { id: `id-${seq}`, name, createdAt: 0, updatedAt, type, ...extra };
}

describe('visibleList', () => {
  const mail = item('login', 'Mail', 100, { username: 'ann@example.com', tags: ['work'] });
  const bank = item('login', 'Bank', 300, { username: '' });
  const oldFav = item('server', 'Old box', 5, { host: 'db.internal', favorite: true });
  const note = item('secureNote', 'Recipes', 200, { notes: 'Grandma\'s BREAD' });
  const card = item('card', 'Visa', 300, { brand: 'Visa' });
  const items = [mail, bank, oldFav, note, card];
  const names = (list: VaultItem[]) => list.map((i) => i.name);

  it('puts favourites first, then the newest, keeping the held order on ties', () => {
    expect(names(visibleList(items, 'all', ''))).toEqual(['Old box', 'Bank', 'Visa', 'Recipes', 'Mail']);
    // An explicit false flag and an absent flag sort together.
    const unflagged = item('login', 'Unflagged', 300, { favorite: false });
    expect(names(visibleList([unflagged, ...items], 'all', '')).slice(0, 4))
      .toEqual(['Old box', 'Unflagged', 'Bank', 'Visa']);
  });

  it('keeps the section', () => {
    expect(names(visibleList(items, 'favorites', ''))).toEqual(['Old box']);
    expect(names(visibleList(items, 'login', ''))).toEqual(['Bank', 'Mail']);
    expect(visibleList(items, 'wifi', '')).toEqual([]);
  });

  it.each([
    ['LOGIN', ['Bank']], // the subtitle of a login without user name is its label
    ['mail ann@', ['Mail']], // across the end of the name and the start of the subtitle
    ['bread', ['Recipes']], // notes, case-insensitively
    ['work', ['Mail']], // tags
    ['   ', ['Old box', 'Bank', 'Visa', 'Recipes', 'Mail']], // blanks only: the whole section
    ['  db.INTERNAL ', ['Old box']],
    ['nothing-like-this', []],
  ])('search %j', (query, expected) => {
    expect(names(visibleList(items, 'all', query))).toEqual(expected);
  });

  it('sees an edited item through a new object, never a stale search text', () => {
    expect(visibleList(items, 'all', 'renamed')).toEqual([]);
    const renamed = { ...mail, name: 'Renamed' };
    expect(names(visibleList([renamed], 'all', 'renamed'))).toEqual(['Renamed']);
  });

  it('builds the search text in a fixed order', () => {
    expect(searchText(mail)).toBe('mail ann@example.com  work');
    expect(searchText(item('secureNote', '', 0))).toBe(' secure note ');
  });
});

describe('the trash', () => {
  it('holds only trashed items, which every other section, its count and the search leave out', () => {
    const kept = item('login', 'Mail', 1, { favorite: true });
    const gone = item('login', 'Mail old', 2, { favorite: true, trashedAt: 2 });
    const items = [kept, gone];
    for (const section of ['all', 'favorites', 'login']) expect(visibleList(items, section, 'mail')).toEqual([kept]);
    expect(visibleList(items, 'trash', '')).toEqual([gone]);
    expect(visibleList(items, 'trash', 'old')).toEqual([gone]);
    expect(countItems(items)).toMatchObject({ all: 1, favorites: 1, trash: 1, byType: { login: 1 } });
  });
});

describe('counts and texts', () => {
  it('counts favourites and every type, zero for empty types', () => {
    const c = countItems([
      item('login', 'a', 1, { favorite: true }), item('login', 'b', 1), item('wifi', 'c', 1),
    ]);
    expect(c.all).toBe(3);
    expect(c.favorites).toBe(1);
    expect(c.byType.login).toBe(2);
    expect(c.byType.wifi).toBe(1);
    expect(c.byType.card).toBe(0);
    expect(Object.keys(c.byType)).toHaveLength(9);
  });

  it('uses the singular for one', () => {
    expect(itemCountText(0)).toBe('0 items');
    expect(itemCountText(1)).toBe('1 item');
    expect(captureText(null, 1)).toBe('vault open — 1 secret in-memory');
    expect(captureText(null, 0)).toBe('vault open — 0 secrets in-memory');
    expect(captureText(item('login', '', 0), 4)).toBe('decrypted ""');
  });
});
