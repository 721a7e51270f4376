import { expect, test } from 'vitest';
import { renderToString } from 'react-dom/server';
import { VaultProvider, useVault } from './VaultProvider';
import { MemoryStorage, VAULT_KEY, VaultSession } from '../../engine';

function Probe() {
  const vault = useVault();
  return <p>{`${vault.status}|${vault.items.length}|${vault.settings.autoLockMinutes}|${typeof vault.lock}|${vault.exportVault()}`}</p>;
}

test('useVault outside a provider fails with its message', () => {
  expect(() => renderToString(<Probe />)).toThrow('useVault must be used within VaultProvider');
});

test('the provider shows the session state and its operations', () => {
  const storage = new MemoryStorage();
  storage.setItem(VAULT_KEY, '{}');
  const session = new VaultSession({ storage, sync: { cycle: async () => ({ status: 'succeeded', result: { merged: {} as never }, proof: { kind: 'unchanged' } }), restore: async () => ({}) as never } });
  expect(renderToString(<VaultProvider session={session}><Probe /></VaultProvider>)).toBe('<p>locked|0|15|function|{}</p>');
});
