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
  SyncApiError,
  NOT_A_SYNC_SERVER,
} from './api';
export type { ApiOptions, FetchLike, ProofChangeAnswer, PullAnswer, PushAnswer, TokenAnswer } from './api';
export { mergeVaults } from './merge';
export { syncCycle } from './cycle';
export type { CycleOptions, CycleTimings } from './cycle';
export { CHANGED_DURING_RESTORE, REFUSED_ACCOUNT, restoreFromSync } from './restore';
export { createSyncFunctions, productSync } from './functions';
export {
  ADDRESS_EXTRAS, ADDRESS_MALFORMED, ADDRESS_NEEDS_SCHEME, ADDRESS_PLAIN_HTTP, checkServerAddress,
} from './server-address';
export type { AddressCheck } from './server-address';
