// The sync functions the vault session runs: the cycle and the restore over one transport.
import type { SyncFunctions } from '../engine';
import type { ApiOptions } from './api';
import { syncCycle } from './cycle';
import { restoreFromSync } from './restore';

export function createSyncFunctions(opts: Omit<ApiOptions, 'signal'> = {}): SyncFunctions {
  return {
    cycle: (ctx) => syncCycle(ctx, opts),
    restore: (syncUrl, account, password) => restoreFromSync(syncUrl, account, password, opts),
  };
}

/** Over the platform's own fetch: what the provider uses in the product. */
export const productSync: SyncFunctions = createSyncFunctions();
