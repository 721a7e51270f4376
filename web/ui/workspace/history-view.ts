// What the History section shows of an item's earlier versions: which fields each one differs
// in from the current version, and in which order the versions are offered.
import {
  historyOf, versionsChangedElsewhere, type VaultItem,
} from '../../items';
import { typeDef } from './item-model';
import { displayText, tagList, websiteList } from './detail-logic';
import { customFieldList } from './custom-fields';

/** One field of an earlier version that differs from the current one, as that version held it. */
export interface VersionField {
  key: string;
  label: string;
  value: string;
  secret: boolean;
}

export interface ShownVersion {
  updatedAt: number;
  /** Replaced by a change made elsewhere at the same time, not by a change made from it. */
  changedElsewhere: boolean;
  fields: VersionField[];
}

// Members that say when and where a version stands, not what it holds.
const NOT_FIELDS = new Set(['id', 'createdAt', 'updatedAt', 'basedOn', 'trashedAt', 'history']);

const COMMON_LABELS: Record<string, string> = {
  name: 'Name', notes: 'Notes', tags: 'Tags', uris: 'Websites', favorite: 'Favorite', type: 'Type',
  customFields: 'Custom fields',
};

function shownValue(key: string, value: unknown): string {
  if (key === 'tags') return tagList(value).join(', ');
  if (key === 'uris') return websiteList(value).map((w) => w.uri).join('\n');
  if (key === 'favorite') return value === true ? 'Yes' : 'No';
  return value === undefined || value === null ? '' : typeof value === 'object' ? JSON.stringify(value) : displayText(value);
}

// Absent and empty mean the same everywhere.
function same(a: unknown, b: unknown): boolean {
  const empty = (v: unknown) => v === undefined || v === '' || v === null || (Array.isArray(v) && v.length === 0) || v === false;
  if (empty(a) && empty(b)) return true;
  return JSON.stringify(a) === JSON.stringify(b);
}

// Custom fields are compared one by one, by name: each that the version held otherwise (or not at
// all) is a line of its own, hidden as the version held it, so a hidden value is revealed and
// copied like a current one. Fields that only moved are named together in their earlier order.
function customFieldDiff(current: unknown, version: unknown): VersionField[] {
  const now = customFieldList(current);
  const then = customFieldList(version);
  const names = [...new Set([...then.map((f) => f.name), ...now.map((f) => f.name)])];
  const out: VersionField[] = [];
  names.forEach((name, at) => {
    const was = then.filter((f) => f.name === name);
    const is = now.filter((f) => f.name === name);
    if (JSON.stringify(was) === JSON.stringify(is)) return;
    const hidden = [...was, ...is].some((f) => f.hidden === true);
    const value = was.map((f) => f.value).join('\n');
    out.push({ key: `customFields.${at}`, label: name === '' ? 'Untitled field' : name, value, secret: hidden });
  });
  if (out.length === 0 && !same(current, version)) {
    out.push({ key: 'customFields', label: COMMON_LABELS.customFields, value: then.map((f) => f.name).join(', '), secret: false });
  }
  return out;
}

/** The fields in which `version` differs from `current`, in the type's order, then the rest. */
export function versionDiff(current: VaultItem, version: VaultItem): VersionField[] {
  const def = typeDef(typeof version.type === 'string' ? version.type : '');
  const typeKeys = def?.fields.map((f) => f.key) ?? [];
  const keys = [...new Set([...typeKeys, ...Object.keys(version), ...Object.keys(current)])].filter((k) => !NOT_FIELDS.has(k));
  const out: VersionField[] = [];
  for (const key of keys) {
    if (same(current[key], version[key])) continue;
    if (key === 'customFields') {
      out.push(...customFieldDiff(current[key], version[key]));
      continue;
    }
    const field = def?.fields.find((f) => f.key === key);
    const secret = field?.secret === true;
    out.push({ key, label: field?.label ?? COMMON_LABELS[key] ?? key, value: shownValue(key, version[key]), secret });
  }
  return out;
}

/**
 * The earlier versions worth offering: each that differs from the current one, those replaced
 * from elsewhere first, then newest first.
 */
export function shownVersions(item: VaultItem): ShownVersion[] {
  const elsewhere = versionsChangedElsewhere(item);
  const out: ShownVersion[] = [];
  for (const version of historyOf(item)) {
    const fields = versionDiff(item, version);
    if (fields.length === 0) continue;
    out.push({ updatedAt: version.updatedAt, changedElsewhere: elsewhere.has(version.updatedAt), fields });
  }
  return out.sort((a, b) => Number(b.changedElsewhere) - Number(a.changedElsewhere) || b.updatedAt - a.updatedAt);
}
