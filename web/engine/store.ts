// Device-local persistence: the encrypted vault document, the settings, and a few small values
// beside them (what the device remembers of its sync server, a pending change of master
// password, an editor's sealed draft). Reads are synchronous, from what the store holds now;
// every write is one transaction, all of it or none, and its promise settles once it is done.
import { DEFAULT_AUTO_LOCK_MINUTES } from './settings';
import type { EncryptedVault, Settings } from './types';
import { StoreError } from './errors';
import { vaultText } from './vault-text';
import { STORE_QUOTA_BYTES, storeQuotaFor } from './store-quota';

/** The part of Web Storage the vault uses. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export const VAULT_KEY = 'qorv-vault:v1';
export const SETTINGS_KEY = 'qorv-vault:settings';

export const STORED_VAULT_DAMAGED = 'The stored vault is damaged and cannot be read. Restore it from your sync server or erase it to start again.';
export const NO_STORED_VAULT = 'No vault is stored on this device.';

export function defaultSettings(): Settings {
  return { syncUrl: __DEFAULT_SYNC_URL__, autoLockMinutes: DEFAULT_AUTO_LOCK_MINUTES };
}

/** What one write changes; everything in it is stored together or not at all. */
export interface StoreChange {
  /** The new document, or null to remove it; left out, the stored document stays. */
  vault?: EncryptedVault | null;
  /** Small values by key; null removes one. */
  values?: Readonly<Record<string, string | null>>;
  /** What the user is told could not be saved when the store refuses ("vault" when a document is written). */
  what?: string;
}

/** Where the values live: Web Storage under one key each, or the record store. */
export interface StoreBackend {
  /** True when a document is stored, even one that cannot be read. */
  hasVault(): boolean;
  /** The stored document; null when none; fails with STORED_VAULT_DAMAGED when it cannot be read. */
  vault(): EncryptedVault | null;
  value(key: string): string | null;
  /** Bytes in use, counted as the store counts them against its quota. */
  usageBytes(): number;
  /** Bytes the store may hold for this origin. */
  quotaBytes(): number;
  commit(change: StoreChange): Promise<void>;
}

/** The plain message for a write the store refused. */
export function writeFailure(what: string, e: unknown): StoreError {
  const quota = e instanceof Error && /quota/i.test(`${e.name} ${e.message}`);
  return new StoreError(
    quota
      ? `The ${what} could not be saved: this device's storage for the vault is full.`
      : `The ${what} could not be saved on this device.`,
  );
}

export function whatChanges(change: StoreChange): string {
  if (change.what) return change.what;
  if (change.vault !== undefined) return 'vault';
  return change.values && Object.hasOwn(change.values, SETTINGS_KEY) ? 'settings' : 'data';
}

/** The document in a stored text: null for none; fails when the text is not a vault document. */
export function parseVaultText(text: string | null): EncryptedVault | null {
  if (text === null || text === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new StoreError(STORED_VAULT_DAMAGED);
  }
  if (!looksLikeVault(value)) throw new StoreError(STORED_VAULT_DAMAGED);
  return value;
}

export class VaultStore {
  private readonly backend: StoreBackend;

  /** Over a backend, or over Web Storage as the one value per key it always was. */
  constructor(store: StoreBackend | KeyValueStorage, webStorageQuota = localStorageQuota()) {
    this.backend = isBackend(store) ? store : new LocalValueBackend(store, webStorageQuota);
  }

  /** Bytes in use (for Web Storage, UTF-16 bytes of every key and value, as engines count their quota). */
  usageBytes(): number {
    return this.backend.usageBytes();
  }

  quotaBytes(): number {
    return this.backend.quotaBytes();
  }

  /** True when a vault is stored, even one that does not parse. */
  hasStoredVault(): boolean {
    try {
      return this.backend.hasVault();
    } catch {
      return false;
    }
  }

  /**
   * The stored document, or null when nothing (or an empty text) is stored. A value that is not
   * a vault document fails with a message naming the problem and is left exactly as it is.
   */
  loadVault(): EncryptedVault | null {
    return this.backend.vault();
  }

  /** A small value stored beside the vault; null when none or when it cannot be read. */
  value(key: string): string | null {
    try {
      return this.backend.value(key);
    } catch {
      return null;
    }
  }

  /** Writes everything in `change` at once; when the store refuses, what was stored before stays. */
  commit(change: StoreChange): Promise<void> {
    return this.backend.commit(change);
  }

  /** Replaces the stored document whole, with the values that must change with it. */
  saveVault(vault: EncryptedVault, values?: Record<string, string | null>): Promise<void> {
    return this.backend.commit({ vault, values });
  }

  removeVault(values?: Record<string, string | null>): Promise<void> {
    return this.backend.commit({ vault: null, values });
  }

  /**
   * The defaults overlaid with the stored object; unknown stored keys are carried along. Every
   * call returns a new object. Stored settings that cannot be read (not a JSON object, or a sync
   * address that is not text) leave the sync address empty rather than the build's default:
   * this device may have synced with another server, and its vault must not go to one the user
   * never chose. The damaged value stays in place until the user saves settings.
   */
  loadSettings(): Settings {
    return this.readSettings().settings;
  }

  /** True when settings are stored but cannot be read, so the sync address is unknown. */
  settingsDamaged(): boolean {
    return this.readSettings().damaged;
  }

  private readSettings(): { settings: Settings; damaged: boolean } {
    const settings = defaultSettings();
    const damaged = () => ({ settings: { ...settings, syncUrl: '' }, damaged: true });
    let text: string | null = null;
    try {
      text = this.backend.value(SETTINGS_KEY);
    } catch {
      return damaged();
    }
    if (text === null || text === '') return { settings, damaged: false };
    let stored: unknown;
    try {
      stored = JSON.parse(text);
    } catch {
      return damaged();
    }
    if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return damaged();
    for (const [key, value] of Object.entries(stored as Record<string, unknown>)) {
      // "__proto__" from JSON.parse is an own key; never let it reach the prototype.
      if (key === '__proto__') continue;
      (settings as Record<string, unknown>)[key] = value;
    }
    if (typeof settings.syncUrl !== 'string') return { settings: { ...settings, syncUrl: '' }, damaged: true };
    return { settings, damaged: false };
  }

  saveSettings(settings: Settings, values?: Record<string, string | null>): Promise<void> {
    return this.backend.commit({ values: { ...values, [SETTINGS_KEY]: JSON.stringify(settings) }, what: 'settings' });
  }
}

function isBackend(store: StoreBackend | KeyValueStorage): store is StoreBackend {
  return typeof (store as Partial<StoreBackend>).commit === 'function';
}

function localStorageQuota(): number {
  return typeof navigator === 'undefined' ? STORE_QUOTA_BYTES.webkit : storeQuotaFor(navigator.userAgent);
}

export function looksLikeVault(value: unknown): value is EncryptedVault {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  const header = v.header as Record<string, unknown> | undefined;
  return (
    !!header && typeof header === 'object' && !Array.isArray(header) &&
    !!header.kdf && typeof header.kdf === 'object' &&
    Array.isArray(v.records)
  );
}

/**
 * Web Storage as the store: the document as one compact JSON text under VAULT_KEY, each small
 * value under its own key. Its quota bounds the vault (about 10 MiB). A change of several values
 * puts back what it wrote when a later write is refused.
 */
export class LocalValueBackend implements StoreBackend {
  // Characters of the vault text last written or read, so that measuring the store's usage
  // need not read the whole document back; null when unknown.
  private vaultChars: number | null = null;

  constructor(
    private readonly storage: KeyValueStorage,
    private readonly quota: number,
    private readonly keys: readonly string[] = [VAULT_KEY, SETTINGS_KEY],
  ) {}

  hasVault(): boolean {
    return this.storage.getItem(VAULT_KEY) !== null;
  }

  vault(): EncryptedVault | null {
    let text: string | null;
    try {
      text = this.storage.getItem(VAULT_KEY);
    } catch {
      throw new StoreError('The stored vault could not be read from this device\'s storage.');
    }
    this.vaultChars = text === null ? null : text.length;
    return parseVaultText(text);
  }

  value(key: string): string | null {
    return this.storage.getItem(key);
  }

  usageBytes(): number {
    return storeUsageBytes(this.storage, this.keys, this.vaultChars === null ? undefined : { [VAULT_KEY]: this.vaultChars });
  }

  quotaBytes(): number {
    return this.quota;
  }

  commit(change: StoreChange): Promise<void> {
    // Written at once, as Web Storage is: a read right after the call sees the change.
    const writes: Array<[string, string | null]> = [];
    if (change.vault !== undefined) writes.push([VAULT_KEY, change.vault === null ? null : vaultText(change.vault)]);
    for (const [k, v] of Object.entries(change.values ?? {})) writes.push([k, v]);
    const before: Array<[string, string | null]> = [];
    let writing = '';
    try {
      for (const [key, text] of writes) {
        writing = key;
        const old = this.storage.getItem(key);
        if (text === null) this.storage.removeItem(key);
        else this.storage.setItem(key, text);
        before.push([key, old]);
      }
    } catch (e) {
      for (const [key, old] of before.reverse()) {
        try {
          if (old === null) this.storage.removeItem(key);
          else this.storage.setItem(key, old);
        } catch {
          /* the store refuses every write; the error below says so */
        }
      }
      this.vaultChars = null;
      // Named by the value refused: settings refused with the vault they came with are the settings.
      const what = writing === VAULT_KEY ? 'vault' : writing === SETTINGS_KEY ? 'settings' : whatChanges(change);
      return Promise.reject(writeFailure(what, e));
    }
    if (change.vault !== undefined) {
      const text = writes[0][1];
      this.vaultChars = text === null ? null : text.length;
    }
    return Promise.resolve();
  }
}

/** A store in memory, for tests and for platforms without Web Storage. */
export class MemoryStorage implements KeyValueStorage {
  readonly values = new Map<string, string>();
  get length(): number {
    return this.values.size;
  }
  key(index: number): string | null {
    return [...this.values.keys()][index] ?? null;
  }
  getItem(key: string): string | null {
    return this.values.has(key) ? this.values.get(key)! : null;
  }
  setItem(key: string, value: string): void {
    this.values.set(key, String(value));
  }
  removeItem(key: string): void {
    this.values.delete(key);
  }
}

// Usage is counted as the engines count it against their quota: UTF-16 bytes of every stored key and value.
/** A store that can list its keys, as Web Storage can. */
interface ListableStorage extends KeyValueStorage {
  readonly length: number;
  key(index: number): string | null;
}

function listable(storage: KeyValueStorage): storage is ListableStorage {
  const s = storage as Partial<ListableStorage>;
  return typeof s.length === 'number' && typeof s.key === 'function';
}

/**
 * UTF-16 bytes of every key and value in the store; of the given keys only when the store
 * cannot list its keys. `known` gives the length of values the caller already knows (the
 * vault's text, which is large), so they are not read back. A store that cannot be read
 * counts as empty.
 */
export function storeUsageBytes(storage: KeyValueStorage, keys: readonly string[], known: Record<string, number> = {}): number {
  let chars = 0;
  try {
    const names: string[] = [];
    if (listable(storage)) {
      for (let i = 0; i < storage.length; i++) {
        const k = storage.key(i);
        if (k !== null) names.push(k);
      }
    } else {
      names.push(...keys);
    }
    for (const k of names) {
      if (Object.hasOwn(known, k)) {
        chars += k.length + known[k];
        continue;
      }
      const v = storage.getItem(k);
      if (v !== null) chars += k.length + v.length;
    }
  } catch {
    return 0;
  }
  return 2 * chars;
}

/** A store that could not be opened: it holds nothing and refuses every write with the reason. */
export class UnavailableBackend implements StoreBackend {
  constructor(private readonly reason: string) {}
  hasVault(): boolean {
    return false;
  }
  vault(): EncryptedVault | null {
    return null;
  }
  value(): string | null {
    return null;
  }
  usageBytes(): number {
    return 0;
  }
  quotaBytes(): number {
    return 1;
  }
  commit(): Promise<void> {
    return Promise.reject(new StoreError(this.reason));
  }
}
