import { describe, expect, test, vi } from 'vitest';
import { VaultSession, SETTINGS_KEY, DRAFT_KEY, newKdfParams, type Draft } from './index';
import { FakeClock, FakeWindow, FlakyStorage, ManualSync } from './testing/fakes';
import { openDraft, sealDraft } from './drafts';

const cheapKdf = () => ({ ...newKdfParams(), t: 1, m: 64, p: 1 });
const SECRET = 'sk_live_do-not-store-me-in-the-clear';

async function unlockedSession(autoLockMinutes = 15) {
  const storage = new FlakyStorage();
  storage.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: '', autoLockMinutes }));
  const clock = new FakeClock();
  const session = new VaultSession({ storage, clock, activity: new FakeWindow(), sync: new ManualSync(), kdfParams: cheapKdf });
  await session.create('me@example.org', 'pw');
  session.enterVault();
  return { storage, clock, session, state: () => session.getState() };
}

function editing(session: VaultSession): Draft {
  const base = session.blankItem('apiKey');
  const draft: Draft = { base, working: { ...base, name: 'Stripe', key: SECRET, tags: ['pay'] }, isNew: true };
  session.holdDraft(() => draft);
  return draft;
}

/** Unlocks once every write the lock queued has landed. */
async function unlockAgain(session: VaultSession): Promise<void> {
  await session.unlock('pw');
  session.enterVault();
}

describe('an editor holding changes when the vault locks', () => {
  test.each([
    ['a lock by hand', (t: Awaited<ReturnType<typeof unlockedSession>>) => t.session.lock()],
    ['the auto-lock', (t: Awaited<ReturnType<typeof unlockedSession>>) => t.clock.advance(60_000)],
  ])('%s seals it, keeps nothing of it in the clear, and the next unlock offers it back whole', async (_, lock) => {
    const t = await unlockedSession(1);
    const draft = editing(t.session);
    lock(t);
    expect(t.state().status).toBe('locked');
    await unlockAgain(t.session);
    const stored = t.storage.getItem(DRAFT_KEY);
    expect(stored).not.toBeNull();
    expect(stored).not.toContain(SECRET);
    expect(stored).not.toContain('Stripe');
    expect(t.state().draftOffer).toEqual({ name: 'Stripe', type: 'apiKey', isNew: true });
    expect(t.session.takeDraft()).toEqual(draft);
    // Taken by the editor: out of the store and no longer offered.
    expect(t.storage.getItem(DRAFT_KEY)).toBeNull();
    expect(t.state().draftOffer).toBeNull();
  });

  test('no editor, or an editor without changes, keeps nothing', async () => {
    const t = await unlockedSession();
    t.session.lock();
    await unlockAgain(t.session);
    t.session.holdDraft(() => null);
    t.session.lock();
    await unlockAgain(t.session);
    expect(t.storage.getItem(DRAFT_KEY)).toBeNull();
    expect(t.state().draftOffer).toBeNull();
  });

  test('discarding removes it; a lock without an editor afterwards leaves no draft behind', async () => {
    const t = await unlockedSession();
    editing(t.session);
    t.session.lock();
    await unlockAgain(t.session);
    t.session.discardDraft();
    expect(t.state().draftOffer).toBeNull();
    expect(t.storage.getItem(DRAFT_KEY)).toBeNull();
    t.session.lock();
    await unlockAgain(t.session);
    expect(t.state().draftOffer).toBeNull();
  });

  test('an offer left unanswered is offered again after the next lock and unlock', async () => {
    const t = await unlockedSession();
    editing(t.session);
    t.session.lock();
    await unlockAgain(t.session);
    t.session.lock();
    await unlockAgain(t.session);
    expect(t.state().draftOffer?.name).toBe('Stripe');
  });

  test('erasing the vault, or creating another, removes the draft', async () => {
    const t = await unlockedSession();
    editing(t.session);
    t.session.lock();
    await vi.waitFor(() => expect(t.storage.getItem(DRAFT_KEY)).not.toBeNull());
    await t.session.reset();
    expect(t.storage.getItem(DRAFT_KEY)).toBeNull();

    const u = await unlockedSession();
    editing(u.session);
    u.session.lock();
    await vi.waitFor(() => expect(u.storage.getItem(DRAFT_KEY)).not.toBeNull());
    await u.session.create('other@example.org', 'pw2');
    expect(u.storage.getItem(DRAFT_KEY)).toBeNull();
  });

  test('a stored draft that does not open under this vault key is removed and not offered', async () => {
    const t = await unlockedSession();
    editing(t.session);
    t.session.lock();
    await vi.waitFor(() => expect(t.storage.getItem(DRAFT_KEY)).not.toBeNull());
    const sealed = JSON.parse(t.storage.getItem(DRAFT_KEY)!) as { ct: string };
    const flipped = sealed.ct.startsWith('A') ? `B${sealed.ct.slice(1)}` : `A${sealed.ct.slice(1)}`;
    for (const stored of [JSON.stringify({ ...sealed, ct: flipped }), 'not json', '{"iv":1}', 'x'.repeat(5_000_000)]) {
      t.storage.setItem(DRAFT_KEY, stored);
      await unlockAgain(t.session);
      expect(t.state().draftOffer).toBeNull();
      expect(t.storage.getItem(DRAFT_KEY)).toBeNull();
      t.session.lock();
    }
  });
});

describe('the sealed draft itself', () => {
  const key = new Uint8Array(32).fill(7);
  const base = { id: 'a', type: 'login', name: '', createdAt: 1, updatedAt: 1 };

  test('opens only under the key it was sealed with, and only as a draft of one item', async () => {
    const text = await sealDraft(key, { base, working: { ...base, name: 'x' }, isNew: false });
    expect(await openDraft(key, text)).toEqual({ base, working: { ...base, name: 'x' }, isNew: false });
    expect(await openDraft(new Uint8Array(32).fill(8), text)).toBeNull();
    for (const bad of [
      { base, working: { ...base, id: 'b' }, isNew: false }, // another item's working copy
      { base, working: { ...base, type: 'card' }, isNew: false },
      { base, working: base, isNew: 'yes' },
      { base: null, working: base, isNew: true },
    ]) {
      expect(await openDraft(key, await sealDraft(key, bad as unknown as Draft))).toBeNull();
    }
  });
});
