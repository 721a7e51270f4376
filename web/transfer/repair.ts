// What the screens need of an item, and the repair of items read from our own export files.
import { fieldsOf, isItemType, MATCH_MODES, type VaultItem } from '../items';
import { isValidItemId, nestsDeeperThan, newItemId } from '../engine';

/** Deepest nesting of arrays and objects carried inside an item (the item itself is level 1). */
export const MAX_ITEM_DEPTH = 64;

/** Times the platform can turn into a date (the range of a JavaScript Date). */
const MAX_TIME = 8.64e15;

const own = Object.prototype.hasOwnProperty;

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isKnownType = isItemType;

/** Keys of the type's fields: the members the screens show and edit as text. */
function fieldKeys(type: string): string[] {
  return fieldsOf(type).map((f) => f.key);
}

function isTime(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && Math.abs(value) <= MAX_TIME;
}

function isWebsite(value: unknown): boolean {
  return isPlainObject(value) && typeof value.uri === 'string' && typeof value.match === 'string';
}

/**
 * True when every screen can show the item: a known type, string id and name, whole-number
 * times within the date range, tags as strings, websites as {uri, match} strings, and the
 * type's fields as strings where present.
 */
export function isDisplayableItem(value: unknown): value is VaultItem {
  if (!isPlainObject(value)) return false;
  if (!isValidItemId(value.id)) return false;
  if (!isKnownType(value.type)) return false;
  if (typeof value.name !== 'string') return false;
  if (!isTime(value.createdAt) || !isTime(value.updatedAt)) return false;
  if (own.call(value, 'favorite') && typeof value.favorite !== 'boolean') return false;
  if (own.call(value, 'notes') && typeof value.notes !== 'string') return false;
  if (own.call(value, 'tags') && !(Array.isArray(value.tags) && value.tags.every((t) => typeof t === 'string'))) return false;
  if (own.call(value, 'uris') && !(Array.isArray(value.uris) && value.uris.every(isWebsite))) return false;
  if (value.type === 'login' && !Array.isArray(value.uris)) return false;
  for (const key of fieldKeys(value.type)) {
    if (own.call(value, key) && typeof value[key] !== 'string') return false;
  }
  // The item must survive being written into the vault document on every web view.
  return !nestsDeeperThan(value, MAX_ITEM_DEPTH);
}

/** A scalar as text: strings stay, numbers and booleans are written out, anything else is absent. */
export function scalarText(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if ((typeof value === 'number' && Number.isFinite(value)) || typeof value === 'boolean') return String(value);
  return undefined;
}

function repairWebsite(value: unknown): { uri: string; match: string } | undefined {
  if (typeof value === 'string') return { uri: value, match: 'domain' };
  if (!isPlainObject(value)) return undefined;
  const uri = scalarText(value.uri);
  if (uri === undefined) return undefined;
  const match = typeof value.match === 'string' && (MATCH_MODES as readonly string[]).includes(value.match) ? value.match : 'domain';
  // A sound entry keeps any extra members; a mended one keeps only what the screens use.
  if (value.uri === uri && value.match === match && !nestsDeeperThan(value, MAX_ITEM_DEPTH - 2)) {
    return value as { uri: string; match: string };
  }
  return { uri, match };
}

/**
 * An element of our own export file as an item the screens can show, or null when it holds
 * no item at all (not an object). A valid item is returned unchanged; otherwise each member
 * is mended in place and the other members are kept:
 * - an unknown type becomes "secureNote" and the original type is kept in `originalType`
 *   (the other members stay as they were);
 * - a missing or repeated id, or one the sync server would refuse (not 1 to 64 base64url
 *   characters), gets a new id;
 * - a name that is not text is written out (numbers) or becomes "Imported";
 * - missing or unusable times take the other time, or the moment of import;
 * - non-boolean favourites, non-text notes and non-text field values are dropped (numbers
 *   are written out as text);
 * - tags keep only their text entries; websites keep entries with a text address;
 * - a login without a website list gets an empty list;
 * - members nested more than MAX_ITEM_DEPTH levels deep are dropped (they could not be
 *   written into the vault document).
 */
export function repairOwnItem(value: unknown, seenIds?: Set<string>): VaultItem | null {
  if (!isPlainObject(value)) return null;
  const idTaken = typeof value.id === 'string' && seenIds?.has(value.id);
  if (!idTaken && isDisplayableItem(value)) {
    seenIds?.add(value.id);
    return value;
  }
  const type = isKnownType(value.type) ? value.type : 'secureNote';
  const fields = fieldKeys(type);
  const now = Date.now();
  const createdAt = isTime(value.createdAt) ? value.createdAt : isTime(value.updatedAt) ? value.updatedAt : now;
  const updatedAt = isTime(value.updatedAt) ? value.updatedAt : createdAt;
  let id = isValidItemId(value.id) && !idTaken ? value.id : newItemId();
  while (seenIds?.has(id)) id = newItemId();
  seenIds?.add(id);

  const entries: [string, unknown][] = [];
  const done = new Set<string>();
  const put = (key: string, v: unknown) => {
    done.add(key);
    if (v !== undefined) entries.push([key, v]);
  };
  for (const key of Object.keys(value)) {
    const v = value[key];
    switch (key) {
      case 'id': put(key, id); break;
      case 'type': put(key, type); break;
      case 'name': put(key, scalarText(v) ?? 'Imported'); break;
      case 'createdAt': put(key, createdAt); break;
      case 'updatedAt': put(key, updatedAt); break;
      case 'favorite': put(key, typeof v === 'boolean' ? v : undefined); break;
      case 'notes': put(key, scalarText(v)); break;
      case 'tags':
        put(key, Array.isArray(v) ? v.filter((t): t is string => typeof t === 'string') : undefined);
        break;
      case 'uris':
        put(key, Array.isArray(v) ? v.map(repairWebsite).filter((w) => w !== undefined) : undefined);
        break;
      default:
        if (fields.includes(key)) put(key, scalarText(v));
        else put(key, nestsDeeperThan(v, MAX_ITEM_DEPTH - 1) ? undefined : v);
    }
  }
  if (!done.has('id')) put('id', id);
  if (!done.has('type')) put('type', type);
  if (!done.has('name')) put('name', 'Imported');
  if (!done.has('createdAt')) put('createdAt', createdAt);
  if (!done.has('updatedAt')) put('updatedAt', updatedAt);
  if (type === 'login' && !entries.some(([k]) => k === 'uris')) entries.push(['uris', []]);
  const originalType = scalarText(value.type);
  if (type !== value.type && originalType !== undefined && !done.has('originalType')) {
    entries.push(['originalType', originalType]);
  }
  // fromEntries defines data members, so a member named "__proto__" stays an ordinary member.
  return Object.fromEntries(entries) as VaultItem;
}
