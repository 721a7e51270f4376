// The sync functions the provider uses unless it is given others. This build has no sync
// module yet: a cycle fails with a plain message and a restore cannot be made.
import type { SyncFunctions } from './sync-contract';

export const defaultSync: SyncFunctions = {
  cycle: async () => {
    throw new Error('Sync is not available in this build.');
  },
  restore: async () => {
    throw new Error('Restoring from a sync server is not available in this build.');
  },
};
