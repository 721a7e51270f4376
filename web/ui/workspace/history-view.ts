// What the History section shows of an item's earlier versions: which fields each one differs
// in from the current version, and in which order the versions are offered.
import {
  historyOf, versionsChangedElsewhere, type VaultItem,
} from '../../items';
import { typeDef } from './item-model';
import { displayText, tagList, websiteList } from './detail-logic';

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
  if (key === 'customFields') {
    return Array.isArray(value)
      ? value.map((f) => (f && typeof f === 'object' ? `${displayText(f.name)}: ${f.hidden ? '••••' : displayText(f.value)}` : '')).join('\n')
      : '';
  }
  return value === undefined || value === null ? '' : typeof value === 'object' ? JSON.stringify(value) : displayText(value);
}

// Absent and empty mean the same everywhere.
function same(a: unknown, b: unknown): boolean {
  const empty = (v: unknown) => v === undefined || v === '' || v === null || (Array.isArray(v) && v.length === 0) || v === false;
  if (empty(a) && empty(b)) return true;
  return JSON.stringify(a) === JSON.stringify(b);
}

/** The fields in which `version` differs from `current`, in the type's order, then the rest. */
export function versionDiff(current: VaultItem, version: VaultItem): VersionField[] {
  const def = typeDef(typeof version.type === 'string' ? version.type : '');
  const typeKeys = def?.fields.map((f) => f.key) ?? [];
  const keys = [...new Set([...typeKeys, ...Object.keys(version), ...Object.keys(current)])].filter((k) => !NOT_FIELDS.has(k));
  const out: VersionField[] = [];
  for (const key of keys) {
    if (same(current[key], version[key])) continue;
    const field = def?.fields.find((f) => f.key === key);
    const secret = field?.secret === true || (key === 'customFields' && Array.isArray(version[key]) && version[key].some((f: { hidden?: boolean }) => f?.hidden));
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
