// The React face of the vault session: one session per provider, read through useVault().
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import type { VaultApi } from './vault-api';
import { VaultSession, realClock, type SessionOptions } from './session';
import type { SyncFunctions } from './sync-contract';
import { defaultSync } from './default-cycle';

const VaultContext = createContext<VaultApi | null>(null);

export interface VaultProviderProps {
  children?: ReactNode;
  /** The sync functions; the build's default when absent. */
  sync?: SyncFunctions;
  /** A ready session (tests, tools); one is made over window.localStorage when absent. */
  session?: VaultSession;
  /** Extra session options when the provider makes the session. */
  options?: Partial<Omit<SessionOptions, 'sync'>>;
}

function makeSession(sync: SyncFunctions, options: Partial<Omit<SessionOptions, 'sync'>> | undefined): VaultSession {
  return new VaultSession({
    storage: options?.storage ?? window.localStorage,
    clock: options?.clock ?? realClock,
    activity: options?.activity === undefined ? window : options.activity,
    formatTime: options?.formatTime,
    kdfParams: options?.kdfParams,
    sync,
  });
}

export function VaultProvider({ children, sync, session: given, options }: VaultProviderProps) {
  const [session] = useState(() => given ?? makeSession(sync ?? defaultSync, options));
  useEffect(() => () => {
    if (!given) session.dispose();
  }, [session, given]);

  const state = useSyncExternalStore(session.subscribe, session.getState, session.getState);
  const api = useMemo<VaultApi>(
    () => ({
      ...state,
      create: session.create,
      unlock: session.unlock,
      restoreFromSync: session.restoreFromSync,
      enterVault: session.enterVault,
      lock: session.lock,
      reset: session.reset,
      upsertItem: session.upsertItem,
      importItems: session.importItems,
      deleteItem: session.deleteItem,
      changePassword: session.changePassword,
      updateSettings: session.updateSettings,
      syncNow: session.syncNow,
      exportVault: session.exportVault,
      blankItem: session.blankItem,
    }),
    [state, session],
  );
  return <VaultContext.Provider value={api}>{children}</VaultContext.Provider>;
}

export function useVault(): VaultApi {
  const api = useContext(VaultContext);
  if (!api) throw new Error('useVault must be used within VaultProvider');
  return api;
}
