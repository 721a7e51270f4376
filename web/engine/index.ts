// The vault engine: public names of web/engine.
export type {
  KdfParams, CipherEnvelope, VaultHeader, VaultRecord, EncryptedVault, UnlockedVault, Settings, VaultStatus, SyncState,
} from './types';
export { VAULT_OPERATIONS, vaultOperations, type VaultApi, type VaultOperations } from './vault-api';
export { utf8Encode, utf8Decode, base64urlEncode, base64urlDecode, randomBytes, newItemId, Base64Error } from './bytes';
export {
  WrongPassword, isWrongPassword, KdfError, DecryptionError, DocumentError, StoreError, type ProofRefusal,
} from './errors';
export { MasterPasswordState, serverProof, serverProofs, type ProofState, type ProofOutcome } from './master-password-state';
export {
  KDF_MAX_MEMORY_KIB, KDF_MAX_PASSES, KDF_MAX_WORK_KIB, checkKdfCosts, KDF_FLOOR, meetsKdfFloor,
} from './kdf-params';
export {
  NEW_VAULT_COSTS, ENC_KEY_INFO, AUTH_KEY_INFO,
  newKdfParams, deriveMasterKey, deriveSubkeys, makeAuthProof,
  sealEnvelope, openEnvelope, wrapVaultKey, unwrapVaultKey,
  PasswordKeys, type HeaderMatch, type Subkeys,
} from './keys';
export {
  encryptItem, decryptItem, parseItem, keepVerifiedRecord, makeTombstone, openTombstone, parseTombstone,
  isTombstone, decryptRecords, openRecordContents,
  type TombstoneContent, type RecordContent,
  createVault, unlockVault, openVault, encryptVault, decryptMerged, rekeyVault,
  type CreatedVault, type OpenedVault, type VaultOptions,
} from './vault';
export {
  VaultStore, MemoryStorage, LocalValueBackend, UnavailableBackend, defaultSettings, VAULT_KEY, SETTINGS_KEY, STORED_VAULT_DAMAGED, NO_STORED_VAULT,
  type KeyValueStorage, type StoreBackend, type StoreChange,
} from './store';
export {
  RecordBackend, openDeviceStore, RECORD_DB_NAME, STORE_UNAVAILABLE, WEB_STORAGE_KEYS, RECORD_STORE_FALLBACK_QUOTA,
  type DeviceStore, type OpenRecordStoreOptions, type MoveStep,
} from './record-store';
export { openEnvelopes } from './envelopes';
export { VAULT_FORMAT, MAX_DOCUMENT_DEPTH, isValidItemId, nestsDeeperThan } from './format-rules';
export { repairItemIds } from './id-repair';
export { repairStoredVault } from './stored-repair';
export { documentFault, recordsFault, structureFault, type FormatFault, type FormatReason } from './document-rules';
export { openEnvelopesOffThread } from './off-thread';
export { exportDocument } from './export';
export { importFit, sealedItemBytes, type ImportFit } from './import-fit';
export { KnownRecords, RecordCache } from './record-cache';
export { vaultText } from './vault-text';
export type {
  CycleContext, CycleFailureKind, CycleOutcome, CycleResult, SyncCycle, RestoreResult, SyncRestore, SyncFunctions,
  SyncWatch, WatchAnswer, WatchContext,
} from './sync-contract';
export { VaultSession, VAULT_CLOSED_DURING_CHANGE, VAULT_CLOSED_DURING_CHECK, type VaultState, type SessionOptions, type VisibilitySource } from './session';
export { DRAFT_KEY, type Draft, type DraftOffer, type DraftSource } from './drafts';
export { realClock, localTimeOfDay, type Clock } from './clock';
export { autoLockDelay, ACTIVITY_EVENTS, type ActivitySource } from './auto-lock';
export { FIRST_SYNC_DELAY_MS, SYNC_DEBOUNCE_MS, PERIODIC_SYNC_MS, RETRY_FIRST_MS, retryDelay } from './sync-schedule';
export { isSyncConfigured, trimmedSyncUrl, DEFAULT_AUTO_LOCK_MINUTES } from './settings';
export { MIN_MASTER_PASSWORD_LENGTH, isLongEnoughMasterPassword } from './master-password';
