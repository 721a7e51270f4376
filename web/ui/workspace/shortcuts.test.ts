import { describe, expect, it } from 'vitest';
import { isMacPlatform, keyHint, mainSecret, passwordOf, shortcutOf, usernameOf } from './shortcuts';
import type { VaultItem } from '../../items';

const press = (key: string, mods: Partial<Record<'ctrlKey' | 'metaKey' | 'shiftKey' | 'altKey', boolean>> = {}) => ({
  key, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods,
});

describe('shortcutOf', () => {
  it.each([
    // key press, on macOS, expected
    [press('k', { ctrlKey: true }), false, 'search'],
    [press('K', { ctrlKey: true }), false, 'search'],
    [press('K', { ctrlKey: true, shiftKey: true }), false, 'search'],
    [press('n', { ctrlKey: true }), false, 'newLogin'],
    [press('N', { ctrlKey: true, shiftKey: true }), false, 'newMenu'],
    [press('l', { ctrlKey: true }), false, 'lock'],
    [press('C', { ctrlKey: true, shiftKey: true }), false, 'copySecret'],
    [press('c', { ctrlKey: true }), false, null], // the ordinary copy stays the text field's
    [press('b', { ctrlKey: true }), false, 'copyUsername'],
    [press('t', { ctrlKey: true }), false, 'copyCode'],
    [press('T', { ctrlKey: true, shiftKey: true }), false, null],
    [press('b', { metaKey: true }), true, 'copyUsername'],
    [press('k', { metaKey: true }), true, 'search'],
    [press('k', { metaKey: true }), false, null], // ⌘ means nothing on Linux or Windows
    [press('k', { ctrlKey: true }), true, null], // nor Ctrl on macOS
    [press('l', { ctrlKey: true, altKey: true }), false, null],
    [press('k'), false, null],
  ] as const)('%o (macOS %s) → %s', (e, mac, expected) => {
    expect(shortcutOf(e, mac)).toBe(expected);
  });
});

describe('Ctrl+C and "?" give way to the text they would take from the user', () => {
  it.each([
    // key press, text selected or a field focused, the focus in a field, expected
    [press('c', { ctrlKey: true }), false, false, 'copyPassword'],
    [press('c', { ctrlKey: true }), true, false, null], // selected text is copied as usual
    [press('c', { ctrlKey: true }), true, true, null],
    [press('?', { shiftKey: true }), false, false, 'help'],
    [press('?', { shiftKey: true }), true, true, null], // typed into the field
    [press('?', { ctrlKey: true }), false, false, null],
  ] as const)('%o (text %s, field %s) → %s', (e, textCopy, inField, expected) => {
    expect(shortcutOf(e, false, textCopy, inField)).toBe(expected);
  });
});

describe('the hint follows the platform', () => {
  it.each([
    ['Linux x86_64', 'Ctrl K'],
    ['Win32', 'Ctrl K'],
    ['MacIntel', '⌘K'],
  ])('%s → %s', (platform, hint) => {
    expect(keyHint('K', isMacPlatform(platform))).toBe(hint);
  });
});

describe('mainSecret', () => {
  const base = { id: 'x', name: 'n', createdAt: 1, updatedAt: 1 };
  it('is the first secret field that holds text, whatever the type', () => {
    expect(mainSecret({ ...base, type: 'login', password: 'pw', totp: 'T' } as VaultItem)).toEqual({ label: 'Password', value: 'pw' });
    expect(mainSecret({ ...base, type: 'login', password: '', totp: 'T' } as VaultItem)?.value).toBe('T');
    expect(mainSecret({ ...base, type: 'cryptoKey', privateKey: 'PRIV' } as VaultItem)?.value).toBe('PRIV');
    expect(mainSecret({ ...base, type: 'login', password: 42 } as unknown as VaultItem)).toBeNull();
    expect(mainSecret({ ...base, type: 'no-such-type', password: 'pw' } as VaultItem)).toBeNull();
  });
});

describe('what the copy shortcuts take', () => {
  const base = { id: 'x', name: 'n', createdAt: 1, updatedAt: 1 };
  it('the username only from a username field that holds text; the password from its own field, else the main secret', () => {
    expect(usernameOf({ ...base, type: 'login', username: 'bob' } as VaultItem)).toBe('bob');
    expect(usernameOf({ ...base, type: 'login', username: '' } as VaultItem)).toBeNull();
    expect(usernameOf({ ...base, type: 'login', username: 7 } as unknown as VaultItem)).toBeNull();
    expect(passwordOf({ ...base, type: 'database', password: 'db' } as VaultItem)).toEqual({ label: 'Password', value: 'db' });
    expect(passwordOf({ ...base, type: 'apiKey', key: 'K' } as VaultItem)?.value).toBe('K');
    expect(passwordOf({ ...base, type: 'secureNote' } as VaultItem)).toBeNull();
  });
});
