import { expect, test } from 'vitest';
import { MemoryStorage, VAULT_KEY, VAULT_OPERATIONS, VaultSession, vaultOperations } from './index';
import { ManualSync } from './testing/fakes';

test('the operations handed to screens are exactly the listed ones, each still bound to its session', async () => {
  const storage = new MemoryStorage();
  storage.setItem(VAULT_KEY, '{}');
  const session = new VaultSession({ storage, sync: new ManualSync() });
  const ops = vaultOperations(session);
  expect(Object.keys(ops).sort()).toEqual([...VAULT_OPERATIONS].sort());
  const { reset, exportVault } = ops;
  expect(exportVault()).toBe('{}');
  await reset();
  expect(session.getState().status).toBe('empty');
  expect(storage.getItem(VAULT_KEY)).toBeNull();
});
