// The sync functions the vault session runs: the cycle and the restore over one transport.
import type { SyncFunctions } from '../engine';
import type { ApiOptions } from './api';
import { syncCycle } from './cycle';
import { restoreFromSync } from './restore';

export interface SyncFunctionOptions extends Omit<ApiOptions, 'signal'> {
  /**
   * Cycles after the first ask the server only for what changed and push only what it lacks (a
   * server without those routes gets the whole document). False makes a device that speaks only
   * the whole-document routes, as releases before them did.
   */
  changes?: boolean;
}

export function createSyncFunctions(options: SyncFunctionOptions = {}): SyncFunctions {
  const { changes = true, ...opts } = options;
  return {
    cycle: (ctx) => syncCycle(changes ? ctx : { ...ctx, synced: null }, opts),
    restore: (syncUrl, account, password) => restoreFromSync(syncUrl, account, password, opts),
  };
}

/** Over the platform's own fetch: what the provider uses in the product. */
export const productSync: SyncFunctions = createSyncFunctions();
