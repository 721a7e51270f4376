// The vault session: the single owner of the vault's runtime state and of every vault operation
// the screens call. Framework-free; the React provider only subscribes to it. It composes the
// auto-lock timer, the sync schedule, the write queue and the cycle runner.
import type { EncryptedVault, KdfParams, Settings, SyncState, UnlockedVault, VaultStatus } from './types';
import { makeBlankItem, type VaultItem } from '../items';
import { newItemId } from './bytes';
import { createVault, decryptMerged, encryptVault, makeTombstone, rekeyVault, unlockVault } from './vault';
import { NO_STORED_VAULT, VaultStore, type KeyValueStorage } from './store';
import { StoreError } from './errors';
import { exportDocument } from './export';
import type { SyncFunctions } from './sync-contract';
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
}

export const VAULT_CLOSED_DURING_CHANGE = 'The vault was locked before the change could be saved.';

type VaultEdit = (v: UnlockedVault) => UnlockedVault;

const NO_ITEMS: VaultItem[] = Object.freeze([]) as unknown as VaultItem[];

export class VaultSession {
  private readonly store: VaultStore;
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
    this.sync = options.sync;
    this.clock = options.clock ?? realClock;
    this.formatTime = options.formatTime ?? localTimeOfDay;
    this.kdfParams = options.kdfParams;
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
    };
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

  private hold(vault: UnlockedVault, authProof: string): void {
    this.held.bump();
    this.cycles.cancel();
    this.vault = vault;
    this.authProof = authProof;
    this.previousAuthProof = null;
  }

  create = async (account: string, password: string): Promise<void> => {
    const made = await createVault(account, password, { kdf: this.kdfParams?.(), now: this.clock.now() });
    await this.writes.run(() => this.store.saveVault(made.encrypted));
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
    if (!notErased()) throw new StoreError('The vault was erased while it was being unlocked.');
    this.hold(opened.unlocked, opened.authProof);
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
    this.vault = null;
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
      if (notErased()) this.store.saveVault(doc);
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
    const stamped: VaultItem = { ...item, updatedAt: this.clock.now() };
    await this.ordered(() => (v) => {
      const at = v.items.findIndex((i) => i.id === stamped.id);
      const items = at >= 0 ? v.items.map((i, k) => (k === at ? stamped : i)) : [stamped, ...v.items];
      return { ...v, items };
    });
  };

  importItems = async (items: VaultItem[]): Promise<number> => {
    if (!this.vault || !Array.isArray(items) || items.length === 0) return 0;
    const given = items.slice();
    await this.ordered(() => (v) => ({ ...v, items: [...given, ...v.items] }));
    return given.length;
  };

  deleteItem = async (id: string): Promise<void> => {
    if (!this.vault) return;
    const now = this.clock.now();
    await this.ordered(async (held) => {
      const target = held.items.find((i) => i.id === id);
      if (!target) return (v) => v; // nothing to delete; the vault is still written
      const tombstone = await makeTombstone(held.vaultKey, target, now);
      return (v) => ({
        ...v,
        items: v.items.filter((i) => i.id !== id),
        deletedRecords: [...v.deletedRecords, tombstone],
      });
    });
  };

  changePassword = async (newPassword: string): Promise<void> => {
    const vault = this.vault;
    if (!vault) return;
    const stillHeld = this.held.check();
    // rekeyVault replaces the header of what it is given: give it a copy.
    const { header, authProof } = await rekeyVault({ ...vault }, newPassword, { kdf: this.kdfParams?.() });
    if (!stillHeld()) throw new StoreError(VAULT_CLOSED_DURING_CHANGE);
    await this.ordered(() => {
      // The server keeps the oldest proof it was told until a cycle moves it on.
      if (this.previousAuthProof === null) this.previousAuthProof = this.authProof;
      this.authProof = authProof;
      return (v) => ({ ...v, header });
    });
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
    let next: UnlockedVault;
    let merged: EncryptedVault;
    try {
      const result = await run.step(
        this.sync.cycle({
          syncUrl: url,
          account: vault.header.account,
          authProof,
          previousAuthProof: this.previousAuthProof,
          vault,
          signal: run.signal,
        }),
      );
      // The server now accepts authProof.
      this.previousAuthProof = this.authProof === authProof ? null : authProof;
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
      await run.step(this.writes.runForHeldVault(() => this.store.saveVault(doc)));
    } else {
      await run.step(this.persist(next));
    }
    this.syncState = 'ok';
    this.syncMessage = `Synced \u00b7 ${this.formatTime(this.clock.now())}`;
    this.emit();
  };

  private fail(e: unknown): void {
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
