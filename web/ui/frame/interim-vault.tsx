// Stand-in for the engine's provider until it is merged: never holds a vault, every
// operation fails with a plain message. Replaced by web/engine/VaultProvider.
import { createContext, useContext, useMemo, type ReactNode } from 'react';
import type { VaultApi } from '../../engine/vault-api';

const Ctx = createContext<VaultApi | null>(null);
const unavailable = () => Promise.reject(new Error('The vault engine is not available in this build.'));

export function VaultProvider({ children }: { children: ReactNode }) {
  const api = useMemo<VaultApi>(() => ({
    status: 'empty', account: null, items: [], settings: { syncUrl: '', autoLockMinutes: 15 },
    syncState: 'idle', syncMessage: '',
    create: unavailable, unlock: unavailable, restoreFromSync: unavailable,
    enterVault: () => {}, lock: () => {}, reset: () => {},
    upsertItem: unavailable, importItems: unavailable, deleteItem: unavailable,
    changePassword: unavailable, updateSettings: () => {}, syncNow: unavailable,
    exportVault: () => '', blankItem: (type: string) => ({ id: '', type, name: '', createdAt: 0, updatedAt: 0 }),
  }), []);
  return <Ctx.Provider value={api}>{children}</Ctx.Provider>;
}

export function useVault(): VaultApi {
  const v = useContext(Ctx);
  if (!v) throw new Error('useVault must be used within VaultProvider');
  return v;
}
