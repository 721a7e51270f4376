import { describe, expect, test } from 'vitest';
import {
  HISTORY_VERSIONS, PASSWORD_VERSIONS, asItemWithId, passwordSetAt, PASSWORD_WINDOW_MS, earlierPasswords, historyOf, isPurgeDue, purgeTime,
  savedVersion, uniteItems, versionsChangedElsewhere, TRASH_KEEP_MS,
} from './index';
import type { VaultItem } from './types';

const login = (updatedAt: number, extra: Record<string, unknown> = {}): VaultItem => ({
  id: 'a', name: 'Mail', createdAt: 1, updatedAt, type: 'login', username: 'ann', password: `pw${updatedAt}`, ...extra,
});

// A small seeded generator, so a failing case can be run again.
function random(seed: number) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

describe('saving keeps the replaced version', () => {
  test('newest first, without their own history, with the version each change was made from, history last', () => {
    const v1 = login(100);
    const v2 = savedVersion(v1, { ...v1, password: 'second' }, 200);
    const v3 = savedVersion(v2, { ...v2, notes: 'n' }, 300);
    expect(v3.updatedAt).toBe(300);
    expect(v3.basedOn).toBe(200);
    expect(historyOf(v3).map((e) => [e.updatedAt, e.password, 'history' in e])).toEqual([
      [200, 'second', false],
      [100, 'pw100', false],
    ]);
    expect(Object.keys(v3).slice(-2)).toEqual(['basedOn', 'history']);
    // Stored as what differs from the current version, members sorted: an earlier password costs its own bytes.
    expect(v3.history).toEqual([
      { updatedAt: 200, fields: { basedOn: 100 }, removed: ['notes'] },
      { updatedAt: 100, fields: { password: 'pw100' }, removed: ['basedOn', 'notes'] },
    ]);
    const trashed = savedVersion(v3, { ...v3, trashedAt: 400 }, 400);
    expect(Object.keys(trashed).slice(-3)).toEqual(['basedOn', 'trashedAt', 'history']);
  });

  test('a new item has no history and no basedOn', () => {
    const made = savedVersion(undefined, login(100), 150);
    expect(made).toEqual({ ...login(100), updatedAt: 150 });
  });

  test('a copy under a new id takes its versions along, before its current one, and no later than the moment given', () => {
    const v2 = savedVersion(login(100), { ...login(100), password: 'x' }, 900);
    const copy = asItemWithId(v2, 'b', 500);
    expect([copy.id, copy.updatedAt]).toEqual(['b', 500]);
    expect(historyOf(copy).map((e) => [e.id, e.updatedAt])).toEqual([['b', 100]]);
    const late = asItemWithId(savedVersion(login(800), login(800), 900), 'c', 500);
    expect(historyOf(late).map((e) => e.updatedAt)).toEqual([499]);
  });

  test('entries that are not versions are left out, never a failure', () => {
    const odd = { ...login(500), history: [null, 3, 'x', [], { updatedAt: 'soon' }, login(400)] } as VaultItem;
    expect(historyOf(odd).map((e) => e.updatedAt)).toEqual([400]);
    expect(historyOf(uniteItems(odd, login(450))).map((e) => e.updatedAt)).toEqual([450, 400]);
    expect(historyOf({ ...login(1), history: { 0: login(0) } } as VaultItem)).toEqual([]);
  });
});

describe('uniting two versions of one item', () => {
  test('the later is current and the other joins its history; equal times go to the greater content everywhere', () => {
    const base = login(100);
    const mine = savedVersion(base, { ...base, password: 'changed' }, 200);
    const theirs = savedVersion(base, { ...base, notes: 'added' }, 210);
    const united = uniteItems(mine, theirs);
    expect(united).toEqual(uniteItems(theirs, mine));
    expect(united.notes).toBe('added');
    expect(historyOf(united).map((e) => e.updatedAt)).toEqual([200, 100]);

    const tieA = savedVersion(base, { ...base, password: 'a' }, 300);
    const tieB = savedVersion(base, { ...base, password: 'b' }, 300);
    expect(JSON.stringify(uniteItems(tieA, tieB))).toBe(JSON.stringify(uniteItems(tieB, tieA)));
    expect(historyOf(uniteItems(tieA, tieB))).toHaveLength(2);
  });

  test('a version met again adds nothing', () => {
    const v1 = login(100);
    const v2 = savedVersion(v1, { ...v1, password: 'x' }, 200);
    expect(uniteItems(v2, v1)).toEqual(v2);
    expect(uniteItems(v2, v2)).toEqual(v2);
  });

  test('the version that lost to a change from elsewhere is marked; the one both changes came from is not', () => {
    const base = savedVersion(login(50), login(100), 100);
    const mine = savedVersion(base, { ...base, password: 'changed' }, 200);
    const theirs = savedVersion(base, { ...base, notes: 'added' }, 210);
    expect([...versionsChangedElsewhere(uniteItems(mine, theirs))]).toEqual([200]);
    expect([...versionsChangedElsewhere(mine)]).toEqual([]);
  });

  test('any versions, shared out among devices and merged in any order, give the same item byte for byte and the one cut of them all', () => {
    for (let seed = 1; seed <= 40; seed++) {
      const rnd = random(seed);
      const count = 5 + Math.floor(rnd() * 45);
      const versions: VaultItem[] = [];
      for (let i = 0; i < count; i++) {
        // Few distinct times, so equal times are common; some versions without a password, some large.
        const t = 1_000 + Math.floor(rnd() * 30) * (rnd() < 0.3 ? PASSWORD_WINDOW_MS / 10 : 1_000);
        const extra: Record<string, unknown> = { password: rnd() < 0.3 ? '' : `p${i}` };
        if (rnd() < 0.15) extra.notes = 'x'.repeat(5_000);
        versions.push(login(t, extra));
      }
      const devices = [0, 1, 2].map(() => versions.filter(() => rnd() < 0.5));
      const fold = (list: VaultItem[]) => list.reduce((acc, v) => uniteItems(acc, v));
      const held = devices.filter((d) => d.length > 0).map(fold);
      if (held.length === 0) continue;
      const orders = [held, [...held].reverse(), [...held.slice(1), held[0]]];
      const results = orders.map((o) => JSON.stringify(fold(o)));
      expect(new Set(results).size, `seed ${seed}`).toBe(1);
      const everything = fold(versions.filter((v) => devices.some((d) => d.includes(v))));
      expect(results[0], `seed ${seed}`).toBe(JSON.stringify(everything));
    }
  });
});

describe('the history limit', () => {
  test('keeps the ten newest whole, then up to twenty small versions with a password from the year before', () => {
    const day = 24 * 60 * 60 * 1000;
    let item = login(0);
    for (let i = 1; i <= 60; i++) {
      // Versions 1 to 40 have a password; 41 to 60 only change the notes and have none.
      const fields = i <= 40 ? { ...item, password: `p${i}` } : { ...item, password: '', notes: `n${i}` };
      item = savedVersion(item, fields, i * day);
    }
    const times = historyOf(item).map((e) => e.updatedAt / day);
    const newest = Array.from({ length: HISTORY_VERSIONS }, (_, k) => 59 - k);
    const withPassword = Array.from({ length: PASSWORD_VERSIONS }, (_, k) => 40 - k);
    expect(times).toEqual([...newest, ...withPassword]);

    // Older than a year before the current version, or too large: only the ten newest stay.
    const old = savedVersion(item, { ...item, password: 'now' }, 60 * day + PASSWORD_WINDOW_MS + 1);
    expect(historyOf(old)).toHaveLength(HISTORY_VERSIONS);
    let big = login(0, { notes: 'x'.repeat(5_000) });
    for (let i = 1; i <= 15; i++) big = savedVersion(big, { ...big, password: `p${i}` }, i);
    expect(historyOf(big)).toHaveLength(HISTORY_VERSIONS);
  });

  test('earlier passwords are listed once each, newest first, without the current one', () => {
    let item = login(1, { password: 'one' });
    for (const [t, pw] of [[2, 'two'], [3, 'two'], [4, 'one'], [5, ''], [6, 'three']] as const) {
      item = savedVersion(item, { ...item, password: pw }, t);
    }
    expect(earlierPasswords(item)).toEqual([
      { password: 'one', updatedAt: 4 },
      { password: 'two', updatedAt: 3 },
    ]);
    // The current password was set at 6; saves that keep it do not move that.
    expect(passwordSetAt(savedVersion(item, { ...item, notes: 'n' }, 7))).toBe(6);
  });
});

describe('the trash', () => {
  test.each([
    ['not trashed', login(10), null, false],
    ['thirty days after it was moved', login(10, { trashedAt: 10 }), 10 + TRASH_KEEP_MS, true],
    ['changed in the trash after that', login(20 + TRASH_KEEP_MS, { trashedAt: 10 }), 21 + TRASH_KEEP_MS, true],
  ])('%s', (_name, item, due, dueAtThirtyDays) => {
    expect(purgeTime(item)).toBe(due);
    expect(isPurgeDue(item, 10 + TRASH_KEEP_MS)).toBe(dueAtThirtyDays);
    expect(isPurgeDue(item, 9 + TRASH_KEEP_MS)).toBe(false);
  });
});
