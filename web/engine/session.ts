// The vault session: the single owner of the vault's runtime state and of every vault operation
// the screens call. Framework-free; the React provider only subscribes to it. It composes the
// auto-lock timer, the sync schedule, the write queue and the cycle runner.
import type { EncryptedVault, KdfParams, Settings, SyncState, UnlockedVault, VaultStatus } from './types';
import { makeBlankItem, type VaultItem } from '../items';
import { newItemId, utf8Decode, utf8Encode } from './bytes';
import {
  createVault, decryptMerged, encryptVault, isCurrentMasterPassword, makeTombstone, openEnvelope, rekeyVault,
  sealEnvelope, unlockVault,
} from './vault';
import { SyncMemory } from './sync-memory';
import { importFit, type ImportFit } from './import-fit';
import { PasswordChangedElsewhere } from './errors';
import { NO_STORED_VAULT, VaultStore, type KeyValueStorage } from './store';
import { StoreError } from './errors';
import { dropRecordCache } from './record-cache';
import { STORE_QUOTA_BYTES, STORE_WARNING_SHARE, storeQuotaFor } from './store-quota';
import { exportDocument } from './export';
import type { CycleResult, SyncFunctions } from './sync-contract';
import { localTimeOfDay, realClock, type Clock } from './clock';
import { AutoLock, autoLockDelay, type ActivitySource } from './auto-lock';
import { SyncSchedule } from './sync-schedule';
import { Epoch, SerialChain } from './serial';
import { WriteQueue } from './write-queue';
import { CycleRunner, type RunningCycle } from './cycle-runner';
import { isSyncConfigured, trimmedSyncUrl } from './settings';

/** What screens see; a new object whenever anything in it changes. */
export interface VaultState {
  status: VaultStatus;
  account: string | null;
  items: VaultItem[];
  settings: Settings;
  syncState: SyncState;
  syncMessage: string;
  /** Share of this device's store in use (0 to 1, or more when the estimate of the quota is short). */
  storageShare: number;
  /** True once, per unlock, the share has passed the warning level. */
  storageWarning: boolean;
  /** The server refused this device's proof: the master password was changed on another device. */
  passwordChangedElsewhere: boolean;
}

export interface SessionOptions {
  storage: KeyValueStorage;
  sync: SyncFunctions;
  clock?: Clock;
  activity?: ActivitySource | null;
  /** Local wall-clock time of day (hours, minutes, seconds) for "Synced · …". */
  formatTime?: (ms: number) => string;
  /** Key-derivation parameters for new keys (create, change of password); new-vault costs when absent. */
  kdfParams?: () => KdfParams;
  /** The store's quota in UTF-16 bytes; the running engine's when absent. */
  storeQuota?: number;
}

export const VAULT_CLOSED_DURING_CHANGE = 'The vault was locked before the change could be saved.';

type VaultEdit = (v: UnlockedVault) => UnlockedVault;

/** The time to stamp a change of an item held at `held`: after it, whatever the clock says. */
export function laterStamp(now: number, held: number | undefined): number {
  return typeof held === 'number' && Number.isFinite(held) && held >= now ? held + 1 : now;
}

/**
 * Items of an import, made safe to add: an id already held by an item or a tombstone, or repeated
 * in the import, is replaced by a fresh one (otherwise deleting one copy deletes both, and a sync
 * keeps one); times later than the import moment become the import moment.
 */
export function prepareImport(items: VaultItem[], held: UnlockedVault, now: number, freshId: () => string): VaultItem[] {
  const taken = new Set<string>();
  for (const i of held.items) taken.add(i.id);
  for (const r of held.deletedRecords) taken.add(r.id);
  return items.map((item) => {
    let id = typeof item.id === 'string' && item.id !== '' ? item.id : freshId();
    while (taken.has(id)) id = freshId();
    taken.add(id);
    const capped = (t: unknown) => (typeof t === 'number' && t > now ? now : t);
    return { ...item, id, createdAt: capped(item.createdAt) as number, updatedAt: capped(item.updatedAt) as number };
  });
}

const NO_ITEMS: VaultItem[] = Object.freeze([]) as unknown as VaultItem[];

export class VaultSession {
  private readonly store: VaultStore;
  private readonly memory: SyncMemory;
  private readonly sync: SyncFunctions;
  private readonly clock: Clock;
  private readonly formatTime: (ms: number) => string;
  private readonly kdfParams?: () => KdfParams;

  private status: VaultStatus;
  private vault: UnlockedVault | null = null;
  private authProof: string | null = null;
  private previousAuthProof: string | null = null;
  private settings: Settings;
  private syncState: SyncState = 'idle';
  private syncMessage = '';
  private readonly storeQuota: number;
  private storageShare = 0;
  private storageWarning = false;
  private passwordChangedElsewhere = false;
  // The new master password the user gave after a change made on another device; the next cycle
  // takes it (and only that one).
  private newPasswordOffer: string | null = null;

  private state: VaultState;
  private readonly listeners = new Set<() => void>();

  // Bumped whenever the held vault stops being the one a running task started on
  // (lock, reset, a newly opened vault); results of older tasks are then dropped.
  private readonly held = new Epoch();
  private readonly writes = new WriteQueue();
  // Item changes are applied in the order they were asked for.
  private readonly edits = new SerialChain();
  // Edits made while a cycle runs, made again on top of its result.
  private cycleEdits: VaultEdit[] | null = null;

  private readonly autoLock: AutoLock;
  private readonly schedule: SyncSchedule;
  private readonly cycles: CycleRunner;

  constructor(options: SessionOptions) {
    this.store = new VaultStore(options.storage);
    this.memory = new SyncMemory(options.storage);
    this.sync = options.sync;
    this.clock = options.clock ?? realClock;
    this.formatTime = options.formatTime ?? localTimeOfDay;
    this.kdfParams = options.kdfParams;
    this.storeQuota =
      options.storeQuota ?? (typeof navigator === 'undefined' ? STORE_QUOTA_BYTES.webkit : storeQuotaFor(navigator.userAgent));
    this.autoLock = new AutoLock(this.clock, options.activity ?? null, () => this.lock());
    this.cycles = new CycleRunner(this.runOneCycle, (e) => this.fail(e));
    this.schedule = new SyncSchedule(this.clock, () => void this.cycles.request());
    this.status = this.store.hasStoredVault() ? 'locked' : 'empty';
    this.settings = this.store.loadSettings();
    this.state = this.buildState();
  }

  // ---- subscription ----

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getState = (): VaultState => this.state;

  private buildState(): VaultState {
    return {
      status: this.status,
      account: this.vault ? this.vault.header.account : null,
      items: this.vault ? this.vault.items : NO_ITEMS,
      settings: this.settings,
      syncState: this.syncState,
      syncMessage: this.syncMessage,
      storageShare: this.storageShare,
      storageWarning: this.storageWarning,
      passwordChangedElsewhere: this.passwordChangedElsewhere,
    };
  }

  /**
   * Measures the store after a vault was written or read; warns once per unlock past the level.
   * True when what screens see changed.
   */
  private measureStorage(): boolean {
    const share = this.store.usageBytes() / this.storeQuota;
    const warning = this.storageWarning || (this.vault !== null && share >= STORE_WARNING_SHARE);
    const changed = share !== this.storageShare || warning !== this.storageWarning;
    this.storageShare = share;
    this.storageWarning = warning;
    return changed;
  }

  private emit(): void {
    this.state = this.buildState();
    for (const l of [...this.listeners]) l();
  }

  /** The provider is going away: stop every timer and window listener and drop the vault. */
  dispose(): void {
    this.drop();
  }

  // ---- opening a vault ----

  private hold(vault: UnlockedVault, authProof: string, previousAuthProof: string | null = null): void {
    this.held.bump();
    this.cycles.cancel();
    if (this.vault && this.vault.vaultKey !== vault.vaultKey) dropRecordCache(this.vault.vaultKey);
    this.vault = vault;
    this.authProof = authProof;
    this.previousAuthProof = previousAuthProof;
    this.passwordChangedElsewhere = false;
    this.storageWarning = false;
    this.measureStorage();
  }

  // The proof the server may still hold after a change of master password not yet confirmed.
  private async openPendingProof(vault: UnlockedVault, authProof: string): Promise<string | null> {
    const pending = this.memory.pendingProof(vault.header.account);
    if (!pending) return null;
    try {
      const previous = utf8Decode(await openEnvelope(vault.vaultKey, pending.previous));
      return previous !== authProof ? previous : null;
    } catch {
      return null; // sealed under another vault's key: not this vault's change
    }
  }

  private async sealPendingProof(vault: UnlockedVault, previous: string): Promise<void> {
    const sealed = await sealEnvelope(vault.vaultKey, utf8Encode(previous));
    this.memory.savePendingProof({ account: vault.header.account, previous: sealed });
  }

  create = async (account: string, password: string): Promise<void> => {
    const made = await createVault(account, password, { kdf: this.kdfParams?.(), now: this.clock.now() });
    await this.writes.run(() => {
      this.store.saveVault(made.encrypted);
      this.memory.forgetAll();
    });
    this.hold(made.unlocked, made.authProof);
    this.emit();
  };

  unlock = async (password: string): Promise<void> => {
    // Let writes still under way land first, so the document read is the latest.
    await this.writes.idle();
    const notErased = this.writes.notErasedSince();
    const doc = this.store.loadVault();
    if (!doc) throw new StoreError(NO_STORED_VAULT);
    const opened = await unlockVault(doc, password);
    const previous = await this.openPendingProof(opened.unlocked, opened.authProof);
    if (!notErased()) throw new StoreError('The vault was erased while it was being unlocked.');
    this.hold(opened.unlocked, opened.authProof, previous);
    this.emit();
  };

  restoreFromSync = async (syncUrl: string, account: string, password: string): Promise<void> => {
    const url = syncUrl.trim();
    const restored = await this.sync.restore(url, account, password);
    await this.writes.run(() => {
      const before = this.store.rawVault();
      this.store.saveVault(restored.encrypted);
      try {
        this.store.saveSettings({ ...this.store.loadSettings(), syncUrl: url });
      } catch (e) {
        // Nothing of a failed restore stays behind.
        try {
          this.store.restoreRawVault(before);
        } catch {
          /* the store refuses every write; the error below says so */
        }
        throw e;
      }
      // The server as it is now is where this device starts; nothing of an earlier vault's
      // change of password applies to it.
      this.memory.clearPendingProof();
      try {
        this.memory.startVersionAfresh(url, account, restored.version ?? 0);
      } catch {
        /* without the memory a later rollback goes unnoticed, but nothing is lost */
      }
    });
    this.settings = { ...this.settings, syncUrl: url };
    this.hold(restored.unlocked, restored.authProof);
    this.emit();
  };

  enterVault = (): void => {
    if (!this.vault) return;
    this.status = 'unlocked';
    this.schedule.cancel();
    if (isSyncConfigured(this.settings)) this.schedule.afterOpen();
    this.armAutoLock();
    this.emit();
  };

  // ---- closing ----

  private drop(): void {
    this.schedule.cancel();
    this.autoLock.disarm();
    this.held.bump();
    this.cycles.cancel();
    this.cycleEdits = null;
    // The records kept for the vault's items go with its key.
    if (this.vault) dropRecordCache(this.vault.vaultKey);
    this.vault = null;
    this.storageWarning = false;
    this.authProof = null;
    this.previousAuthProof = null;
  }

  lock = (): void => {
    this.drop();
    this.syncState = 'idle';
    this.status = this.store.hasStoredVault() ? 'locked' : 'empty';
    this.emit();
  };

  reset = (): void => {
    this.drop();
    this.writes.erased();
    this.memory.forgetAll();
    try {
      this.store.removeVault();
    } catch {
      /* the status below tells what is still stored */
    }
    // A cycle cut off by the reset never reports; do not leave "Syncing…" standing.
    if (this.syncState === 'syncing') this.syncState = 'idle';
    this.status = this.store.hasStoredVault() ? 'locked' : 'empty';
    this.emit();
  };

  // ---- writes ----

  /** Encrypts the given vault and writes it, after every earlier write. */
  private persist(vault: UnlockedVault): Promise<void> {
    return this.writes.runForHeldVault(async (notErased) => {
      const doc = await encryptVault(vault);
      if (!notErased()) return;
      this.store.saveVault(doc);
      if (this.measureStorage()) this.emit();
    });
  }

  /**
   * Runs item changes one after the other in the order they were asked for: `make` looks at the
   * held vault (and may prepare asynchronously, e.g. a tombstone), then its edit is applied to
   * the vault held at that moment and persisted. Resolves once the write is done; a sync is
   * scheduled only after a successful write.
   */
  private ordered(make: (v: UnlockedVault) => VaultEdit | Promise<VaultEdit>): Promise<void> {
    const applied = this.edits.run(async () => {
      const vault = this.vault;
      // The caller saw a vault; it was locked or erased while earlier changes were applied.
      if (!vault) throw new StoreError(VAULT_CLOSED_DURING_CHANGE);
      const stillHeld = this.held.check();
      const made = make(vault);
      const edit = made instanceof Promise ? await made : made;
      if (!stillHeld() || !this.vault) throw new StoreError(VAULT_CLOSED_DURING_CHANGE);
      return { written: this.applyEdit(edit) };
    });
    return applied.then((r) => r.written);
  }

  private async applyEdit(edit: VaultEdit): Promise<void> {
    const next = edit(this.vault!);
    this.vault = next;
    this.cycleEdits?.push(edit);
    this.emit();
    const stillHeld = this.held.check();
    await this.persist(next);
    if (stillHeld() && isSyncConfigured(this.settings)) this.schedule.afterEdit();
  }

  upsertItem = async (item: VaultItem): Promise<void> => {
    if (!this.vault) return;
    // The vault keeps its own copy (as a decryption would give it): the caller may go on
    // changing the object it passed, and held items are never changed.
    const own = JSON.parse(JSON.stringify(item)) as VaultItem;
    const now = this.clock.now();
    await this.ordered(() => (v) => {
      const at = v.items.findIndex((i) => i.id === own.id);
      // A change made after seeing a version beats that version, however the clocks disagree.
      const stamped: VaultItem = { ...own, updatedAt: laterStamp(now, at >= 0 ? v.items[at].updatedAt : undefined) };
      const items = at >= 0 ? v.items.map((i, k) => (k === at ? stamped : i)) : [stamped, ...v.items];
      return { ...v, items };
    });
  };

  /** Whether `items` would fit in this device's store, estimated before any is sealed. */
  importFit = (items: readonly VaultItem[]): ImportFit => importFit(items, this.store.usageBytes(), this.storeQuota);

  importItems = async (items: VaultItem[]): Promise<number> => {
    if (!this.vault || !Array.isArray(items) || items.length === 0) return 0;
    const now = this.clock.now();
    const added = new Set<VaultItem>();
    let made: VaultEdit | null = null;
    try {
      await this.ordered((held) => {
        const given = prepareImport(items, held, now, newItemId);
        for (const item of given) added.add(item);
        made = (v) => ({ ...v, items: [...given, ...v.items] });
        return made;
      });
    } catch (e) {
      // A failed save takes the import back: nothing shows as imported, nothing is left for a
      // later write (or a cycle) to store, so importing again does not duplicate.
      if (this.vault && added.size > 0) {
        this.vault = { ...this.vault, items: this.vault.items.filter((i) => !added.has(i)) };
        if (this.cycleEdits && made) this.cycleEdits = this.cycleEdits.filter((edit) => edit !== made);
        this.emit();
      }
      throw e;
    }
    return added.size;
  };

  deleteItem = async (id: string): Promise<void> => {
    if (!this.vault) return;
    const now = this.clock.now();
    await this.ordered(async (held) => {
      const target = held.items.find((i) => i.id === id);
      if (!target) return (v) => v; // nothing to delete; the vault is still written
      const tombstone = await makeTombstone(held.vaultKey, target, laterStamp(now, target.updatedAt));
      return (v) => ({
        ...v,
        items: v.items.filter((i) => i.id !== id),
        deletedRecords: [...v.deletedRecords, tombstone],
      });
    });
  };

  /** Whether `password` opens this vault now: checked on this device, the server is not asked. */
  isMasterPassword = async (password: string): Promise<boolean> => {
    const vault = this.vault;
    const proof = this.authProof;
    if (!vault || proof === null) return false;
    return isCurrentMasterPassword(vault.header, password, proof);
  };

  changePassword = async (newPassword: string): Promise<void> => {
    const vault = this.vault;
    if (!vault) return;
    const stillHeld = this.held.check();
    // rekeyVault replaces the header of what it is given: give it a copy.
    const { header, authProof } = await rekeyVault({ ...vault }, newPassword, { kdf: this.kdfParams?.() });
    if (!stillHeld()) throw new StoreError(VAULT_CLOSED_DURING_CHANGE);
    // The server keeps the oldest proof it was told until a cycle moves it on. It is kept on
    // disk, sealed, before the re-keyed vault is: a lock, a crash or a restart cannot strand it.
    const previous = this.previousAuthProof ?? this.authProof;
    await this.ordered(async (held) => {
      if (previous !== null) await this.sealPendingProof(held, previous);
      this.previousAuthProof = previous;
      this.authProof = authProof;
      return (v) => ({ ...v, header });
    });
    // The server learns the new password at once, not after the debounce.
    if (isSyncConfigured(this.settings)) void this.cycles.request();
  };

  /**
   * The new master password, after it was changed on another device: the next cycle derives its
   * keys with the server's settings, checks that the server's vault has this vault's key, and
   * takes the server's header. Rejects with the cycle's message when that fails.
   */
  provideNewPassword = async (password: string): Promise<void> => {
    if (!this.vault) return;
    this.newPasswordOffer = password;
    try {
      await this.cycles.request();
    } finally {
      this.newPasswordOffer = null;
    }
    if (this.syncState !== 'ok') throw new Error(this.syncMessage || 'Sync failed');
  };

  /** The user put the question off; the next cycle that meets the refusal asks again. */
  dismissNewPasswordPrompt = (): void => {
    if (!this.passwordChangedElsewhere) return;
    this.passwordChangedElsewhere = false;
    this.emit();
  };

  updateSettings = (settings: Settings): void => {
    const next: Settings = { ...settings };
    this.store.saveSettings(next); // a refused write throws and changes nothing
    const before = autoLockDelay(this.settings);
    this.settings = next;
    if (autoLockDelay(next) !== before) this.armAutoLock();
    this.emit();
  };

  exportVault = (): string => {
    if (!this.vault) return '{}';
    return exportDocument(this.vault.items, this.clock.now());
  };

  blankItem = (type: string): VaultItem => makeBlankItem(type, newItemId(), this.clock.now());

  // ---- sync ----

  syncNow = (): Promise<void> => this.cycles.request();

  private runOneCycle = async (run: RunningCycle): Promise<void> => {
    const url = trimmedSyncUrl(this.settings);
    const vault = this.vault;
    const authProof = this.authProof;
    if (!vault || !authProof || url === '') return;

    this.syncState = 'syncing';
    this.syncMessage = 'Syncing\u2026';
    this.emit();

    const edits: VaultEdit[] = [];
    this.cycleEdits = edits;
    const account = vault.header.account;
    const newPassword = this.newPasswordOffer;
    this.newPasswordOffer = null;
    const previousAuthProof = this.previousAuthProof;
    let next: UnlockedVault;
    let merged: EncryptedVault;
    let result: CycleResult;
    try {
      result = await run.step(
        this.sync.cycle({
          syncUrl: url,
          account,
          authProof,
          previousAuthProof,
          vault,
          signal: run.signal,
          knownVersion: this.memory.seenVersion(url, account),
          newPassword,
        }),
      );
      if (result.adopted) {
        // The password changed elsewhere: hold the server's header and the proof it takes.
        this.authProof = result.adopted.authProof;
        this.previousAuthProof = null;
        this.memory.clearPendingProof();
      } else if (previousAuthProof !== null && result.proofChanged) {
        // The server confirmed this device's change. Changed again meanwhile: the server now
        // holds the proof this cycle had, which becomes the one to move on from.
        if (this.authProof === authProof) {
          this.previousAuthProof = null;
          this.memory.clearPendingProof();
        } else {
          this.previousAuthProof = authProof;
          await run.step(this.sealPendingProof(vault, authProof));
        }
      }
      merged = result.merged;
      const fromServer = result.vault ?? (await run.step(decryptMerged(vault, merged)));
      next = edits.reduce((v, edit) => edit(v), fromServer);
    } finally {
      if (this.cycleEdits === edits) this.cycleEdits = null;
    }

    this.vault = next;
    this.emit();
    if (edits.length === 0) {
      // Nothing changed meanwhile: store the merged document as received.
      const doc = merged;
      await run.step(
        this.writes.runForHeldVault((notErased) => {
          if (!notErased()) return;
          this.store.saveVault(doc);
          if (this.measureStorage()) this.emit();
        }),
      );
    } else {
      await run.step(this.persist(next));
    }
    if (typeof result.version === 'number') {
      try {
        this.memory.rememberVersion(url, account, result.version);
      } catch {
        /* without the memory a later rollback goes unnoticed, but nothing is lost */
      }
    }
    this.passwordChangedElsewhere = false;
    this.syncState = 'ok';
    this.syncMessage = `Synced \u00b7 ${this.formatTime(this.clock.now())}`;
    this.emit();
  };

  private fail(e: unknown): void {
    if (e instanceof PasswordChangedElsewhere) this.passwordChangedElsewhere = true;
    const message = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
    this.syncState = 'error';
    this.syncMessage = message || 'Sync failed';
    this.emit();
  }

  // ---- auto-lock ----

  private armAutoLock(): void {
    if (this.status === 'unlocked') this.autoLock.arm(autoLockDelay(this.settings));
    else this.autoLock.disarm();
  }
}
