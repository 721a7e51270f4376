import { describe, expect, test } from 'vitest';
import { VaultSession, SETTINGS_KEY, newKdfParams, MemoryStorage, type VaultState } from './index';
import { FakeClock, ManualSync } from './testing/fakes';
import type { VaultItem } from '../items';

const cheapKdf = () => ({ ...newKdfParams(), t: 1, m: 64, p: 1 });

/** UTF-16 bytes of everything in the store, counted here independently of the engine. */
function used(storage: MemoryStorage): number {
  let chars = 0;
  for (const [k, v] of storage.values) chars += k.length + v.length;
  return 2 * chars;
}

const note = (i: number): VaultItem => ({
  id: `id-${i}`, type: 'secureNote', name: `note ${i}`, createdAt: 1, updatedAt: 1, content: 'x'.repeat(400),
});

async function sessionWithQuota(quota: number) {
  const storage = new MemoryStorage();
  storage.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: '', autoLockMinutes: 0 }));
  storage.setItem('another-app-key', 'y'.repeat(100));
  const session = new VaultSession({ storage, clock: new FakeClock(), sync: new ManualSync(), kdfParams: cheapKdf, storeQuota: quota });
  await session.create('me@example.org', 'pw');
  return { storage, session, state: (): VaultState => session.getState() };
}

describe('share of the store in use', () => {
  test('is every stored key and value in UTF-16 bytes over the quota, after each save', async () => {
    const t = await sessionWithQuota(200_000);
    expect(t.state().storageShare).toBeCloseTo(used(t.storage) / 200_000, 10);
    await t.session.importItems([note(1), note(2), note(3)]);
    expect(t.state().storageShare).toBeCloseTo(used(t.storage) / 200_000, 10);
    await t.session.deleteForever('id-2');
    expect(t.state().storageShare).toBeCloseTo(used(t.storage) / 200_000, 10);
    expect(t.state().storageWarning).toBe(false);
  });

  test('warns once per unlock when a save passes 80 %, and again after the next unlock', async () => {
    const empty = await sessionWithQuota(1);
    const base = used(empty.storage);
    // Room for the empty vault and about ten notes before the warning level.
    const quota = Math.round((base + 10 * 1300) / 0.8);
    const t = await sessionWithQuota(quota);
    const seen: boolean[] = [];
    t.session.subscribe(() => seen.push(t.state().storageWarning));
    await t.session.importItems([note(1), note(2)]);
    expect(t.state().storageWarning).toBe(false);
    await t.session.importItems(Array.from({ length: 12 }, (_, i) => note(10 + i)));
    expect(t.state().storageShare).toBeGreaterThanOrEqual(0.8);
    expect(t.state().storageWarning).toBe(true);
    await t.session.upsertItem({ ...note(1), name: 'edited' });
    expect(t.state().storageWarning).toBe(true);
    // One change from false to true: one notice.
    expect(seen.filter((w, i) => w && !seen[i - 1]).length).toBe(1);
    t.session.lock();
    expect(t.state().storageWarning).toBe(false);
    await t.session.unlock('pw');
    expect(t.state().storageWarning).toBe(true);
  });
});

describe('whether an import fits, told before it runs', () => {
  const mixed = (i: number): VaultItem => (i % 2 === 0
    ? note(i)
    : { id: `id-${i}`, type: 'login', name: `Bücher ${i} 🔑`, createdAt: 1, updatedAt: 1, username: 'ada', password: 'p'.repeat(i % 40), uris: [{ uri: 'xn--bcher-kva.example', match: 'domain' }] });

  test('the estimate is within 2 % of what the stored document really grows by', async () => {
    const t = await sessionWithQuota(5_000_000);
    const items = Array.from({ length: 60 }, (_, i) => mixed(i));
    const before = used(t.storage);
    const fit = t.session.importFit(items);
    await t.session.importItems(items);
    const grown = used(t.storage) - before;
    expect(Math.abs(fit.shareAfter * 5_000_000 - before - grown) / grown).toBeLessThan(0.02);
    expect(fit).toMatchObject({ fits: true, room: 60 });
  });

  test('when the import would not fit, it says how many items still do, and those do fit', async () => {
    const t = await sessionWithQuota(60_000);
    const items = Array.from({ length: 200 }, (_, i) => mixed(i));
    const fit = t.session.importFit(items);
    expect(fit.fits).toBe(false);
    expect(fit.shareAfter).toBeGreaterThan(1);
    expect(fit.room).toBeGreaterThan(0);
    expect(fit.room).toBeLessThan(200);
    await t.session.importItems(items.slice(0, fit.room));
    expect(used(t.storage)).toBeLessThanOrEqual(60_000 * 0.9);
    // One more item than that would pass the part of the store an import may plan to fill.
    expect(t.session.importFit(items.slice(fit.room, fit.room + 1)).fits).toBe(false);
  });
});
