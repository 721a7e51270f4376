import { describe, expect, test } from 'vitest';
import { createVault, type CycleFailureKind } from '../engine';
import { NOT_A_SYNC_SERVER, SyncApiError } from './api';
import { cycleFailure, PasswordChangedElsewhere, PushRefused } from './failures';
import { syncCycle } from './cycle';
import { RollbackError, WeakKdfError } from './server-guards';
import { freePort } from './testing';
import { ServerForgeryError } from './verify';

describe('what a failed cycle calls for', () => {
  test.each<[string, unknown, CycleFailureKind]>([
    ['no answer at all', new SyncApiError('Sync server unreachable: nothing answered at localhost:8787. Check the sync server address and that the server is running.'), 'passing'],
    ['the server failing inside', new SyncApiError('Service Unavailable', 503), 'passing'],
    ['a throttle', new SyncApiError('Too many attempts; try again in 42 s', 429), 'passing'],
    ['a request the server timed out', new SyncApiError('pull failed (408)', 408), 'passing'],
    ['other devices pushing first, again and again', new PushRefused(), 'passing'],
    ["the platform's own transport failure", new TypeError('Failed to fetch'), 'passing'],
    ['a refused vault', new SyncApiError('The sync server refused this vault: item id too long', 400), 'lasting'],
    ['an address that is no sync server', new SyncApiError(NOT_A_SYNC_SERVER, 200), 'lasting'],
    ['a refused token', new SyncApiError('pull failed (401)', 401), 'lasting'],
    ['a forged answer', new ServerForgeryError('The sync server sent two records for item "a".'), 'lasting'],
    ['weak key-derivation settings', new WeakKdfError(), 'lasting'],
    ['a password changed elsewhere', new PasswordChangedElsewhere(), 'changed-elsewhere'],
    ['an account name taken', new PasswordChangedElsewhere('account-taken'), 'account-taken'],
    ['a server gone back in time', new RollbackError(3, 5), 'server-went-back'],
  ])('%s', (_what, error, kind) => {
    expect(cycleFailure(error)).toEqual({ kind, message: (error as Error).message });
  });

  test('a failure without words says "Sync failed"; thrown text is its own message', () => {
    expect(cycleFailure(new Error(''))).toEqual({ kind: 'lasting', message: 'Sync failed' });
    expect(cycleFailure(undefined)).toEqual({ kind: 'passing', message: 'Sync failed' });
    expect(cycleFailure('pull failed (502)')).toEqual({ kind: 'passing', message: 'pull failed (502)' });
  });

  test('a cycle that cannot reach its server resolves with the failure; it does not reject', async () => {
    const { unlocked, authProof } = await createVault('a@b.c', 'pw', {
      kdf: { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
    });
    const closed = `http://127.0.0.1:${await freePort()}`;
    const outcome = await syncCycle({
      syncUrl: closed, account: 'a@b.c', proof: { kind: 'settled', proof: authProof }, vault: unlocked,
      signal: new AbortController().signal,
    });
    expect(outcome).toMatchObject({ status: 'failed', kind: 'passing', proof: { kind: 'unchanged' } });
    expect(outcome.status === 'failed' && outcome.message).toMatch(/^Sync server unreachable: nothing answered at 127\.0\.0\.1:\d+\. /);
  });
});
