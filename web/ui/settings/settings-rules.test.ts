import { describe, expect, it } from 'vitest';
import {
  canRotate, canSyncNow, countWord, importedNotice, parseAutoLock, rotateProblem, settingsFromFields,
  storageShareLine, syncAddressProblem, syncMessageColor,
} from './settings-rules';
import { ADDRESS_NEEDS_SCHEME, ADDRESS_PLAIN_HTTP } from '../../sync';
import { estimateStrength } from '../../items';

describe('settings fields', () => {
  it.each([
    ['15', 15],
    ['', 0],
    ['   ', 0],
    ['0', 0],
    ['-5', -5],
    ['2.5', 2.5],
    [' 7 ', 7],
    ['abc', 0],
    ['1e999', 0],
  ])('auto-lock text %j reads as %d', (text, minutes) => {
    expect(parseAutoLock(text)).toBe(minutes);
  });

  it('stores exactly the trimmed URL and the auto-lock minutes', () => {
    const saved = settingsFromFields('  https://sync.example.com \n', '');
    expect(saved).toEqual({ syncUrl: 'https://sync.example.com', autoLockMinutes: 0 });
    expect(Object.keys(saved)).toEqual(['syncUrl', 'autoLockMinutes']);
  });

  it('saves a URL of blanks as the empty text', () => {
    expect(settingsFromFields('   ', '10').syncUrl).toBe('');
  });

  it.each([
    ['', null],
    ['   ', null],
    [' https://sync.example.com ', null],
    ['http://localhost:8787', null],
    ['sync.example.com', ADDRESS_NEEDS_SCHEME],
    ['http://sync.example.com', ADDRESS_PLAIN_HTTP],
  ])('the sync server field %j may be saved unless %s', (text, problem) => {
    expect(syncAddressProblem(text)).toBe(problem);
  });
});

describe('sync now', () => {
  it.each([
    ['', 'idle', false],
    ['   ', 'ok', false],
    ['http://127.0.0.1:8787', 'idle', true],
    ['http://127.0.0.1:8787', 'error', true],
    ['http://127.0.0.1:8787', 'syncing', false],
  ])('saved URL %j in state %s: enabled %s', (url, state, enabled) => {
    expect(canSyncNow({ syncUrl: url, autoLockMinutes: 15 }, state)).toBe(enabled);
  });

  it.each([
    ['ok', 'var(--good)'],
    ['error', 'var(--bad)'],
    ['syncing', 'var(--text-dim)'],
    ['idle', 'var(--text-dim)'],
  ])('the message colour for %s is %s', (state, colour) => {
    expect(syncMessageColor(state)).toBe(colour);
  });
});

describe('master password rotation', () => {
  it.each([
    ['', 4, false],
    ['abc', 1, false],
    ['abcdefgh', 1, false],
    ['Ab3$xyZ', 2, true],
    ['correct horse battery staple', 4, true],
  ])('%j with score %d: enabled %s', (password, score, enabled) => {
    expect(canRotate(password, score)).toBe(enabled);
  });

  it('a seven-character password of all four classes rates Fair, so the click reaches the length rule', () => {
    const estimate = estimateStrength('Ab3$xyZ');
    expect([estimate.entropyBits, estimate.score]).toEqual([46, 2]);
    expect(canRotate('Ab3$xyZ', estimate.score)).toBe(true);
    expect(rotateProblem('Ab3$xyZ', 'Ab3$xyZ')).toBe('Use at least 8 characters.');
  });

  it.each(['password123', 'aaaaaaaaaaaa', 'qwertyui'])('the weak password %j keeps the button disabled', (password) => {
    expect(canRotate(password, estimateStrength(password).score)).toBe(false);
  });

  it.each([
    ['Ab3$xyZ', 'Ab3$xyZ', 'Use at least 8 characters.'],
    ['Ab3$xyZ', '', 'Use at least 8 characters.'],
    ['Ab3$xyZ9', 'Ab3$xyZ', 'Passwords do not match.'],
    ['Ab3$xyZ9', 'ab3$xyZ9', 'Passwords do not match.'],
    ['Ab3$xyZ9', 'Ab3$xyZ9', null],
    // Length counts UTF-16 code units: four keys outside the BMP make eight units.
    ['🔑🔒🗝🔐', '🔑🔒🗝🔐', null],
    ['🔑🔒🗝', '🔑🔒🗝', 'Use at least 8 characters.'],
  ])('new %j, confirmation %j: %j', (password, confirmation, problem) => {
    expect(rotateProblem(password, confirmation)).toBe(problem);
  });
});

describe('wording', () => {
  it.each([
    [0, '0 items'],
    [1, '1 item'],
    [2, '2 items'],
  ])('count %d reads %j', (count, text) => {
    expect(countWord(count)).toBe(text);
  });

  it('names the number and the source of an import', () => {
    expect(importedNotice(12, 'LastPass')).toBe('Imported 12 items from LastPass');
    expect(importedNotice(1, 'Chrome / Edge')).toBe('Imported 1 item from Chrome / Edge');
  });

  it.each([
    [0, '0'],
    [0.004, 'under 1'],
    [0.4249, '42'],
    [0.7999, '79'],
    [0.8, '80'],
    [1.3, '100'],
  ])('a store %d full reads %j %% used', (share, percent) => {
    expect(storageShareLine(share)).toBe(`Vault storage on this device: ${percent} % used`);
  });
});
