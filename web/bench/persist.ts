// Saving one edit of a large vault through the session (seal what changed, the document's text,
// the store write), against JSON.stringify of the plaintext items alone.
import {
  encryptVault, RecordCache, vaultText, VaultSession, newItemId, randomBytes, base64urlEncode, RecordBackend, SETTINGS_KEY,
  type KeyValueStorage, type StoreBackend, type StoreChange, type SyncFunctions, type UnlockedVault,
} from '../engine';
import { makeBlankItem, savedVersion, type VaultItem } from '../items';

const WORDS = ['mail', 'bank', 'cloud', 'shop', 'forum', 'work', 'vpn', 'router', 'git', 'photo', 'news', 'travel'];

/** A mix like a real vault: mostly logins, some notes, cards, servers and keys. */
export function realisticItems(n: number): VaultItem[] {
  const items: VaultItem[] = [];
  const now = 1_700_000_000_000;
  for (let i = 0; i < n; i++) {
    const word = WORDS[i % WORDS.length];
    const kind = i % 10;
    const type = kind < 6 ? 'login' : kind === 6 ? 'secureNote' : kind === 7 ? 'card' : kind === 8 ? 'server' : 'apiKey';
    const item = makeBlankItem(type, newItemId(), now - i * 60_000);
    item.name = `${word[0].toUpperCase()}${word.slice(1)} account ${i}`;
    if (type === 'login') {
      item.username = `user${i}@example.org`;
      item.password = base64urlEncode(randomBytes(15));
      item.uris = [{ uri: `https://${word}${i}.example.com/login`, match: 'domain' }];
      if (i % 5 === 0) item.totp = 'JBSWY3DPEHPK3PXP';
    } else if (type === 'secureNote') {
      item.content = `Recovery codes for ${word}:\n${Array.from({ length: 8 }, () => base64urlEncode(randomBytes(6))).join('\n')}`;
    } else if (type === 'card') {
      Object.assign(item, { cardholder: 'Alex Example', number: '4111111111111111', brand: 'Visa', expMonth: '08', expYear: '2029', cvv: '123' });
    } else if (type === 'server') {
      Object.assign(item, { host: `10.0.${i % 255}.${(i * 7) % 255}`, port: '22', username: 'deploy', password: base64urlEncode(randomBytes(18)) });
    } else {
      Object.assign(item, { provider: 'Stripe', key: `sk_live_${base64urlEncode(randomBytes(24))}`, endpoint: 'https://api.example.com/v1' });
    }
    if (i % 3 === 0) item.notes = `Created for the ${word} project; rotate yearly.`;
    if (i % 4 === 0) item.tags = [word, 'personal'];
    if (i % 7 === 0) item.favorite = true;
    items.push(item);
  }
  return items;
}

/**
 * Each item given `count` earlier versions, as that many saves would leave them: every other
 * one a new password (where the item has one), every one a new line of notes.
 */
export function withVersions(items: VaultItem[], count: number): VaultItem[] {
  if (count <= 0) return items;
  return items.map((item) => {
    let current = item;
    for (let k = 1; k <= count; k++) {
      const next: VaultItem = { ...current, notes: `Revision ${k} of ${String(item.name)}` };
      if (typeof current.password === 'string' && k % 2 === 0) next.password = base64urlEncode(randomBytes(15));
      current = savedVersion(current, next, current.updatedAt + 60_000);
    }
    return current;
  });
}

export interface PersistFigures {
  /** Where the vault was kept: Web Storage (one value) or the record store (IndexedDB). */
  store: string;
  items: number;
  /** Earlier versions each item holds. */
  versions: number;
  runs: number;
  /** One edit saved through the session: from upsertItem to its write on the store. */
  saveMs: number[];
  /** Of which the store's write (setItem, or the IndexedDB transaction). */
  writeMs: number[];
  /** Of which the document's text (records remembered from earlier saves). */
  textMs: number[];
  /** The whole vault sealed again, as every save did before records were kept. */
  fullSealMs: number[];
  stringifyMs: number[];
  documentChars: number;
  plaintextChars: number;
  writeError: string | null;
}

/** A store that times its own writes. */
class TimedStorage implements KeyValueStorage {
  lastWriteMs = 0;
  constructor(private readonly inner: KeyValueStorage) {}
  getItem(key: string): string | null {
    return this.inner.getItem(key);
  }
  setItem(key: string, value: string): void {
    const t = performance.now();
    try {
      this.inner.setItem(key, value);
    } finally {
      this.lastWriteMs = performance.now() - t;
    }
  }
  removeItem(key: string): void {
    this.inner.removeItem(key);
  }
}

/** A record store that times its own transactions. */
class TimedBackend implements StoreBackend {
  lastWriteMs = 0;
  constructor(private readonly inner: StoreBackend) {}
  hasVault = () => this.inner.hasVault();
  vault = () => this.inner.vault();
  value = (key: string) => this.inner.value(key);
  usageBytes = () => this.inner.usageBytes();
  quotaBytes = () => this.inner.quotaBytes();
  async commit(change: StoreChange): Promise<void> {
    const t = performance.now();
    try {
      await this.inner.commit(change);
    } finally {
      this.lastWriteMs = performance.now() - t;
    }
  }
}

const BENCH_DATABASE = 'ferrolith-bench-persist';

/** The record store on this page's IndexedDB, in a database of its own that is deleted afterwards. */
export const recordStoreBench = {
  async open(): Promise<StoreBackend> {
    await recordStoreBench.remove();
    return RecordBackend.open({ name: BENCH_DATABASE, quotaBytes: 2 ** 40 });
  },
  remove(): Promise<void> {
    return new Promise((resolve) => {
      const r = indexedDB.deleteDatabase(BENCH_DATABASE);
      r.onsuccess = r.onerror = r.onblocked = () => resolve();
    });
  },
};

const noSync: SyncFunctions = {
  cycle: () => Promise.reject(new Error('no sync in this benchmark')),
  restore: () => Promise.reject(new Error('no sync in this benchmark')),
};

/**
 * A vault of n realistic items is opened in a session (the import that fills it is not
 * measured); then, per run, one item is edited and saved: the figure a user feels after each
 * change. JSON.stringify of the plaintext items is the baseline.
 */
export async function benchPersist(
  storage: KeyValueStorage | typeof recordStoreBench, n: number, runs: number, versions = 0,
): Promise<PersistFigures> {
  const items = withVersions(realisticItems(n), versions);
  const records = storage === recordStoreBench;
  const timed = records ? new TimedBackend(await recordStoreBench.open()) : new TimedStorage(storage as KeyValueStorage);
  if (timed instanceof TimedStorage) timed.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: '', autoLockMinutes: 0 }));
  else await timed.commit({ values: { [SETTINGS_KEY]: JSON.stringify({ syncUrl: '', autoLockMinutes: 0 }) } });
  const session = new VaultSession({
    storage: timed, sync: noSync, activity: null,
    kdfParams: () => ({ alg: 'argon2id', t: 1, m: 64, p: 1, salt: base64urlEncode(randomBytes(16)) }),
  });
  const f: PersistFigures = {
    store: records ? 'IndexedDB' : 'localStorage',
    items: n, versions, runs, saveMs: [], writeMs: [], textMs: [], fullSealMs: [], stringifyMs: [], documentChars: 0, plaintextChars: 0, writeError: null,
  };
  try {
    await session.create('bench@example.org', 'bench');
    await session.importItems(items);
    for (let r = 0; r < runs; r++) {
      const held = session.getState().items;
      let t = performance.now();
      const text = JSON.stringify(held);
      f.stringifyMs.push(performance.now() - t);
      f.plaintextChars = text.length;

      const target = held[(r * 7919) % held.length];
      t = performance.now();
      await session.upsertItem({ ...target, notes: `edited in run ${r}` });
      f.saveMs.push(performance.now() - t);
      f.writeMs.push(timed.lastWriteMs);

      const vault = (session as unknown as { vault: UnlockedVault }).vault;
      const doc = await encryptVault(vault);
      t = performance.now();
      const docText = vaultText(doc);
      f.textMs.push(performance.now() - t);
      f.documentChars = docText.length;

      // The cost before: every item sealed again (an empty record cache).
      t = performance.now();
      await encryptVault({ ...vault, records: new RecordCache() });
      f.fullSealMs.push(performance.now() - t);
    }
  } catch (e) {
    f.writeError = e instanceof Error ? e.message : String(e);
  } finally {
    session.dispose();
    if (records) {
      (timed as unknown as { inner: RecordBackend }).inner.close();
      await recordStoreBench.remove();
    } else {
      const kv = storage as KeyValueStorage;
      kv.removeItem('qorv-vault:v1');
      kv.removeItem(SETTINGS_KEY);
    }
  }
  return f;
}
