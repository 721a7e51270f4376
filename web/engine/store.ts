// Device-local persistence: exactly two values, the encrypted vault document and the settings.
import { DEFAULT_AUTO_LOCK_MINUTES } from './settings';
import type { EncryptedVault, Settings } from './types';
import { StoreError } from './errors';
import { vaultText } from './vault-text';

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

function writeFailure(what: string, e: unknown): StoreError {
  const quota = e instanceof Error && /quota/i.test(`${e.name} ${e.message}`);
  return new StoreError(
    quota
      ? `The ${what} could not be saved: this device's storage for the vault is full.`
      : `The ${what} could not be saved on this device.`,
  );
}

export class VaultStore {
  // Characters of the vault text last written or read, so that measuring the store's usage
  // need not read the whole document back; null when unknown.
  private vaultChars: number | null = null;

  constructor(private readonly storage: KeyValueStorage) {}

  /** UTF-16 bytes of every key and value in the store (the way engines count their quota). */
  usageBytes(): number {
    return storeUsageBytes(this.storage, [VAULT_KEY, SETTINGS_KEY], this.vaultChars === null ? undefined : { [VAULT_KEY]: this.vaultChars });
  }

  /** True when any value is stored under the vault's key, even one that does not parse. */
  hasStoredVault(): boolean {
    try {
      return this.storage.getItem(VAULT_KEY) !== null;
    } catch {
      return false;
    }
  }

  /**
   * The stored document, or null when nothing (or an empty text) is stored. A value that is not
   * a vault document fails with a message naming the problem and is left exactly as it is.
   */
  loadVault(): EncryptedVault | null {
    let text: string | null;
    try {
      text = this.storage.getItem(VAULT_KEY);
    } catch {
      throw new StoreError('The stored vault could not be read from this device\'s storage.');
    }
    this.vaultChars = text === null ? null : text.length;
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

  /** Replaces the stored document whole. When the store refuses, the previous value stays. */
  saveVault(vault: EncryptedVault): void {
    const text = vaultText(vault);
    try {
      this.storage.setItem(VAULT_KEY, text);
    } catch (e) {
      throw writeFailure('vault', e);
    }
    this.vaultChars = text.length;
  }

  removeVault(): void {
    this.vaultChars = null;
    this.storage.removeItem(VAULT_KEY);
  }

  /** The stored text of the vault as it is, for putting it back after a failed replacement. */
  rawVault(): string | null {
    return this.storage.getItem(VAULT_KEY);
  }

  restoreRawVault(text: string | null): void {
    this.vaultChars = null;
    if (text === null) this.storage.removeItem(VAULT_KEY);
    else this.storage.setItem(VAULT_KEY, text);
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
      text = this.storage.getItem(SETTINGS_KEY);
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

  saveSettings(settings: Settings): void {
    const text = JSON.stringify(settings);
    try {
      this.storage.setItem(SETTINGS_KEY, text);
    } catch (e) {
      throw writeFailure('settings', e);
    }
  }
}

function looksLikeVault(value: unknown): value is EncryptedVault {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return false;
  const v = value as Record<string, unknown>;
  const header = v.header as Record<string, unknown> | undefined;
  return (
    !!header && typeof header === 'object' && !Array.isArray(header) &&
    !!header.kdf && typeof header.kdf === 'object' &&
    Array.isArray(v.records)
  );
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
