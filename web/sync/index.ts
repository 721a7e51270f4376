// Public names of the sync client: the server API, the merge rule, the cycle and the restore.
export {
  apiBase,
  encodeAccount,
  loginAccount,
  lookupKdf,
  pullVault,
  pushVault,
  registerAccount,
  rotateProof,
  SyncApiError,
} from './api';
export type { ApiOptions, FetchLike, PullAnswer, PushAnswer, TokenAnswer } from './api';
export { mergeVaults } from './merge';
export { runSyncCycle } from './cycle';
export type { CycleTimings, SyncCycleInput, SyncCycleOutcome } from './cycle';
export { NO_VAULT_ON_SERVER, restoreFromSync } from './restore';
export type { RestoreResult, RestoreTarget } from './restore';
