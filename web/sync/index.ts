// Public names of the sync client: the server API, the merge rule, the cycle and the restore.
export {
  apiBase,
  encodeAccount,
  loginAccount,
  lookupKdf,
  pullVault,
  pushVault,
  registerAccount,
  changeProof,
  pullChanges,
  pushChanges,
  SyncApiError,
  NOT_A_SYNC_SERVER,
} from './api';
export type {
  ApiOptions, ChangesAnswer, FetchLike, ProofChangeAnswer, PullAnswer, PushAnswer, PushChangesAnswer, TokenAnswer,
} from './api';
export { applyChanges, changesToPush } from './deltas';
export { mergeVaults } from './merge';
export { syncCycle } from './cycle';
export {
  ACCOUNT_NAME_TAKEN, cycleFailure, PASSWORD_CHANGED_ELSEWHERE, PasswordChangedElsewhere, PushRefused, type CycleFailure,
} from './failures';
export { RollbackError, WeakKdfError } from './server-guards';
export { ServerForgeryError } from './verify';
export type { CycleOptions, CycleTimings } from './cycle';
export { CHANGED_DURING_RESTORE, REFUSED_ACCOUNT, restoreFromSync } from './restore';
export { createSyncFunctions, productSync } from './functions';
export { watchForChanges, WATCH_WAIT_SECONDS } from './watch';
export type { SyncFunctionOptions } from './functions';
export {
  ADDRESS_EXTRAS, ADDRESS_MALFORMED, ADDRESS_NEEDS_SCHEME, ADDRESS_PLAIN_HTTP, checkServerAddress,
} from './server-address';
export type { AddressCheck } from './server-address';
