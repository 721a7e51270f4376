// The sync functions the vault session runs: the cycle and the restore over one transport, and
// the wait for other devices' changes.
import type { SyncFunctions } from '../engine';
import type { ApiOptions } from './api';
import { syncCycle } from './cycle';
import { restoreFromSync } from './restore';
import { watchForChanges } from './watch';

export interface SyncFunctionOptions extends Omit<ApiOptions, 'signal'> {
  /**
   * Cycles after the first ask the server only for what changed and push only what it lacks (a
   * server without those routes gets the whole document). False makes a device that speaks only
   * the whole-document routes, as releases before them did.
   */
  changes?: boolean;
  /**
   * While the vault is open, wait on the server for another device's change and sync as soon as
   * it comes (the product does). Off by default, so that a test's cycles run only when it asks.
   */
  news?: boolean;
}

export function createSyncFunctions(options: SyncFunctionOptions = {}): SyncFunctions {
  const { changes = true, news = false, ...opts } = options;
  const functions: SyncFunctions = {
    cycle: (ctx) => syncCycle(changes ? ctx : { ...ctx, synced: null, token: null }, opts),
    restore: (syncUrl, account, password) => restoreFromSync(syncUrl, account, password, opts),
  };
  if (news && changes) functions.watch = (ctx) => watchForChanges(ctx, opts);
  return functions;
}

/** Over the platform's own fetch: what the provider uses in the product. */
export const productSync: SyncFunctions = createSyncFunctions({ news: true });
