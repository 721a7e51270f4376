// The workspace's list rules: which items a section and a search show, in which order, and
// the counts beside the sidebar entries. Plain functions so they are cheap to memoise and
// easy to test without a browser.
import { isTrashed, type VaultItem } from '../../items';
import { itemSubtitle, TYPE_ORDER } from './item-model';
import { displayText } from './detail-logic';

/** "all", "favorites", "trash" or a type key. */
export type Section = string;

export interface Counts {
  all: number;
  favorites: number;
  byType: Record<string, number>;
  trash: number;
}

export function countItems(items: readonly VaultItem[]): Counts {
  const byType: Record<string, number> = {};
  for (const t of TYPE_ORDER) byType[t] = 0;
  let favorites = 0;
  let trash = 0;
  for (const item of items) {
    // Items in the trash count only there.
    if (isTrashed(item)) {
      trash++;
      continue;
    }
    if (item.favorite === true) favorites++;
    byType[item.type] = (byType[item.type] ?? 0) + 1;
  }
  return { all: items.length - trash, favorites, byType, trash };
}

/**
 * What the search looks through: name, subtitle, notes and each tag joined by single spaces,
 * lower-cased (toLowerCase is the locale-independent mapping).
 */
export function searchText(item: VaultItem): string {
  const parts: string[] = [
    typeof item.name === 'string' ? item.name : '',
    itemSubtitle(item),
    typeof item.notes === 'string' ? item.notes : '',
  ];
  if (Array.isArray(item.tags)) for (const t of item.tags) parts.push(displayText(t));
  return parts.join(' ').toLowerCase();
}

/** Search texts are built once per item object; an edited item is a new object. */
const searchCache = new WeakMap<VaultItem, string>();
function cachedSearchText(item: VaultItem): string {
  let s = searchCache.get(item);
  if (s === undefined) {
    s = searchText(item);
    searchCache.set(item, s);
  }
  return s;
}

export function inSection(item: VaultItem, section: Section): boolean {
  if (section === 'trash') return isTrashed(item);
  if (isTrashed(item)) return false;
  if (section === 'all') return true;
  if (section === 'favorites') return item.favorite === true;
  return item.type === section;
}

/** The items shown in the list: the section, then the query, favourites first, newest first. */
export function visibleList(items: readonly VaultItem[], section: Section, search: string): VaultItem[] {
  const query = search.trim().toLowerCase();
  const kept: { item: VaultItem; index: number }[] = [];
  items.forEach((item, index) => {
    if (!inSection(item, section)) return;
    if (query && !cachedSearchText(item).includes(query)) return;
    kept.push({ item, index });
  });
  kept.sort((a, b) => {
    const fa = a.item.favorite === true ? 1 : 0;
    const fb = b.item.favorite === true ? 1 : 0;
    if (fa !== fb) return fb - fa;
    const ua = Number(a.item.updatedAt) || 0;
    const ub = Number(b.item.updatedAt) || 0;
    if (ua !== ub) return ub - ua;
    return a.index - b.index;
  });
  return kept.map((k) => k.item);
}

/** "0 items", "1 item", "2 items". */
export function itemCountText(n: number): string {
  return `${n} item${n === 1 ? '' : 's'}`;
}

/** The capture bar's line. */
export function captureText(shown: VaultItem | null, total: number): string {
  if (shown) return `decrypted "${typeof shown.name === 'string' ? shown.name : ''}"`;
  return `vault open — ${total} secret${total === 1 ? '' : 's'} in-memory`;
}
