// What a restore costs the device, counted against the real sync server: the password is
// derived into keys once and each record pulled is opened once, as an unlock of the same document
// does. Derivations are counted at the Argon2id functions, openings at the platform's AES-GCM.
import { afterAll, beforeAll, describe, expect, test, vi } from 'vitest';
import { MemoryStorage, VaultSession } from '../engine';
import type { VaultItem } from '../items';
import { createSyncFunctions } from './index';
import { serverBinaryPresent, startServer, type RunningServer } from './testing/server-process';
import { realKdf, steppingClock } from './testing/session-fixtures';

// Every Argon2id derivation, whichever implementation runs it, is counted.
const argon2 = vi.hoisted(() => ({ runs: 0 }));
vi.mock('../crypto', async (importOriginal) => {
  const real = await importOriginal<typeof import('../crypto')>();
  const counted = <A extends unknown[], R>(run: (...args: A) => R) => (...args: A): R => {
    argon2.runs++;
    return run(...args);
  };
  return {
    ...real,
    argon2idSync: counted(real.argon2idSync),
    argon2idYielding: counted(real.argon2idYielding),
    loadArgon2idFast: async () => counted(await real.loadArgon2idFast()),
  };
});

const present = serverBinaryPresent();
const ITEMS = 300;
const PASSWORD = 'correct horse battery';

function device(): VaultSession {
  return new VaultSession({
    storage: new MemoryStorage(),
    sync: createSyncFunctions(),
    clock: steppingClock(),
    activity: null,
    kdfParams: realKdf,
  });
}

async function counted(work: () => Promise<unknown>): Promise<{ derivations: number; openings: number }> {
  const before = argon2.runs;
  const decrypt = vi.spyOn(crypto.subtle, 'decrypt');
  try {
    await work();
    return { derivations: argon2.runs - before, openings: decrypt.mock.calls.length };
  } finally {
    decrypt.mockRestore();
  }
}

describe.skipIf(!present)(`a restore of ${ITEMS} items`, () => {
  let server: RunningServer;
  const account = `restore-work-${Date.now()}@example.com`;

  beforeAll(async () => {
    server = await startServer();
    const first = device();
    await first.create(account, PASSWORD);
    first.updateSettings({ ...first.getState().settings, syncUrl: server.url });
    const items: VaultItem[] = Array.from({ length: ITEMS }, (_, i) => ({
      ...first.blankItem('login'), name: `Account ${i}`, username: `user${i}@example.com`, password: `pw-${i}`,
    }));
    await first.importItems(items);
    await first.syncNow();
    expect(first.getState().syncState).toBe('ok');
    first.dispose();
  }, 60000);

  afterAll(async () => {
    await server?.dispose();
  });

  test('derives the keys once and opens the vault key and each record once, as an unlock does', async () => {
    const restoring = device();
    const restore = await counted(() => restoring.restoreFromSync(server.url, account, PASSWORD));
    expect(restoring.getState().items).toHaveLength(ITEMS);
    // the wrapped vault key and the records
    expect(restore).toEqual({ derivations: 1, openings: ITEMS + 1 });

    restoring.lock();
    const unlock = await counted(() => restoring.unlock(PASSWORD));
    expect(restoring.getState().items).toHaveLength(ITEMS);
    expect(unlock).toEqual(restore);
  }, 60000);
});
