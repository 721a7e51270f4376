import { describe, expect, it } from 'vitest';
import { MemoryStorage, VaultStore } from './store';
import { SEEN_VERSION_KEY, SyncMemory } from './sync-memory';

describe('the remembered server version', () => {
  it('is kept per sync address and account, only rises, and starts afresh on another address or account', async () => {
    const storage = new MemoryStorage();
    const memory = new SyncMemory(new VaultStore(storage));
    await memory.rememberVersion('https://a.example', 'me', 7);
    await memory.rememberVersion('https://a.example', 'me', 5); // an older answer never lowers it
    expect(memory.seenVersion('https://a.example', 'me')).toBe(7);
    expect(memory.seenVersion('https://b.example', 'me')).toBeNull();
    expect(memory.seenVersion('https://a.example', 'you')).toBeNull();
    // a cycle against another address replaces the memory: coming back starts afresh too
    await memory.rememberVersion('https://b.example', 'me', 2);
    expect(memory.seenVersion('https://a.example', 'me')).toBeNull();
    // a restore takes the server as it is, even when that is lower
    await memory.startVersionAfresh('https://b.example', 'me', 1);
    expect(memory.seenVersion('https://b.example', 'me')).toBe(1);
  });

  it.each([
    ['not JSON', '{nope'],
    ['an array', '[1]'],
    ['a version that is not a number', '{"syncUrl":"u","account":"a","version":"9"}'],
    ['a fractional version', '{"syncUrl":"u","account":"a","version":1.5}'],
  ])('a stored value that is %s counts as no memory', (_what, text) => {
    const storage = new MemoryStorage();
    storage.setItem(SEEN_VERSION_KEY, text);
    expect(new SyncMemory(new VaultStore(storage)).seenVersion('u', 'a')).toBeNull();
  });
});
