// The trash and earlier versions, through the session: what screens call, what is stored.
import { describe, expect, test } from 'vitest';
import { VaultSession, SETTINGS_KEY, VAULT_KEY, newKdfParams, unlockVault, type EncryptedVault } from './index';
import { FakeClock, FlakyStorage, ManualSync } from './testing/fakes';
import { historyOf, versionsChangedElsewhere, TRASH_KEEP_MS, type VaultItem } from '../items';

const cheapKdf = () => ({ ...newKdfParams(), t: 1, m: 64, p: 1 });

async function unlocked(clock = new FakeClock(), storage = new FlakyStorage()) {
  storage.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: '', autoLockMinutes: 0 }));
  const session = new VaultSession({ storage, clock, sync: new ManualSync(), kdfParams: cheapKdf });
  if (storage.getItem(VAULT_KEY)) await session.unlock('pw');
  else await session.create('me@example.org', 'pw');
  session.enterVault();
  return { session, clock, storage, items: () => session.getState().items };
}

const login = (name: string): VaultItem => ({ id: `id-${name}`, name, createdAt: 1, updatedAt: 1, type: 'login', uris: [], password: 'one' });

async function stored(storage: FlakyStorage) {
  const doc = JSON.parse(storage.getItem(VAULT_KEY)!) as EncryptedVault;
  return { doc, items: (await unlockVault(doc, 'pw')).unlocked.items };
}

// Nothing is due at the early unlock, so nothing may be purged. Only a spell of time can show that
// nothing happens: a purge started by mistake would have shown within it.
const settle = () => new Promise((r) => setTimeout(r, 20));

describe('the trash', () => {
  test('delete moves to the trash as a change; restore takes it back; both keep the versions', async () => {
    const t = await unlocked();
    await t.session.upsertItem(login('a'));
    t.clock.advance(10);
    await t.session.deleteItem('id-a');
    const [trashed] = t.items();
    expect(trashed.trashedAt).toBe(t.clock.now());
    expect(trashed.updatedAt).toBe(t.clock.now());
    // Still an item record, not a deletion.
    expect((await stored(t.storage)).doc.records.map((r) => r.deleted ?? false)).toEqual([false]);
    t.clock.advance(10);
    await t.session.restoreItem('id-a');
    const [back] = t.items();
    expect('trashedAt' in back).toBe(false);
    expect(historyOf(back).map((e) => e.trashedAt !== undefined)).toEqual([true, false]);
  });

  test('delete forever and empty trash leave deletion records; other items stay', async () => {
    const t = await unlocked();
    for (const n of ['a', 'b', 'c']) await t.session.upsertItem(login(n));
    await t.session.deleteItem('id-a');
    await t.session.deleteItem('id-b');
    await t.session.deleteForever('id-a');
    expect(t.items().map((i) => i.name)).toEqual(['c', 'b']);
    await t.session.emptyTrash();
    expect(t.items().map((i) => i.name)).toEqual(['c']);
    const { doc } = await stored(t.storage);
    expect(doc.records.map((r) => [r.id, r.deleted ?? false])).toEqual([['id-c', false], ['id-a', true], ['id-b', true]]);
  });

  test('thirty days after it was moved, the first unlock deletes it with a deletion of a time fixed by the item', async () => {
    const clock = new FakeClock();
    const t = await unlocked(clock);
    await t.session.upsertItem(login('a'));
    await t.session.upsertItem(login('b'));
    await t.session.deleteItem('id-a');
    const movedAt = clock.now();
    t.session.lock();
    clock.advance(TRASH_KEEP_MS - 1);
    const early = await unlocked(clock, t.storage);
    await settle();
    expect(early.items().map((i) => i.name)).toEqual(['b', 'a']);
    early.session.lock();
    clock.advance(5_000);
    const late = await unlocked(clock, t.storage);
    // The purge runs after the unlock, in its own time: wait for it rather than for a fixed spell.
    await expect.poll(() => late.items().map((i) => i.name)).toEqual(['b']);
    await expect
      .poll(async () => (await stored(t.storage)).doc.records.find((r) => r.id === 'id-a'))
      .toMatchObject({ deleted: true, updatedAt: movedAt + TRASH_KEEP_MS });
  });
});

describe('earlier versions', () => {
  test('each save keeps the one it replaces; restoring a version is a new change with its fields', async () => {
    const t = await unlocked();
    await t.session.upsertItem(login('a'));
    const first = t.items()[0].updatedAt;
    t.clock.advance(10);
    await t.session.upsertItem({ ...t.items()[0], password: 'two', notes: 'n' });
    t.clock.advance(10);
    await t.session.upsertItem({ ...t.items()[0], password: 'three' });
    expect(historyOf(t.items()[0]).map((e) => e.password)).toEqual(['two', 'one']);
    t.clock.advance(10);
    await t.session.restoreVersion('id-a', first);
    const [now] = t.items();
    expect(now).toMatchObject({ password: 'one', updatedAt: t.clock.now() });
    expect('notes' in now).toBe(false);
    expect(historyOf(now).map((e) => e.password)).toEqual(['three', 'two', 'one']);
    expect((await stored(t.storage)).items[0]).toEqual(now);
    // An unknown time changes nothing.
    await t.session.restoreVersion('id-a', 12345);
    expect(t.items()[0]).toBe(now);
  });

  test('a save from an editor opened before another change keeps that change, marked as replaced from elsewhere', async () => {
    const t = await unlocked();
    await t.session.upsertItem(login('a'));
    const opened = t.items()[0];
    t.clock.advance(10);
    await t.session.upsertItem({ ...opened, notes: 'from the first editor' });
    t.clock.advance(10);
    await t.session.upsertItem({ ...opened, username: 'from the second editor' });
    const [now] = t.items();
    expect(now.username).toBe('from the second editor');
    expect(historyOf(now).map((e) => e.notes ?? null)).toEqual(['from the first editor', null]);
    expect([...versionsChangedElsewhere(now)]).toEqual([historyOf(now)[0].updatedAt]);
  });
});

describe('export and import', () => {
  test('an export imported back into its vault adds nothing, even after later edits; into a new vault it brings versions and the trash', async () => {
    const t = await unlocked();
    for (let k = 0; k < 17; k++) await t.session.upsertItem(login(`n${k}`));
    await t.session.upsertItem({ ...t.items()[0], password: 'two' });
    await t.session.deleteItem('id-n3');
    const exported = JSON.parse(t.session.exportVault()) as { items: VaultItem[] };
    t.clock.advance(10);
    await t.session.upsertItem({ ...t.items()[0], password: 'three' });
    const before = JSON.stringify(t.items());

    expect(await t.session.importItems(exported.items)).toBe(0);
    expect(JSON.stringify(t.items())).toBe(before);

    const other = await unlocked(new FakeClock(t.clock.now() + 60_000), new FlakyStorage());
    expect(await other.session.importItems(exported.items)).toBe(17);
    const again = (name: string) => other.items().find((i) => i.name === name)!;
    expect(historyOf(again('n16')).map((e) => e.password)).toEqual(['one']);
    expect(typeof again('n3').trashedAt).toBe('number');
    // The same export a second time adds nothing there either.
    expect(await other.session.importItems(exported.items)).toBe(0);
  });
});
