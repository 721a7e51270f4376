// The vault store reads and writes synchronously; the extension's storage is asynchronous. The
// mirror holds the extension's stored values in memory, loaded once before the session starts,
// and passes every write on in order. A record store can replace it behind the same interface.
import type { KeyValueStorage } from '../../engine';

/** Where the values really live (chrome.storage.local, directly or through the service worker). */
export interface StorageArea {
  loadAll(): Promise<Record<string, string>>;
  set(key: string, value: string): Promise<void>;
  remove(key: string): Promise<void>;
}

export class StorageMirror implements KeyValueStorage {
  private readonly values = new Map<string, string>();
  private writes: Promise<void> = Promise.resolve();
  /** The last write that failed, until a later write succeeds. */
  failure: unknown = null;

  private constructor(private readonly area: StorageArea) {}

  static async open(area: StorageArea): Promise<StorageMirror> {
    const mirror = new StorageMirror(area);
    for (const [k, v] of Object.entries(await area.loadAll())) if (typeof v === 'string') mirror.values.set(k, v);
    return mirror;
  }

  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    this.values.set(key, value);
    this.queue(() => this.area.set(key, value));
  }

  removeItem(key: string): void {
    this.values.delete(key);
    this.queue(() => this.area.remove(key));
  }

  /** Resolves once every write asked for so far reached the area. */
  flushed(): Promise<void> {
    return this.writes;
  }

  private queue(write: () => Promise<void>): void {
    this.writes = this.writes.then(write).then(
      () => { this.failure = null; },
      (e) => { this.failure = e; },
    );
  }
}

/** chrome.storage.local as an area (the service worker's, or a background page's). */
export const chromeLocalArea: StorageArea = {
  loadAll: async () => (await chrome.storage.local.get(null)) as Record<string, string>,
  set: (key, value) => chrome.storage.local.set({ [key]: value }),
  remove: (key) => chrome.storage.local.remove(key),
};
