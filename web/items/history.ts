// Earlier versions of an item, kept inside the item itself (so they are sealed with it and the
// server learns nothing new). A version is the item as it was, without its own history; it is
// stored as the members in which it differs from the current version, so that an earlier
// password costs its own few bytes, not a whole item. Every device that meets two versions of one
// item unites their versions into one set and keeps the same part of it, so the result depends
// only on which versions were met, never on the order.
import type { VaultItem } from './types';

/** Earlier versions always kept, newest first, whatever their size. */
export const HISTORY_VERSIONS = 10;
/** Beyond those, earlier versions that hold a password, of the year before the current version. */
export const PASSWORD_VERSIONS = 20;
export const PASSWORD_WINDOW_MS = 365 * 24 * 60 * 60 * 1000;
/** A version kept only for its password takes at most this much JSON text. */
export const PASSWORD_VERSION_MAX_CHARS = 4096;

// Members that describe the item's place in time and in the trash, written after every field.
const TAIL = ['basedOn', 'trashedAt', 'history'] as const;

interface Version {
  item: VaultItem;
  key: string; // content with the members sorted: equal versions give equal keys
  text: string;
}

const isObject = (v: unknown): v is Record<string, unknown> => !!v && typeof v === 'object' && !Array.isArray(v);

function versionOf(value: Record<string, unknown>): Version {
  const { history: _ignored, ...rest } = value;
  const item = rest as VaultItem;
  const key = JSON.stringify(Object.keys(item).sort().map((k) => [k, item[k]]));
  return { item, key, text: JSON.stringify(item) };
}

// Newest first; equal times by content, the same on every device.
function newer(a: Version, b: Version): number {
  if (a.item.updatedAt !== b.item.updatedAt) return b.item.updatedAt - a.item.updatedAt;
  return a.key < b.key ? 1 : a.key > b.key ? -1 : 0;
}

// Stored: { updatedAt, fields: the members that differ from the current version, removed: the
// members the current version has and this one had not }, members in sorted order so that every
// device writes the same text.
function encoded(current: VaultItem, version: VaultItem): Record<string, unknown> {
  const fields: Record<string, unknown> = {};
  const removed: string[] = [];
  for (const k of Object.keys(version).sort()) {
    if (k === 'updatedAt' || k === 'history') continue;
    if (!(k in current) || JSON.stringify(current[k]) !== JSON.stringify(version[k])) fields[k] = version[k];
  }
  for (const k of Object.keys(current).sort()) {
    if (k !== 'updatedAt' && k !== 'history' && !(k in version)) removed.push(k);
  }
  const entry: Record<string, unknown> = { updatedAt: version.updatedAt, fields };
  if (removed.length > 0) entry.removed = removed;
  return entry;
}

function decoded(current: Record<string, unknown>, entry: Record<string, unknown>): VaultItem | null {
  const fields = entry.fields;
  if (!isObject(fields)) {
    // A whole version (as a file of ours may hold one): only a version of this very item.
    return entry.id === current.id ? ({ ...entry } as VaultItem) : null;
  }
  const removed = Array.isArray(entry.removed) ? entry.removed.filter((k): k is string => typeof k === 'string') : [];
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(current)) if (k !== 'history' && !removed.includes(k)) out[k] = v;
  for (const [k, v] of Object.entries(fields)) if (k !== 'history' && k !== 'id') out[k] = v;
  out.updatedAt = entry.updatedAt;
  return out as VaultItem;
}

/** The item's earlier versions, whole and newest first; entries that are not versions are left out. */
export function historyOf(item: VaultItem): VaultItem[] {
  const h = item.history;
  if (!Array.isArray(h)) return [];
  const out: VaultItem[] = [];
  for (const e of h) {
    if (!isObject(e) || !Number.isFinite(e.updatedAt)) continue;
    const v = decoded(item, e);
    if (v) out.push(v);
  }
  return out;
}

/**
 * The item under another id (an imported copy), its earlier versions with it, no time later than
 * `latest`; earlier versions stay before the current one.
 */
export function asItemWithId(item: VaultItem, id: string, latest: number): VaultItem {
  const capped = (t: unknown) => (typeof t === 'number' && t > latest ? latest : t);
  const updatedAt = capped(item.updatedAt) as number;
  const copy: VaultItem = { ...item, id, createdAt: capped(item.createdAt) as number, updatedAt };
  if (!Array.isArray(item.history)) return copy;
  const before = Number.isFinite(updatedAt) ? updatedAt - 1 : latest;
  const earlier = historyOf(item).map((e) => ({ ...e, id, updatedAt: Math.min(e.updatedAt, before) }));
  return arranged(copy, earlier);
}

function collect(into: Map<string, Version>, values: Iterable<Record<string, unknown>>): void {
  for (const value of values) {
    if (!Number.isFinite(value.updatedAt)) continue;
    const v = versionOf(value);
    const held = into.get(v.key);
    // The same version written with its members in another order: the same text wins everywhere.
    if (!held || v.text < held.text) into.set(v.key, v);
  }
}

function holdsPassword(item: VaultItem): boolean {
  return typeof item.password === 'string' && item.password !== '';
}

// Which earlier versions stay: the newest few whole, then the newest few that hold a password
// of the year before the current version, each small. Each rule is "the first N of a list sorted
// the same way everywhere", so cutting, uniting and cutting again keeps what one cut of the whole
// union keeps.
function kept(current: Version, earlier: Version[]): VaultItem[] {
  const out = earlier.slice(0, HISTORY_VERSIONS).map((v) => v.item);
  const since = current.item.updatedAt - PASSWORD_WINDOW_MS;
  let extra = 0;
  for (const v of earlier.slice(HISTORY_VERSIONS)) {
    if (extra === PASSWORD_VERSIONS) break;
    if (v.item.updatedAt >= since && holdsPassword(v.item) && v.text.length <= PASSWORD_VERSION_MAX_CHARS) {
      out.push(v.item);
      extra++;
    }
  }
  return out;
}

/** The item's members with basedOn, trashedAt and its earlier versions last, in that order. */
function arranged(item: VaultItem, history: VaultItem[]): VaultItem {
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(item)) if (!(TAIL as readonly string[]).includes(k)) out[k] = v;
  if (item.basedOn !== undefined) out.basedOn = item.basedOn;
  if (item.trashedAt !== undefined) out.trashedAt = item.trashedAt;
  if (history.length > 0) out.history = history.map((v) => encoded(out as VaultItem, v));
  return out as VaultItem;
}

function settle(current: Version, all: Map<string, Version>): VaultItem {
  all.delete(current.key);
  const earlier = [...all.values()].sort(newer);
  return arranged(current.item, kept(current, earlier));
}

/**
 * Two versions of one item united: the current version is the later one (equal times: the
 * greater content), and every other version either side holds is in the history, cut to the
 * limits. Commutative and associative, so devices agree byte for byte.
 */
export function uniteItems(a: VaultItem, b: VaultItem): VaultItem {
  const all = new Map<string, Version>();
  collect(all, [a, ...historyOf(a), b, ...historyOf(b)]);
  const current = [...all.values()].sort(newer)[0];
  return settle(current, all);
}

/** The item with `earlier` (whole versions of it, such as an import's earlier passwords) in its history, cut to the limits. */
export function withEarlierVersions(item: VaultItem, earlier: VaultItem[]): VaultItem {
  const all = new Map<string, Version>();
  collect(all, [...historyOf(item), ...earlier.filter((v) => v.updatedAt < item.updatedAt)]);
  const current = versionOf(item);
  all.set(current.key, current);
  return settle(current, all);
}

/** Whether `item`, as current version or in its history, already holds `version` (its history aside). */
export function holdsVersion(item: VaultItem, version: VaultItem): boolean {
  if (version.id !== item.id) return false;
  const key = versionOf(version).key;
  return [item, ...historyOf(item)].some((v) => versionOf(v).key === key);
}

/**
 * A change of an item: `next` (stamped `updatedAt`) becomes the current version and `held`, with
 * its history, goes into its history. What `next` carries as history is not read: it is stored
 * against the version it came with, which `next` no longer is. `basedOn` records the version the
 * change was made from (the one `next` carries when it came from an editor), which tells later
 * whether a version was replaced from elsewhere.
 */
export function savedVersion(held: VaultItem | undefined, next: VaultItem, updatedAt: number): VaultItem {
  const from = Number.isFinite(next.updatedAt) ? next.updatedAt : held?.updatedAt;
  const all = new Map<string, Version>();
  if (held) collect(all, [held, ...historyOf(held)]);
  const { history: _h, ...fields } = next;
  const current = versionOf({ ...fields, updatedAt, ...(held && from !== undefined ? { basedOn: from } : {}) });
  all.set(current.key, current);
  return settle(current, all);
}

/**
 * The updatedAt of every earlier version that nothing was made from: it was replaced by a change
 * made on another device (or in a stale editor) at the same time, and is offered first. Versions
 * from before this was recorded are never marked.
 */
export function versionsChangedElsewhere(item: VaultItem): Set<number> {
  const earlier = historyOf(item);
  const bases = new Set<unknown>([item.basedOn, ...earlier.map((e) => e.basedOn)]);
  const out = new Set<number>();
  for (const e of earlier) if (e.basedOn !== undefined && !bases.has(e.updatedAt)) out.add(e.updatedAt);
  return out;
}

/** When the current password was first saved: the oldest of the newest versions that all hold it. */
export function passwordSetAt(item: VaultItem): number {
  let at = item.updatedAt;
  for (const e of historyOf(item)) {
    if (e.password !== item.password) break;
    at = e.updatedAt;
  }
  return at;
}

/** A login's earlier passwords, newest first, each once, with the time of the newest version that held it. */
export function earlierPasswords(item: VaultItem): { password: string; updatedAt: number }[] {
  const seen = new Set<string>();
  if (typeof item.password === 'string') seen.add(item.password);
  const out: { password: string; updatedAt: number }[] = [];
  for (const e of historyOf(item)) {
    if (!holdsPassword(e) || seen.has(e.password as string)) continue;
    seen.add(e.password as string);
    out.push({ password: e.password as string, updatedAt: e.updatedAt });
  }
  return out;
}
