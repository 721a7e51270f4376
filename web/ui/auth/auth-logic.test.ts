import { describe, expect, it } from 'vitest';
import { WrongPassword } from '../../engine';
import { ADDRESS_NEEDS_SCHEME, ADDRESS_PLAIN_HTTP } from '../../sync';
import { ERRORS, failureMessage, restoreQuestion, tabKeyTarget, validateAuth, type AuthForm, type AuthMode } from './auth-logic';

const form = (f: Partial<AuthForm>): AuthForm => ({ account: '', server: '', password: '', confirm: '', ...f });

describe('validateAuth', () => {
  const cases: [string, AuthMode, Partial<AuthForm>, boolean, ReturnType<typeof validateAuth>][] = [
    ['empty password before empty account', 'create', {}, false, { kind: 'error', message: ERRORS.noPassword }],
    ['empty password in unlock', 'unlock', {}, true, { kind: 'error', message: ERRORS.noPassword }],
    ['empty password in restore', 'restore', { account: 'a', server: 's' }, false, { kind: 'error', message: ERRORS.noPassword }],
    ['blank account', 'create', { account: '  \t', password: 'longenough', confirm: 'longenough' }, false,
      { kind: 'error', message: ERRORS.noAccount }],
    ['length before mismatch', 'create', { account: 'a@b', password: 'abcde', confirm: 'other' }, false,
      { kind: 'error', message: ERRORS.tooShort }],
    ['seven code units', 'create', { account: 'a', password: '1234567', confirm: '1234567' }, false,
      { kind: 'error', message: ERRORS.tooShort }],
    ['astral characters count twice', 'create', { account: 'a', password: '😀😀😀😀', confirm: '😀😀😀😀', localOnly: true }, false, { kind: 'ok' }],
    ['mismatch', 'create', { account: 'a', password: 'abcdefgh', confirm: 'abcdefgH' }, false,
      { kind: 'error', message: ERRORS.mismatch }],
    ['eight spaces are accepted', 'create', { account: 'a', password: '        ', confirm: '        ', localOnly: true }, false, { kind: 'ok' }],
    ['create over a stored vault asks', 'create', { account: 'a', password: 'abcdefgh', confirm: 'abcdefgh', localOnly: true }, true,
      { kind: 'ask', question: 'This replaces the existing vault on this device. Continue?' }],
    ['create needs a sync server, or this device only', 'create', { account: 'a', password: 'abcdefgh', confirm: 'abcdefgh', server: ' ' }, false,
      { kind: 'error', message: ERRORS.createServer }],
    ['create checks its sync server as restore does', 'create', { account: 'a', password: 'abcdefgh', confirm: 'abcdefgh', server: 'http://sync.example.com' }, false,
      { kind: 'error', message: ADDRESS_PLAIN_HTTP }],
    ['create with a sync server', 'create', { account: 'a', password: 'abcdefgh', confirm: 'abcdefgh', server: 'https://s' }, false, { kind: 'ok' }],
    ['unlock ignores the other fields', 'unlock', { password: 'x' }, true, { kind: 'ok' }],
    ['restore needs the account', 'restore', { server: 'https://s', password: 'x' }, false,
      { kind: 'error', message: ERRORS.restoreFields }],
    ['restore needs the server', 'restore', { account: 'a', server: '   ', password: 'x' }, true,
      { kind: 'error', message: ERRORS.restoreFields }],
    ['restore over a stored vault does not ask', 'restore', { account: 'a', server: 'https://s', password: 'x' }, true, { kind: 'ok' }],
    ['restore refuses an address without its scheme', 'restore', { account: 'a', server: 'sync.example.com', password: 'x' }, false,
      { kind: 'error', message: ADDRESS_NEEDS_SCHEME }],
    ['restore refuses plain http to another computer', 'restore', { account: 'a', server: 'http://sync.example.com', password: 'x' }, false,
      { kind: 'error', message: ADDRESS_PLAIN_HTTP }],
  ];
  it.each(cases)('%s', (_name, mode, f, stored, expected) => {
    expect(validateAuth(mode, form(f), stored)).toEqual(expected);
  });
});

describe('restoreQuestion', () => {
  it.each([
    [3, /3 items on this device that the server does not hold will be lost/],
    [1, /1 item on this device that the server does not hold will be lost/],
    [0, /which holds every item on this device/],
    [null, /which cannot be read/],
  ] as const)('names what a restore over %s loses', (lost, text) => {
    expect(restoreQuestion(lost)).toMatch(text);
    expect(restoreQuestion(lost)).toMatch(/Continue\?$/);
  });
});

describe('failureMessage', () => {
  it('words a wrong password itself and passes other messages through', () => {
    expect(failureMessage(new WrongPassword())).toBe('Incorrect master password. Vault remains sealed.');
    expect(failureMessage(new Error('No vault found for that account on this server.')))
      .toBe('No vault found for that account on this server.');
    expect(failureMessage(new Error(''))).toBe('Something went wrong.');
    expect(failureMessage(undefined)).toBe('Something went wrong.');
    expect(failureMessage({})).toBe('Something went wrong.');
  });
});

describe('tabKeyTarget', () => {
  it.each([
    ['ArrowRight', 0, 1],
    ['ArrowRight', 2, 0],
    ['ArrowLeft', 1, 0],
    ['ArrowLeft', 0, 2],
    ['Home', 2, 0],
    ['End', 0, 2],
  ])('%s from tab %i of three goes to %i', (key, index, expected) => {
    expect(tabKeyTarget(key, index, 3)).toBe(expected);
  });

  it.each(['ArrowDown', 'Enter', 'Tab'])('leaves %s alone', (key) => {
    expect(tabKeyTarget(key, 1, 3)).toBeNull();
  });
});
