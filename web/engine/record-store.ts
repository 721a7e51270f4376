// The vault in IndexedDB: the header under one entry, each record under its own, and the
// settings and the small values beside them, each change in one transaction. Everything is read
// once when the store opens, so reads stay synchronous; a save writes only the records that
// changed or moved. The first start after the vault lived in Web Storage moves it over, and
// removes it there only once the move has been committed and read back.
import { sha256 } from '../crypto';
import { base64urlEncode, utf8Encode } from './bytes';
import { StoreError } from './errors';
import { placeRecords } from './record-order';
import { DRAFT_KEY } from './drafts';
import { HELD_RECORDS_KEY, PENDING_PROOF_KEY, SEEN_VERSION_KEY } from './sync-memory';
import {
  SETTINGS_KEY, STORED_VAULT_DAMAGED, UnavailableBackend, VAULT_KEY, looksLikeVault, whatChanges, writeFailure,
  type KeyValueStorage, type StoreBackend, type StoreChange,
} from './store';
import type { EncryptedVault, VaultHeader, VaultRecord } from './types';
import { vaultText } from './vault-text';
import { SerialChain } from './serial';

export const RECORD_DB_NAME = 'qorv-vault';
const META = 'meta';
const RECORDS = 'records';
// Entries of META beside the small values (which keep their Web Storage names).
const DOCUMENT = 'document'; // { header, folders }
const DOCUMENT_TEXT = 'document-text'; // a moved document that could not be read, kept as it was
const MOVED = 'moved-from-web-storage'; // fingerprint of each value moved, by key

/** Every value the vault ever kept in Web Storage, the document first. */
export const WEB_STORAGE_KEYS = [VAULT_KEY, SETTINGS_KEY, SEEN_VERSION_KEY, PENDING_PROOF_KEY, HELD_RECORDS_KEY, DRAFT_KEY] as const;

export const STORE_UNAVAILABLE =
  "This device's storage for the vault (IndexedDB) cannot be opened, so no vault can be read or saved here.";

/**
 * What a store that has not said how much it may hold is taken to hold. WebKitGTK took 800 MB
 * from one origin without refusing; this keeps the usage figures and the import check short of it.
 */
export const RECORD_STORE_FALLBACK_QUOTA = 512 * 1024 * 1024;

interface StoredDocument {
  header: VaultHeader;
  folders: unknown[];
}

interface Entry {
  seq: number;
  record: VaultRecord;
}

type Op =
  | { store: typeof META | typeof RECORDS; key: string; value: unknown }
  | { store: typeof META | typeof RECORDS; key: string; remove: true }
  | { store: typeof RECORDS; clear: true };

/** A point of the move from Web Storage; a test throws there to stand for a start that dies. */
export type MoveStep = 'writing' | 'committed' | 'read-back' | 'removed-document';

export interface OpenRecordStoreOptions {
  indexedDB?: IDBFactory;
  /** Web Storage of the same origin, where an earlier version kept the vault. */
  legacy?: KeyValueStorage | null;
  name?: string;
  /** Bytes the origin may hold; asked of the browser when absent. */
  quotaBytes?: number;
  onMoveStep?: (step: MoveStep) => void;
}

// A record's compact JSON around its variable parts, with a 13-digit time and the comma after it.
const RECORD_FRAME_CHARS = JSON.stringify({ id: '', type: '', cipher: { iv: '', ct: '', v: 1 }, updatedAt: 1e12 }).length + 1;

// Characters of a record as compact JSON (what it adds to the vault's document), without writing it out.
function recordChars(r: VaultRecord): number {
  const c = (r as Partial<VaultRecord>).cipher;
  if (!c || typeof c.iv !== 'string' || typeof c.ct !== 'string' || typeof r.id !== 'string' || typeof r.type !== 'string' || r.deleted !== undefined) {
    return (JSON.stringify(r)?.length ?? 4) + 1;
  }
  return RECORD_FRAME_CHARS + r.id.length + r.type.length + c.iv.length + c.ct.length;
}

/** Store keys for a document's records: the id, and for a second record of one id (a damaged document) one made from it. */
function recordKeys(records: readonly VaultRecord[]): string[] {
  const seen = new Set<string>();
  return records.map((r, at) => {
    const id = r && typeof r === 'object' && typeof r.id === 'string' ? r.id : `\u0000${at}`;
    let key = id;
    for (let n = 1; seen.has(key); n++) key = `${id}\u0000${n}`;
    seen.add(key);
    return key;
  });
}

function sameRecord(a: VaultRecord, b: VaultRecord): boolean {
  return a === b || JSON.stringify(a) === JSON.stringify(b);
}

const request = <T>(r: IDBRequest<T>): Promise<T> =>
  new Promise((resolve, reject) => {
    r.onsuccess = () => resolve(r.result);
    r.onerror = () => reject(r.error);
  });

function finished(tx: IDBTransaction): Promise<void> {
  return new Promise((resolve, reject) => {
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error('The transaction failed.'));
    tx.onabort = () => reject(tx.error ?? new Error('The transaction was aborted.'));
  });
}

function openAt(factory: IDBFactory, name: string, version?: number): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let req: IDBOpenDBRequest;
    try {
      req = version === undefined ? factory.open(name) : factory.open(name, version);
    } catch (e) {
      reject(e);
      return;
    }
    req.onupgradeneeded = () => {
      const db = req.result;
      if (!db.objectStoreNames.contains(META)) db.createObjectStore(META);
      if (!db.objectStoreNames.contains(RECORDS)) db.createObjectStore(RECORDS);
    };
    req.onsuccess = () => resolve(req.result);
    req.onerror = () => reject(req.error);
    req.onblocked = () => reject(new Error('The store is held open by an older version of the program.'));
  });
}

// At whatever version the database has; one made without the stores (by another page of the
// origin, say) gets them in a version of its own.
async function openDatabase(factory: IDBFactory, name: string): Promise<IDBDatabase> {
  const db = await openAt(factory, name);
  if (db.objectStoreNames.contains(META) && db.objectStoreNames.contains(RECORDS)) return db;
  const version = db.version;
  db.close();
  return openAt(factory, name, version + 1);
}

interface Contents {
  document: StoredDocument | null;
  documentText: string | null;
  moved: Record<string, string>;
  values: Map<string, string>;
  entries: Map<string, Entry>;
  order: string[];
}

async function readAll(db: IDBDatabase): Promise<Contents> {
  const tx = db.transaction([META, RECORDS], 'readonly');
  const meta = tx.objectStore(META);
  const recs = tx.objectStore(RECORDS);
  const [metaKeys, metaValues, recKeys, recValues] = await Promise.all([
    request(meta.getAllKeys()), request(meta.getAll()), request(recs.getAllKeys()), request(recs.getAll()),
  ]);
  await finished(tx);
  const contents: Contents = { document: null, documentText: null, moved: {}, values: new Map(), entries: new Map(), order: [] };
  metaKeys.forEach((k, at) => {
    const v: unknown = metaValues[at];
    if (k === DOCUMENT) {
      const d = v as StoredDocument;
      if (d && typeof d === 'object' && looksLikeVault({ header: d.header, records: [] })) contents.document = d;
      else contents.documentText = '';
    } else if (k === DOCUMENT_TEXT) {
      if (typeof v === 'string') contents.documentText = v;
    } else if (k === MOVED) {
      if (v && typeof v === 'object') contents.moved = v as Record<string, string>;
    } else if (typeof k === 'string' && typeof v === 'string') {
      contents.values.set(k, v);
    }
  });
  recKeys.forEach((k, at) => {
    const e = recValues[at] as Entry;
    if (typeof k === 'string' && e && typeof e === 'object' && typeof e.seq === 'number') contents.entries.set(k, e);
  });
  contents.order = [...contents.entries.keys()].sort((a, b) => contents.entries.get(a)!.seq - contents.entries.get(b)!.seq);
  return contents;
}

async function fingerprint(text: string): Promise<string> {
  return base64urlEncode(await sha256(utf8Encode(text)));
}

export class RecordBackend implements StoreBackend {
  private readonly queue = new SerialChain();
  private chars = 0;

  private constructor(
    private readonly db: IDBDatabase,
    private contents: Contents,
    private readonly quota: number,
  ) {
    this.recount();
  }

  /** Opens the store, moving the vault over from Web Storage first when it is still there. */
  static async open(options: OpenRecordStoreOptions = {}): Promise<RecordBackend> {
    const factory = options.indexedDB ?? (typeof indexedDB === 'undefined' ? undefined : indexedDB);
    if (!factory) throw new StoreError(STORE_UNAVAILABLE);
    let db: IDBDatabase;
    let contents: Contents;
    try {
      db = await openDatabase(factory, options.name ?? RECORD_DB_NAME);
      contents = await readAll(db);
    } catch {
      throw new StoreError(STORE_UNAVAILABLE);
    }
    const backend = new RecordBackend(db, contents, options.quotaBytes ?? (await originQuota()));
    if (options.legacy) await backend.moveFrom(options.legacy, options.onMoveStep ?? (() => {}));
    return backend;
  }

  close(): void {
    this.db.close();
  }

  hasVault(): boolean {
    return this.contents.document !== null || this.contents.documentText !== null;
  }

  vault(): EncryptedVault | null {
    const c = this.contents;
    if (c.documentText !== null) {
      if (c.documentText === '') return null;
      throw new StoreError(STORED_VAULT_DAMAGED);
    }
    if (!c.document) return null;
    const records = c.order.map((k) => c.entries.get(k)!.record);
    return { header: c.document.header, records, folders: c.document.folders };
  }

  value(key: string): string | null {
    return this.contents.values.get(key) ?? null;
  }

  usageBytes(): number {
    return 2 * this.chars;
  }

  quotaBytes(): number {
    return this.quota;
  }

  commit(change: StoreChange): Promise<void> {
    return this.queue.run(() => this.write(change));
  }

  private recount(): void {
    const c = this.contents;
    let chars = 0;
    if (c.document) chars += JSON.stringify(c.document).length;
    if (c.documentText) chars += c.documentText.length;
    for (const [k, v] of c.values) chars += k.length + v.length;
    // Records count as the document text they make, as the import check estimates them.
    for (const e of c.entries.values()) chars += recordChars(e.record);
    this.chars = chars;
  }

  // The operations that take the stored contents to what `change` asks for, and those contents.
  // The operations that take the stored contents to what `change` asks for, those contents, and
  // how many characters they add to the usage (null: count again).
  private plan(change: StoreChange, ops: Op[]): { next: Contents; grows: number | null } {
    const c = this.contents;
    const next: Contents = { ...c, values: new Map(c.values) };
    let grows: number | null = 0;
    if (change.vault !== undefined) {
      if (c.documentText !== null) {
        ops.push({ store: META, key: DOCUMENT_TEXT, remove: true });
        next.documentText = null;
        grows = null;
      }
      if (change.vault === null) {
        if (c.document) ops.push({ store: META, key: DOCUMENT, remove: true });
        if (c.entries.size > 0) ops.push({ store: RECORDS, clear: true });
        next.document = null;
        next.entries = new Map();
        next.order = [];
        grows = null;
      } else {
        const doc = change.vault;
        const stored: StoredDocument = { header: doc.header, folders: doc.folders };
        const before = c.document ? JSON.stringify(c.document) : '';
        const after = JSON.stringify(stored);
        if (before !== after) ops.push({ store: META, key: DOCUMENT, value: stored });
        if (grows !== null) grows += after.length - before.length;
        next.document = stored;
        const keys = recordKeys(doc.records);
        // An edit keeps every record in its place: then each keeps its number, and only what
        // changed is looked at beyond its key.
        const sameOrder = keys.length === c.order.length && keys.every((k, at) => k === c.order[at]);
        const placed = sameOrder ? null : placeRecords(keys, (k) => c.entries.get(k)?.seq);
        const entries = sameOrder ? new Map(c.entries) : new Map<string, Entry>();
        keys.forEach((key, at) => {
          const record = doc.records[at];
          const held = c.entries.get(key);
          const seq = placed ? placed.get(key)! : held!.seq;
          if (held && held.seq === seq && sameRecord(held.record, record)) {
            if (!sameOrder) entries.set(key, held);
            return;
          }
          const entry = { seq, record };
          ops.push({ store: RECORDS, key, value: entry });
          entries.set(key, entry);
          if (grows !== null) grows += recordChars(record) - (held ? recordChars(held.record) : 0);
        });
        if (!sameOrder) {
          for (const [key, held] of c.entries) {
            if (entries.has(key)) continue;
            ops.push({ store: RECORDS, key, remove: true });
            if (grows !== null) grows -= recordChars(held.record);
          }
        }
        next.entries = entries;
        next.order = keys;
      }
    }
    for (const [key, value] of Object.entries(change.values ?? {})) {
      const old = c.values.get(key);
      if (value === null) {
        if (old !== undefined) ops.push({ store: META, key, remove: true });
        next.values.delete(key);
      } else if (old !== value) {
        ops.push({ store: META, key, value });
        next.values.set(key, value);
      }
      const was = old === undefined ? 0 : key.length + old.length;
      const is = value === null ? 0 : key.length + value.length;
      if (grows !== null) grows += is - was;
    }
    return { next, grows };
  }

  private async write(change: StoreChange, step?: () => void): Promise<void> {
    const ops: Op[] = [];
    const { next, grows } = this.plan(change, ops);
    if (ops.length > 0) {
      try {
        await this.run(ops, step);
      } catch (e) {
        throw writeFailure(whatChanges(change), e);
      }
    }
    this.contents = next;
    if (grows === null) this.recount();
    else this.chars += grows;
  }

  private async run(ops: Op[], step?: () => void): Promise<void> {
    // Strict: the change is on disk before it counts as saved.
    const tx = this.db.transaction([META, RECORDS], 'readwrite', { durability: 'strict' });
    const done = finished(tx);
    try {
      for (const op of ops) {
        const store = tx.objectStore(op.store);
        if ('clear' in op) store.clear();
        else if ('remove' in op) store.delete(op.key);
        else store.put(op.value, op.key);
      }
      step?.();
    } catch (e) {
      try {
        tx.abort();
      } catch {
        /* already ended */
      }
      await done.catch(() => undefined);
      throw e;
    }
    await done;
  }

  // ---- the move from Web Storage ----

  private holdsAnything(): boolean {
    return this.hasVault() || this.contents.values.size > 0;
  }

  private async moveFrom(legacy: KeyValueStorage, at: (step: MoveStep) => void): Promise<void> {
    const found = new Map<string, string>();
    try {
      for (const key of WEB_STORAGE_KEYS) {
        const v = legacy.getItem(key);
        if (v !== null) found.set(key, v);
      }
    } catch {
      return; // Web Storage cannot be read: nothing can be moved, and nothing is removed
    }
    if (found.size === 0) return;
    const prints = new Map<string, string>();
    for (const [k, v] of found) prints.set(k, await fingerprint(v));

    // Values a committed move holds already: an earlier start died before it removed them.
    const left = new Map<string, string>();
    for (const [k, v] of found) if (this.contents.moved[k] !== prints.get(k)) left.set(k, v);
    if (left.size > 0 && !this.holdsAnything()) await this.commitMove(left, prints, at);
    else if (left.size > 0) return; // this store is the vault's now; what Web Storage has left is not taken over it
    // The document goes first: its removal is what ends the move. A removal refused now is
    // tried again at the next start, which finds the value moved already.
    for (const key of WEB_STORAGE_KEYS) {
      if (!found.has(key)) continue;
      try {
        legacy.removeItem(key);
      } catch {
        continue;
      }
      if (key === VAULT_KEY) at('removed-document');
    }
  }

  private async commitMove(values: Map<string, string>, prints: Map<string, string>, at: (step: MoveStep) => void): Promise<void> {
    const text = values.get(VAULT_KEY);
    let doc: EncryptedVault | null = null;
    let damaged: string | null = null;
    if (text !== undefined && text !== '') {
      try {
        const parsed: unknown = JSON.parse(text);
        if (looksLikeVault(parsed)) doc = parsed;
        else damaged = text;
      } catch {
        damaged = text;
      }
    }
    const small: Record<string, string> = {};
    for (const [k, v] of values) if (k !== VAULT_KEY) small[k] = v;
    const moved: Record<string, string> = {};
    for (const [k, p] of prints) moved[k] = p;

    const ops: Op[] = [{ store: RECORDS, clear: true }];
    let { next } = this.plan({ vault: doc ?? null, values: small }, ops);
    if (damaged !== null) {
      ops.push({ store: META, key: DOCUMENT_TEXT, value: damaged });
      next = { ...next, documentText: damaged };
    }
    ops.push({ store: META, key: MOVED, value: moved });
    try {
      await this.run(ops, () => at('writing'));
    } catch (e) {
      throw e instanceof StoreError ? e : writeFailure('vault', e);
    }
    at('committed');
    this.contents = { ...next, moved };
    this.recount();

    // Read back from the database itself: Web Storage is cleared only for what is really there.
    const back = await readAll(this.db);
    const again = new RecordBackend(this.db, back, this.quota);
    const same =
      (doc === null ? !again.contents.document : again.contents.document !== null && vaultText(again.vault()!) === vaultText(doc)) &&
      (damaged === null || back.documentText === damaged) &&
      Object.entries(small).every(([k, v]) => back.values.get(k) === v);
    if (!same) throw new StoreError('The vault could not be moved to the new store on this device; it is still where it was.');
    at('read-back');
  }
}

async function originQuota(): Promise<number> {
  try {
    const estimate = await navigator.storage.estimate();
    if (typeof estimate.quota === 'number' && estimate.quota > 0) return estimate.quota;
  } catch {
    /* not offered here */
  }
  return RECORD_STORE_FALLBACK_QUOTA;
}

/** Asks the browser to keep this origin's data under storage pressure; where it cannot say, nothing changes. */
export async function askPersistentStorage(): Promise<boolean> {
  try {
    return await navigator.storage.persist();
  } catch {
    return false;
  }
}

/** The store the window's page keeps its vault in, and why it cannot be used when it cannot. */
export interface DeviceStore {
  backend: StoreBackend;
  problem: string | null;
}

/**
 * Opens the page's record store, moving over what an earlier version left in Web Storage. A store
 * that cannot be opened is not replaced by another: the screens say why nothing can be kept.
 */
export async function openDeviceStore(): Promise<DeviceStore> {
  let legacy: KeyValueStorage | null = null;
  try {
    legacy = typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    legacy = null; // Web Storage refused: nothing to move
  }
  try {
    const backend = await RecordBackend.open({ legacy });
    void askPersistentStorage();
    return { backend, problem: null };
  } catch (e) {
    const problem = e instanceof StoreError ? e.message : STORE_UNAVAILABLE;
    return { backend: new UnavailableBackend(problem), problem };
  }
}
