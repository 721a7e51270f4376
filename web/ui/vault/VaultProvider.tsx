// The React face of the vault session: one session per provider, read through useVault().
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { VaultSession, realClock, vaultOperations, type SessionOptions, type SyncFunctions, type VisibilitySource, type VaultApi } from '../../engine';

const VaultContext = createContext<VaultApi | null>(null);

/** Extra session options when the provider makes the session. */
export type ProviderSessionOptions = Partial<Omit<SessionOptions, 'sync'>>;

export type VaultProviderProps = { children?: ReactNode } & (
  | {
      /** A ready session (tests, tools). */
      session: VaultSession;
    }
  | {
      /** The sync functions of the session the provider makes (over `options.storage`, else window.localStorage). */
      sync: SyncFunctions;
      options?: ProviderSessionOptions;
    }
);

function makeSession(sync: SyncFunctions, options: ProviderSessionOptions | undefined): VaultSession {
  return new VaultSession({
    storage: options?.storage ?? window.localStorage,
    storeProblem: options?.storeProblem,
    clock: options?.clock ?? realClock,
    activity: options?.activity === undefined ? window : options.activity,
    formatTime: options?.formatTime,
    kdfParams: options?.kdfParams,
    visibility: documentVisibility,
    sync,
  });
}

// The window shown again (restored, switched back to): other devices' changes are fetched then.
const documentVisibility: VisibilitySource = {
  onVisible(listener) {
    const onChange = () => {
      if (document.visibilityState === 'visible') listener();
    };
    document.addEventListener('visibilitychange', onChange);
    return () => document.removeEventListener('visibilitychange', onChange);
  },
};

export function VaultProvider(props: VaultProviderProps) {
  const [{ session, owned }] = useState(() =>
    'session' in props ? { session: props.session, owned: false } : { session: makeSession(props.sync, props.options), owned: true },
  );
  useEffect(() => () => {
    if (owned) session.dispose();
  }, [session, owned]);

  const state = useSyncExternalStore(session.subscribe, session.getState, session.getState);
  const operations = useMemo(() => vaultOperations(session), [session]);
  const api = useMemo<VaultApi>(() => ({ ...state, ...operations }), [state, operations]);
  return <VaultContext.Provider value={api}>{props.children}</VaultContext.Provider>;
}

export function useVault(): VaultApi {
  const api = useContext(VaultContext);
  if (!api) throw new Error('useVault must be used within VaultProvider');
  return api;
}
