// The vault session: the single owner of the vault's runtime state and of every vault operation
// the screens call. Framework-free; the React provider only subscribes to it. It composes the
// auto-lock timer, the sync schedule, the write queue and the cycle runner.
import type { EncryptedVault, KdfParams, Settings, SyncState, UnlockedVault, VaultRecord, VaultStatus } from './types';
import { asItemWithId, historyOf, holdsVersion, isPurgeDue, isTrashed, makeBlankItem, purgeTime, savedVersion, uniteItems, type VaultItem } from '../items';
import { newItemId } from './bytes';
import { isValidItemId } from './format-rules';
import { repairStoredVault } from './stored-repair';
import {
  createVault, decryptMerged, encryptVault, isTombstone, makeTombstone, rekeyVault, unlockVault,
} from './vault';
import { isCurrentMasterPassword } from './keys';
import { importFit, type ImportFit } from './import-fit';
import { recordMark, SyncMemory } from './sync-memory';
import { itemsMissingFrom } from './replace-loss';
import type { ProofRefusal } from './errors';
import { MasterPasswordState, type ProofState } from './master-password-state';
import { NO_STORED_VAULT, SETTINGS_KEY, VaultStore, type KeyValueStorage, type StoreBackend } from './store';
import { DraftKeeper, type Draft, type DraftOffer, type DraftSource } from './drafts';
import { StoreError } from './errors';
import { STORE_WARNING_SHARE } from './store-quota';
import { exportDocument } from './export';
import type { CycleFailureKind, CycleResult, SyncFunctions } from './sync-contract';
import { localTimeOfDay, realClock, type Clock } from './clock';
import { AutoLock, autoLockDelay, type ActivitySource } from './auto-lock';
import { SyncSchedule } from './sync-schedule';
import { NewsWatch } from './news-watch';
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
  /** Why this device's store cannot be used (it could not be opened); null when it can. */
  storeProblem: string | null;
  /** Share of this device's store in use (0 to 1, or more when the estimate of the quota is short). */
  storageShare: number;
  /** True once, per unlock, the share has passed the warning level. */
  storageWarning: boolean;
  /**
   * The server refused this device's proof: the master password was changed on another device
   * (or the server lost the account), or registering met an account of that name. Null when
   * nothing is to be asked.
   */
  passwordPrompt: ProofRefusal | null;
  /** How many of this device's changes (items, deletions, a new master password) the server does not hold yet. */
  unsyncedChanges: number;
  /**
   * The stored settings could not be read, so the sync server this device used is unknown: no
   * cycle runs until the user sets the address (or restores), and the screens ask for it.
   */
  syncAddressUnknown: boolean;
  /**
   * The server sent an older version of the vault than this device merged (put back from a
   * backup, say): no cycle runs by itself until the user uploads this vault again or syncs.
   */
  serverWentBack: boolean;
  /** An editor's changes kept at the last lock, to offer back after this unlock; null when none. */
  draftOffer: DraftOffer | null;
  /** Whether this item, as held, is on the server as of the last finished cycle. */
  isSynced(item: VaultItem): boolean;
}

/** Tells, from outside the engine, when the window is shown again (the document's visibility in the product). */
export interface VisibilitySource {
  onVisible(listener: () => void): () => void;
}

export interface SessionOptions {
  /** Where the vault is kept: a store's backend, or Web Storage with one value per key. */
  storage: StoreBackend | KeyValueStorage;
  /** Set when the device's store could not be opened: said on the authentication screen. */
  storeProblem?: string | null;
  sync: SyncFunctions;
  clock?: Clock;
  activity?: ActivitySource | null;
  /** Local wall-clock time of day (hours, minutes, seconds) for "Synced · …". */
  formatTime?: (ms: number) => string;
  /** Key-derivation parameters for new keys (create, change of password); new-vault costs when absent. */
  kdfParams?: () => KdfParams;
  /** Bytes the store may hold; the store's own figure when absent. */
  storeQuota?: number;
  /** When given, a cycle runs each time the window becomes visible while unlocked. */
  visibility?: VisibilitySource | null;
}

export const VAULT_CLOSED_DURING_CHANGE = 'The vault was locked before the change could be saved.';
export const VAULT_CLOSED_DURING_CHECK = 'The vault was locked before the sync server could be asked; unlock it and try again.';

type VaultEdit = (v: UnlockedVault) => UnlockedVault;

/** A change to make, and how to take it back out of a vault made on top of it, should its save fail. */
interface PlannedEdit {
  edit: VaultEdit;
  takeBack?: VaultEdit;
}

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
    // An id the server would refuse stops every later push; it gets a fresh one like a taken id.
    let id = isValidItemId(item.id) ? item.id : freshId();
    while (taken.has(id)) id = freshId();
    taken.add(id);
    return asItemWithId(item, id, now);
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
  private readonly proofs: MasterPasswordState;
  // Set while a change of master password is being recorded; a cycle that starts meanwhile waits for it.
  private changeInFlight: Promise<unknown> | null = null;
  private readonly changes = new SerialChain();
  private settings: Settings;
  private syncAddressUnknown: boolean;
  private syncState: SyncState = 'idle';
  private syncMessage = '';
  private readonly storeQuota: number;
  private readonly storeProblem: string | null;
  private storageShare = 0;
  private storageWarning = false;
  private passwordPrompt: ProofRefusal | null = null;
  // The server refused the proof: no cycle runs by itself until the user acts (answers, edits,
  // "Sync now"), so that retries never spend the server's login throttle or registration limit.
  private proofRefused = false;
  // The user asked to register this vault again on a server that lost the account.
  private uploadAgainOffer = false;
  private serverWentBack = false;
  // Items and tombstones (by object: edits replace them) that the server held after the last
  // finished cycle.
  private synced = new WeakSet<object>();
  // Whether the server at the current address is known to hold this vault (a cycle finished, now
  // or before the last lock): until then the vault itself counts as a change not on the server.
  private serverHoldsVault = false;
  // The document the server accepted in the last finished cycle of the vault held now, and its
  // version: the next cycle asks only for what changed since.
  private lastSynced: { url: string; account: string; version: number; document: EncryptedVault } | null = null;
  // The token of the last finished cycle, for the proof it was issued for: the next cycle and the
  // wait for news use it while the server takes it. Memory only; it goes with the vault.
  private heldToken: { url: string; account: string; proof: string; token: string } | null = null;
  // Waits on the server for other devices' changes while the vault is open, when the sync
  // functions can; what the last wait received, for the next cycle (one use).
  private readonly news: NewsWatch | null;
  private newsReceived: { since: number; changes: unknown } | null = null;
  private unsyncedCount = 0;
  private readonly stopVisibility: (() => void) | null;

  // The open editor's changes, sealed when the vault locks and offered back after the unlock.
  private readonly drafts: DraftKeeper;
  private draftOffer: DraftOffer | null = null;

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
  // Changes held whose save has not ended yet, and those waiting for none to be left: a cycle
  // takes the held vault only when none is left, so that it never carries a change the store
  // then refuses (which is taken back) to the server.
  private unsaved = 0;
  private allSaved: Array<() => void> = [];
  // How to take each change the store refused out of a vault made on top of it, while saves made
  // on top of it may still be waiting; emptied once no save is under way.
  private refusals: VaultEdit[] = [];

  private readonly autoLock: AutoLock;
  private readonly schedule: SyncSchedule;
  private readonly cycles: CycleRunner;

  constructor(options: SessionOptions) {
    this.store = new VaultStore(options.storage);
    this.storeProblem = options.storeProblem ?? null;
    this.memory = new SyncMemory(this.store);
    this.proofs = new MasterPasswordState(this.memory);
    this.sync = options.sync;
    this.clock = options.clock ?? realClock;
    this.drafts = new DraftKeeper(this.store);
    this.formatTime = options.formatTime ?? localTimeOfDay;
    this.kdfParams = options.kdfParams;
    this.storeQuota = options.storeQuota ?? this.store.quotaBytes();
    this.autoLock = new AutoLock(this.clock, options.activity ?? null, () => this.lock());
    // What a cycle could not even report (a step of the session's own after it, such as the
    // store's write, or a cycle function that broke its word): shown as it is, tried again later.
    this.cycles = new CycleRunner(this.runOneCycle, (e) => this.fail('lasting', e instanceof Error ? e.message : typeof e === 'string' ? e : ''));
    this.schedule = new SyncSchedule(this.clock, () => void this.cycles.request(), () => this.autoCycle());
    this.stopVisibility = options.visibility?.onVisible(() => this.autoCycle()) ?? null;
    this.news = options.sync.watch
      ? new NewsWatch(this.clock, options.sync.watch, {
          onNews: (since, changes) => {
            this.newsReceived = { since, changes };
            this.autoCycle();
          },
          // The token expired: the next cycle logs in again, and waits for news afterwards.
          onRefused: () => {
            this.heldToken = null;
            this.autoCycle();
          },
        })
      : null;
    this.status = this.store.hasStoredVault() ? 'locked' : 'empty';
    this.settings = this.store.loadSettings();
    this.syncAddressUnknown = this.store.settingsDamaged();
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
      storeProblem: this.storeProblem,
      storageShare: this.storageShare,
      storageWarning: this.storageWarning,
      passwordPrompt: this.passwordPrompt,
      unsyncedChanges: this.unsyncedCount,
      syncAddressUnknown: this.syncAddressUnknown,
      serverWentBack: this.serverWentBack,
      draftOffer: this.draftOffer,
      isSynced: this.isSynced,
    };
  }

  private readonly isSynced = (item: VaultItem): boolean => this.synced.has(item);

  // Counted whenever the held vault changes, so what screens see stays a plain number.
  private countUnsynced(): number {
    const v = this.vault;
    if (!v) return 0;
    let n = this.proofs.current?.kind === 'changing' ? 1 : 0;
    if (!this.serverHoldsVault && isSyncConfigured(this.settings)) n++;
    for (const i of v.items) if (!this.synced.has(i)) n++;
    for (const r of v.deletedRecords) if (!this.synced.has(r)) n++;
    return n;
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
    this.unsyncedCount = this.countUnsynced();
    this.state = this.buildState();
    for (const l of [...this.listeners]) l();
  }

  /** The provider is going away: stop every timer and window listener and drop the vault. */
  dispose(): void {
    this.drop();
    this.stopVisibility?.();
  }

  // ---- opening a vault ----

  private hold(vault: UnlockedVault, proof: ProofState): void {
    this.held.bump();
    this.cycles.cancel();
    this.vault = vault;
    this.proofs.hold(proof);
    this.synced = new WeakSet();
    this.serverHoldsVault = false;
    this.lastSynced = null;
    this.forgetToken();
    this.serverWentBack = false;
    this.passwordPrompt = null;
    this.proofRefused = false;
    this.storageWarning = false;
    this.measureStorage();
  }

  // What the server held after the last finished cycle, as remembered: the vault just opened
  // from `records` shows as synced exactly where it did before the lock.
  private recallServerHolding(records: readonly VaultRecord[]): void {
    const vault = this.vault;
    const url = trimmedSyncUrl(this.settings);
    const marks = vault && url !== '' ? this.memory.heldRecords(url, vault.header.account) : null;
    if (!vault || !marks) return;
    this.serverHoldsVault = true;
    // The opened vault lists items and tombstones in the order of their records.
    let item = 0;
    let tomb = 0;
    for (const record of records) {
      const held = isTombstone(record) ? vault.deletedRecords[tomb++] : vault.items[item++];
      const mark = recordMark(record);
      if (held && mark !== null && marks.has(mark)) this.synced.add(held);
    }
  }

  create = async (account: string, password: string): Promise<void> => {
    const made = await createVault(account, password, { kdf: this.kdfParams?.(), now: this.clock.now() });
    // Nothing remembered of an earlier vault stays beside the new one.
    await this.writes.run(() => this.store.saveVault(made.encrypted, { ...this.memory.forgetAllValues(), ...this.drafts.forgetValues() }));
    this.hold(made.unlocked, { kind: 'settled', proof: made.authProof });
    this.emit();
  };

  unlock = async (password: string): Promise<void> => {
    // Let writes still under way land first, so the document read is the latest.
    await this.writes.idle();
    const notErased = this.writes.notErasedSince();
    const doc = this.store.loadVault();
    if (!doc) throw new StoreError(NO_STORED_VAULT);
    const opened = await unlockVault(doc, password);
    const proof = await this.proofs.read(opened.unlocked, opened.authProof);
    const draft = await this.drafts.openFor(opened.unlocked.vaultKey);
    if (!notErased()) throw new StoreError('The vault was erased while it was being unlocked.');
    this.hold(opened.unlocked, proof);
    this.draftOffer = draft;
    this.recallServerHolding(doc.records);
    // What the server would refuse is mended, so the next cycle can push again: items an older
    // import let in with ids the server refuses get fresh ones (the server never held them;
    // what it did hold keeps its marks), and a header or folders another writer left out of
    // shape are put right.
    const repaired = repairStoredVault(opened.unlocked, this.clock.now());
    if (repaired) this.vault = repaired;
    this.emit();
    // Should the store refuse this write, the held vault is mended all the same and the next
    // unlock mends the stored one again: nothing is lost either way.
    if (repaired) await this.persist(repaired).catch(() => undefined);
    // The first device unlocked after an item's thirty days in the trash deletes it.
    void this.purgeTrash().catch(() => undefined);
  };

  /**
   * Replaces the stored vault with the one on the server. With a vault stored, `confirmReplace`
   * (when given) is asked first, with how many items of the stored vault the server does not
   * hold (null when the stored vault cannot be read); on no, nothing is written or held and the
   * result is false.
   */
  restoreFromSync = async (
    syncUrl: string, account: string, password: string,
    confirmReplace?: (itemsLost: number | null) => boolean | Promise<boolean>,
  ): Promise<boolean> => {
    const url = syncUrl.trim();
    const restored = await this.sync.restore(url, account, password);
    if (confirmReplace && this.store.hasStoredVault()) {
      let replace = false;
      try {
        replace = await confirmReplace(this.itemsOnlyHere(restored.encrypted));
      } finally {
        if (!replace) restored.unlocked.vaultKey.fill(0);
      }
      if (!replace) return false;
    }
    // One write, so nothing of a failed restore stays behind. The server as it is now is where
    // this device starts; nothing of an earlier vault's change of password applies to it.
    await this.writes.run(() =>
      this.store.commit({
        vault: restored.encrypted,
        values: {
          [SETTINGS_KEY]: JSON.stringify({ ...this.store.loadSettings(), syncUrl: url }),
          ...this.memory.forgetAllValues(),
          ...this.memory.versionValues(url, account, restored.version ?? 0, true),
          ...this.memory.heldRecordsValues(url, account, restored.encrypted.records),
        },
      }),
    );
    this.settings = { ...this.settings, syncUrl: url };
    this.syncAddressUnknown = false;
    this.hold(restored.unlocked, { kind: 'settled', proof: restored.authProof });
    this.recallServerHolding(restored.encrypted.records);
    this.emit();
    return true;
  };

  // Items of the stored vault that `incoming` has no record of as new as theirs: what replacing
  // the stored vault with it loses. Null when the stored vault cannot be read.
  private itemsOnlyHere(incoming: EncryptedVault): number | null {
    let stored: EncryptedVault | null;
    try {
      stored = this.store.loadVault();
    } catch {
      return null;
    }
    return stored ? itemsMissingFrom(stored, incoming) : 0;
  }

  enterVault = (): void => {
    if (!this.vault) return;
    this.status = 'unlocked';
    this.schedule.cancel();
    if (isSyncConfigured(this.settings)) this.schedule.afterOpen();
    this.armAutoLock();
    this.emit();
  };

  // ---- the open editor's draft ----

  /** The open editor gives its draft through `source` until it closes (null). */
  holdDraft = (source: DraftSource | null): void => {
    this.drafts.hold(source);
  };

  /** The draft kept at the last lock, for an editor to open; it leaves the store. */
  takeDraft = (): Draft | null => {
    if (!this.vault || this.draftOffer === null) return null;
    const draft = this.drafts.take();
    this.draftOffer = null;
    this.emit();
    return draft;
  };

  discardDraft = (): void => {
    if (this.draftOffer === null) return;
    this.drafts.forget();
    this.draftOffer = null;
    this.emit();
  };

  // ---- closing ----

  private drop(): void {
    this.schedule.cancel();
    this.forgetToken();
    this.autoLock.disarm();
    this.held.bump();
    this.cycles.cancel();
    this.cycleEdits = null;
    this.vault = null;
    this.storageWarning = false;
    this.proofs.hold(null);
    this.synced = new WeakSet();
    this.passwordPrompt = null;
    this.proofRefused = false;
    this.serverWentBack = false;
  }

  lock = (): void => {
    // The editor's changes are sealed while the vault key is still held; the keys go just after.
    this.drafts.sealOnLock(this.vault?.vaultKey ?? null, (write) => this.writes.run(write));
    this.draftOffer = null;
    this.drop();
    this.syncState = 'idle';
    this.status = this.store.hasStoredVault() ? 'locked' : 'empty';
    this.emit();
  };

  /** Erases the stored vault; resolves once the store says what is left (the status tells). */
  reset = async (): Promise<void> => {
    this.drafts.hold(null);
    this.draftOffer = null;
    this.drop();
    this.writes.erased();
    // A cycle cut off by the reset never reports; do not leave "Syncing…" standing.
    if (this.syncState === 'syncing') this.syncState = 'idle';
    this.emit();
    try {
      await this.writes.run(() => this.store.removeVault({ ...this.memory.forgetAllValues(), ...this.drafts.forgetValues() }));
    } catch {
      /* the status below tells what is still stored */
    }
    this.status = this.vault ? this.status : this.store.hasStoredVault() ? 'locked' : 'empty';
    this.emit();
  };

  // ---- writes ----

  /** Encrypts the given vault and writes it, after every earlier write. */
  private persist(vault: UnlockedVault): Promise<void> {
    // Changes the store refused from now until this write's turn are taken out of what it writes:
    // a vault made on top of one must not store it after all.
    const refusedFrom = this.refusals.length;
    return this.writes.runForHeldVault(async (notErased) => {
      const doc = await encryptVault(this.refusals.slice(refusedFrom).reduce((v, takeBack) => takeBack(v), vault));
      if (!notErased()) return;
      await this.store.saveVault(doc);
      if (this.measureStorage()) this.emit();
    });
  }

  /**
   * Runs item changes one after the other in the order they were asked for: `make` looks at the
   * held vault (and may prepare asynchronously, e.g. a tombstone), then its edit is applied to
   * the vault held at that moment and persisted. Resolves once the write is done; a sync is
   * scheduled only after a successful write.
   */
  private ordered(make: (v: UnlockedVault) => VaultEdit | PlannedEdit | Promise<VaultEdit | PlannedEdit>): Promise<void> {
    const applied = this.edits.run(async () => {
      const vault = this.vault;
      // The caller saw a vault; it was locked or erased while earlier changes were applied.
      if (!vault) throw new StoreError(VAULT_CLOSED_DURING_CHANGE);
      const stillHeld = this.held.check();
      const made = make(vault);
      const planned = made instanceof Promise ? await made : made;
      if (!stillHeld() || !this.vault) throw new StoreError(VAULT_CLOSED_DURING_CHANGE);
      return { written: this.applyEdit(typeof planned === 'function' ? { edit: planned } : planned) };
    });
    return applied.then((r) => r.written);
  }

  private async applyEdit({ edit, takeBack }: PlannedEdit): Promise<void> {
    const before = this.vault!;
    const next = edit(before);
    this.vault = next;
    this.cycleEdits?.push(edit);
    this.unsaved++;
    this.emit();
    const stillHeld = this.held.check();
    try {
      await this.persist(next);
    } catch (e) {
      // A change the store refused is taken back, before any cycle may take the held vault:
      // nothing shows as saved that a lock would then lose or a cycle carry to the server, and
      // the editor that asked keeps its draft. One made on top of it meanwhile keeps it (that
      // change's own write carries both), unless it can be taken out of what was made on top.
      if (stillHeld() && this.vault === next) {
        this.vault = before;
        this.dropCycleEdit(edit);
        this.emit();
      } else if (stillHeld() && this.vault && takeBack) {
        this.vault = takeBack(this.vault);
        this.refusals.push(takeBack);
        this.dropCycleEdit(edit);
        this.emit();
      }
      throw e;
    } finally {
      this.saveEnded();
    }
    if (stillHeld() && isSyncConfigured(this.settings)) this.schedule.afterEdit();
  }

  private saveEnded(): void {
    if (--this.unsaved > 0) return;
    this.refusals = [];
    const waiting = this.allSaved;
    this.allSaved = [];
    for (const done of waiting) done();
  }

  // Resolves once no change held is waiting for its save to end (it may be that none is).
  private changesSaved(): Promise<void> {
    if (this.unsaved === 0) return Promise.resolve();
    return new Promise((done) => this.allSaved.push(done));
  }

  // Takes back an edit that a running cycle would apply to its result. The cycle holds this very
  // list, so the edit is removed from it in place: edits made later must still reach the cycle.
  private dropCycleEdit(edit: VaultEdit): void {
    const edits = this.cycleEdits;
    if (!edits) return;
    const at = edits.indexOf(edit);
    if (at >= 0) edits.splice(at, 1);
  }

  upsertItem = async (item: VaultItem): Promise<void> => {
    if (!this.vault) return;
    // The vault keeps its own copy (as a decryption would give it): the caller may go on
    // changing the object it passed, and held items are never changed.
    const own = JSON.parse(JSON.stringify(item)) as VaultItem;
    const now = this.clock.now();
    await this.ordered(() => (v) => {
      const at = v.items.findIndex((i) => i.id === own.id);
      // A change made after seeing a version beats that version, however the clocks disagree; a
      // save of an item whose deletion was merged meanwhile (an editor left open) beats the
      // deletion too, and the item comes back.
      let stamp = laterStamp(now, at >= 0 ? v.items[at].updatedAt : undefined);
      const buried = v.deletedRecords.filter((r) => r.id === own.id);
      for (const r of buried) stamp = laterStamp(stamp, r.updatedAt);
      // The version replaced goes into the new one's history, with the history both carry.
      const stamped = savedVersion(at >= 0 ? v.items[at] : undefined, own, stamp);
      const items = at >= 0 ? v.items.map((i, k) => (k === at ? stamped : i)) : [stamped, ...v.items];
      const deletedRecords = buried.length > 0 ? v.deletedRecords.filter((r) => r.id !== own.id) : v.deletedRecords;
      return { ...v, items, deletedRecords };
    });
  };

  /** Whether `items` would fit in this device's store, estimated before any is sealed. */
  importFit = (items: readonly VaultItem[]): ImportFit => importFit(items, this.store.usageBytes(), this.storeQuota);

  importItems = async (items: VaultItem[]): Promise<number> => {
    if (!this.vault || !Array.isArray(items) || items.length === 0) return 0;
    const now = this.clock.now();
    let count = 0;
    // A failed save takes the import back, even from under changes made since: nothing shows as
    // imported, nothing is left for a later write (or a cycle) to store, so importing again does
    // not duplicate.
    await this.ordered((held) => {
      // Items whose version this vault already holds (an export of this vault imported back) add
      // nothing; the earlier versions they carry join the held item's.
      const byId = new Map(held.items.map((i) => [i.id, i]));
      const known = new Map<string, VaultItem>();
      const fresh: VaultItem[] = [];
      for (const item of items) {
        const same = item && typeof item.id === 'string' ? byId.get(item.id) : undefined;
        if (same && !known.has(item.id) && holdsVersion(same, item)) known.set(item.id, item);
        else fresh.push(item);
      }
      const given = prepareImport(fresh, held, now, newItemId);
      const added = new Set<VaultItem>(given);
      const united = new Map<VaultItem, VaultItem>();
      count = given.length;
      return {
        edit: (v) => ({
          ...v,
          items: [...given, ...v.items.map((i) => {
            const theirs = known.get(i.id);
            if (!theirs) return i;
            const both = uniteItems(i, theirs);
            if (JSON.stringify(both) === JSON.stringify(i)) return i;
            united.set(both, i);
            return both;
          })],
        }),
        takeBack: (v) => ({ ...v, items: v.items.filter((i) => !added.has(i)).map((i) => united.get(i) ?? i) }),
      };
    });
    return count;  };

  /** Moves the item to the trash: a change like any other, so it syncs and can be taken back. */
  deleteItem = (id: string): Promise<void> =>
    this.changeItem(id, (item) => (isTrashed(item) ? null : { ...item, trashedAt: this.clock.now() }));

  /** Takes the item out of the trash. */
  restoreItem = (id: string): Promise<void> =>
    this.changeItem(id, (item) => {
      if (!isTrashed(item)) return null;
      const { trashedAt: _t, ...rest } = item;
      return rest as VaultItem;
    });

  /**
   * Makes the item's earlier version of that time current again: a new change whose fields are
   * that version's, so the version replaced stays in the history.
   */
  restoreVersion = (id: string, updatedAt: number): Promise<void> =>
    this.changeItem(id, (item) => {
      const version = historyOf(item).find((e) => e.updatedAt === updatedAt);
      if (!version) return null;
      const { basedOn: _b, trashedAt: _t, ...fields } = version;
      const next: VaultItem = { ...fields, id: item.id, createdAt: item.createdAt, updatedAt: item.updatedAt };
      if (isTrashed(item)) next.trashedAt = item.trashedAt;
      return next;
    });

  // One item changed from the version held when the change is applied; null changes nothing.
  private changeItem(id: string, change: (held: VaultItem) => VaultItem | null): Promise<void> {
    if (!this.vault) return Promise.resolve();
    const now = this.clock.now();
    return this.ordered(() => (v) => {
      const at = v.items.findIndex((i) => i.id === id);
      const next = at >= 0 ? change(v.items[at]) : null;
      if (!next) return v;
      const held = v.items[at];
      const changed = savedVersion(held, { ...next, updatedAt: held.updatedAt }, laterStamp(now, held.updatedAt));
      return { ...v, items: v.items.map((i, k) => (k === at ? changed : i)) };
    });
  }

  /** Deletes the item for good: a deletion record replaces it on every device. */
  deleteForever = (id: string): Promise<void> => this.bury((items) => items.filter((i) => i.id === id), (item, now) => laterStamp(now, item.updatedAt));

  /** Deletes every item in the trash for good. */
  emptyTrash = (): Promise<void> => this.bury((items) => items.filter(isTrashed), (item, now) => laterStamp(now, item.updatedAt));

  // Items thirty days in the trash become deletions of a time fixed by the item, so that every
  // device that does it first writes the same deletion.
  private purgeTrash(): Promise<void> {
    const now = this.clock.now();
    if (!this.vault?.items.some((i) => isPurgeDue(i, now))) return Promise.resolve();
    return this.bury((items) => items.filter((i) => isPurgeDue(i, now)), (item) => purgeTime(item)!);
  }

  private bury(pick: (items: VaultItem[]) => VaultItem[], time: (item: VaultItem, now: number) => number): Promise<void> {
    if (!this.vault) return Promise.resolve();
    const now = this.clock.now();
    return this.ordered(async (held) => {
      const targets = pick(held.items);
      if (targets.length === 0) return (v) => v; // nothing to delete; the vault is still written
      const tombstones: VaultRecord[] = [];
      for (const item of targets) tombstones.push(await makeTombstone(held.vaultKey, item, time(item, now)));
      const gone = new Set(targets.map((i) => i.id));
      return (v) => ({
        ...v,
        items: v.items.filter((i) => !gone.has(i.id)),
        deletedRecords: [...v.deletedRecords, ...tombstones],
      });
    });
  }

  /**
   * Whether `password` is this vault's master password now: derived with the held header's
   * settings and compared with the proof of that header; the server is not asked.
   */
  isMasterPassword = async (password: string): Promise<boolean> => {
    const vault = this.vault;
    const proof = this.proofs.current?.proof;
    if (!vault || proof === undefined) return false;
    return isCurrentMasterPassword(vault.header, password, proof);
  };

  changePassword = async (newPassword: string): Promise<void> => {
    if (!this.vault) return;
    const stillHeld = this.held.check();
    await this.changes.run(async () => {
      // A change starts from the proof the server holds: wait for a cycle that may move it (a
      // confirmation of an earlier change, a password taken from another device) to end.
      while (this.cycles.busy && stillHeld()) await this.cycles.idle();
      const recording = this.recordChange(newPassword, stillHeld);
      this.changeInFlight = recording;
      try {
        await recording;
      } finally {
        this.changeInFlight = null;
      }
      // A question left open from an earlier refusal is about a password this device no longer
      // holds: answered now, the other device's password would be taken over this change, which
      // would be lost. The change's own cycle asks again if the server still refuses.
      if (this.passwordPrompt !== null && stillHeld()) {
        this.passwordPrompt = null;
        this.proofRefused = false;
        this.emit();
      }
    });
    // The server learns the new password at once, not after the debounce.
    if (isSyncConfigured(this.settings)) void this.cycles.request();
  };

  // Re-keys the held vault and records the change; a failed save takes it back whole.
  private async recordChange(newPassword: string, stillHeld: () => boolean): Promise<void> {
    const vault = this.vault;
    if (!vault || !stillHeld()) throw new StoreError(VAULT_CLOSED_DURING_CHANGE);
    const before = vault.header;
    // rekeyVault replaces the header of what it is given: give it a copy.
    const { header, authProof } = await rekeyVault({ ...vault }, newPassword, { kdf: this.kdfParams?.() });
    if (!stillHeld()) throw new StoreError(VAULT_CLOSED_DURING_CHANGE);
    let undo: (() => void) | null = null;
    try {
      await this.ordered(async (held) => {
        undo = await this.proofs.beginChange(held, authProof);
        return (v) => ({ ...v, header });
      });
    } catch (e) {
      // Nothing of the change may reach the server: the header, the proof and the sealed
      // previous proof go back to what they were.
      (undo as (() => void) | null)?.();
      if (stillHeld() && this.vault && this.vault.header === header) {
        this.vault = { ...this.vault, header: before };
        this.emit();
      }
      throw e;
    }
  }

  /**
   * The master password set on another device: a cycle derives its keys with the server's
   * settings, checks that the server's vault has this vault's key, and takes the server's header.
   * Rejects with the cycle's message when that fails.
   */
  provideNewPassword = async (password: string): Promise<void> => {
    if (!this.vault) return;
    const stillHeld = this.held.check();
    await this.changes.run(async () => {
      await this.cycles.idle();
      if (!this.vault) return;
      this.proofs.adopt(password);
      this.proofRefused = false;
      await this.cycles.request();
    });
    this.requireCycleDone(stillHeld);
  };

  // What a prompt that ran a cycle tells the user: its failure, or that a lock cut it off.
  private requireCycleDone(stillHeld: () => boolean): void {
    if (!stillHeld() || !this.vault) throw new StoreError(VAULT_CLOSED_DURING_CHECK);
    if (this.syncState !== 'ok') throw new Error(this.syncMessage || 'Sync failed');
  }

  /**
   * The server lost the account (wiped or reinstalled at the same address): register this vault
   * there again. A name taken meanwhile keeps the question open.
   */
  uploadVaultAgain = async (): Promise<void> => {
    if (!this.vault) return;
    const stillHeld = this.held.check();
    this.uploadAgainOffer = true;
    this.proofRefused = false;
    try {
      await this.cycles.request();
    } finally {
      this.uploadAgainOffer = false;
    }
    this.requireCycleDone(stillHeld);
  };

  /** The user put the question off; an edit or "Sync now" meets the refusal and asks again. */
  dismissNewPasswordPrompt = (): void => {
    if (this.passwordPrompt === null && !this.serverWentBack) return;
    this.passwordPrompt = null;
    this.serverWentBack = false;
    this.emit();
  };

  /** Takes the settings at once; should the store refuse them, they go back and the promise says why. */
  updateSettings = async (settings: Settings): Promise<void> => {
    const next: Settings = { ...settings };
    const previous = { settings: this.settings, unknown: this.syncAddressUnknown, synced: this.synced, holds: this.serverHoldsVault };
    this.applySettings(next);
    try {
      await this.writes.run(() => this.store.saveSettings(next));
    } catch (e) {
      if (this.settings === next) {
        this.applySettings(previous.settings);
        this.syncAddressUnknown = previous.unknown;
        this.synced = previous.synced;
        this.serverHoldsVault = previous.holds;
        this.emit();
      }
      throw e;
    }
  };

  private applySettings(next: Settings): void {
    const before = autoLockDelay(this.settings);
    // Another server holds none of this vault as far as this device knows.
    if (trimmedSyncUrl(next) !== trimmedSyncUrl(this.settings)) {
      this.synced = new WeakSet();
      this.serverHoldsVault = false;
      this.forgetToken();
    }
    this.settings = next;
    this.syncAddressUnknown = false;
    if (autoLockDelay(next) !== before) this.armAutoLock();
    this.emit();
  };

  exportVault = (): string => {
    if (!this.vault) return '{}';
    return exportDocument(this.vault.items, this.clock.now());
  };

  blankItem = (type: string): VaultItem => makeBlankItem(type, newItemId(), this.clock.now());

  // ---- sync ----

  syncNow = (): Promise<void> => {
    this.proofRefused = false;
    return this.cycles.request();
  };

  // A cycle nobody asked for (a retry, the periodic one, the window shown again): only while
  // unlocked with a sync address, and never while the server's refusal waits for the user.
  private autoCycle(): void {
    if (this.status !== 'unlocked' || !this.vault || this.proofRefused || this.serverWentBack || !isSyncConfigured(this.settings)) return;
    void this.cycles.request();
  }

  private runOneCycle = async (run: RunningCycle): Promise<void> => {
    // A change of master password being recorded decides which proof this cycle logs in with.
    while (this.changeInFlight) await run.step(this.changeInFlight.catch(() => undefined));
    // A change still being saved may yet be refused and taken back: the server must not get it.
    while (this.unsaved > 0) await run.step(this.changesSaved());
    const url = trimmedSyncUrl(this.settings);
    const vault = this.vault;
    const proof = this.proofs.current;
    if (!vault || !proof || url === '') return;

    this.syncState = 'syncing';
    this.syncMessage = 'Syncing\u2026';
    this.emit();
    // The cycle pulls whatever is new; a wait under way would only wake up for its own push.
    this.news?.stop();
    const news = this.newsReceived;
    this.newsReceived = null;
    const token = this.heldToken;
    const reusable =
      token && token.url === url && token.account === vault.header.account && proof.kind === 'settled' && token.proof === proof.proof
        ? token.token
        : null;

    const edits: VaultEdit[] = [];
    this.cycleEdits = edits;
    const account = vault.header.account;
    const uploadAgain = this.uploadAgainOffer;
    this.uploadAgainOffer = false;
    let next: UnlockedVault;
    let fromServer: UnlockedVault;
    let merged: EncryptedVault;
    let result: CycleResult;
    try {
      const outcome = await run.step(
        this.sync.cycle({
          syncUrl: url,
          account,
          proof,
          vault,
          signal: run.signal,
          knownVersion: this.memory.seenVersion(url, account),
          uploadAgain,
          synced: this.lastSynced?.url === url && this.lastSynced.account === account ? this.lastSynced : null,
          proofChangeSent: () => this.proofs.changeSent(proof, account),
          token: reusable,
          news,
        }),
      );
      if (outcome.status === 'failed') {
        // What the cycle settled before it failed still holds; an adoption ends unadopted.
        if (proof.kind === 'adopting') this.proofs.stopAdopting();
        if (this.proofs.current === proof) this.proofs.finish(proof, outcome.proof);
        this.fail(outcome.kind, outcome.message);
        return;
      }
      result = outcome.result;
      this.proofs.finish(proof, outcome.proof);
      merged = result.merged;
      fromServer = result.vault ?? (await run.step(decryptMerged(vault, merged)));
      // Changes made meanwhile are made again on the result once their saves have ended: one the
      // store refused has left the list by then.
      while (this.unsaved > 0) await run.step(this.changesSaved());
      next = edits.reduce((v, edit) => edit(v), fromServer);
    } catch (e) {
      if (proof.kind === 'adopting') this.proofs.stopAdopting();
      throw e;
    } finally {
      if (this.cycleEdits === edits) this.cycleEdits = null;
    }

    // The server holds every record of the merged document: what this cycle opened of it is on
    // the server; what edits made meanwhile replaced is not.
    for (const i of fromServer.items) this.synced.add(i);
    for (const r of fromServer.deletedRecords) this.synced.add(r as VaultRecord);
    // The next pull brings most of the accepted records back; they need not be opened again.
    if (result.syncedRecords) next.records.rememberSynced(result.syncedRecords);
    this.vault = next;
    this.emit();
    // What the server holds now is remembered with the document: the version merged (so that a
    // server going back is noticed) and its records (so that an unlock knows what is synced).
    const remembered = {
      ...(typeof result.version === 'number' ? this.memory.versionValues(url, account, result.version, uploadAgain) : {}),
      ...this.memory.heldRecordsValues(url, account, merged.records),
    };
    if (edits.length === 0) {
      // Nothing changed meanwhile: store the merged document as received.
      const doc = merged;
      await run.step(
        this.writes.runForHeldVault(async (notErased) => {
          if (!notErased()) return;
          await this.store.saveVault(doc, remembered);
          if (this.measureStorage()) this.emit();
        }),
      );
    } else {
      await run.step(this.persist(next));
      // Without the memory a later rollback goes unnoticed, and an unlock counts every item as
      // not on the server until the next cycle, but nothing is lost.
      await run.step(this.writes.runForHeldVault((notErased) => (notErased() ? this.store.commit({ values: remembered }) : undefined)).catch(() => undefined));
    }
    this.serverHoldsVault = true;
    if (typeof result.version === 'number') this.lastSynced = { url, account, version: result.version, document: merged };
    this.passwordPrompt = null;
    this.proofRefused = false;
    this.serverWentBack = false;
    this.syncState = 'ok';
    this.syncMessage = `Synced \u00b7 ${this.formatTime(this.clock.now())}`;
    this.schedule.afterSuccess();
    this.keepToken(url, account, result);
    this.emit();
    // Another device may have moved an item to the trash long ago.
    void this.purgeTrash().catch(() => undefined);
  };

  // Keeps the finished cycle's token for the proof the server holds now, and waits for news
  // after the version it merged.
  private keepToken(url: string, account: string, result: CycleResult): void {
    const proof = this.proofs.current;
    if (!result.token || proof?.kind !== 'settled') {
      this.forgetToken();
      return;
    }
    this.heldToken = { url, account, proof: proof.proof, token: result.token };
    if (this.news && this.status === 'unlocked' && typeof result.version === 'number') {
      this.news.start({ syncUrl: url, token: result.token, since: result.version });
    }
  }

  private forgetToken(): void {
    this.heldToken = null;
    this.newsReceived = null;
    this.news?.stop();
  }

  private fail(kind: CycleFailureKind, message: string): void {
    // A failed cycle logs in afresh next time; news waits for a cycle that finishes.
    this.forgetToken();
    if (kind === 'changed-elsewhere' || kind === 'account-taken') {
      this.passwordPrompt = kind;
      this.proofRefused = true;
    }
    if (kind === 'server-went-back') this.serverWentBack = true;
    this.syncState = 'error';
    this.syncMessage = message || 'Sync failed';
    if (this.status === 'unlocked' && this.vault) this.schedule.afterFailure(kind);
    this.emit();
  }

  // ---- auto-lock ----

  private armAutoLock(): void {
    if (this.status === 'unlocked') this.autoLock.arm(autoLockDelay(this.settings));
    else this.autoLock.disarm();
  }
}
