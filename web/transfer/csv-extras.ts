// What a CSV row holds beyond the columns an item type has: the dates, the favourite flag and
// tags a manager writes, a Bitwarden row's custom fields, and every other column with a value,
// which becomes a custom field named after its header rather than being dropped.
import type { CustomField, VaultItem } from '../items';
import { normalizeHeader } from './csv-header';

const CREATED = new Set(['created', 'creationtime', 'createdat', 'creationdate', 'createdtime']);
const MODIFIED = new Set(['lastmodified', 'modified', 'modificationtime', 'updated', 'updatedat', 'revisiondate', 'lastmodifiedtime']);
const FAVORITE = new Set(['favorite', 'fav', 'favourite', 'starred']);
const TAGS = new Set(['tags', 'labels']);
// Bitwarden writes its custom fields as "name: value" lines in one cell.
const BITWARDEN_FIELDS = new Set(['fields']);
// Cells that describe the program, not the secret: a KeePass icon number. Bitwarden's re-prompt
// and 1Password's archive mark have no place here; a row that sets one is counted.
const IGNORED = new Set(['icon']);
const UNPLACED: Record<string, string> = { reprompt: 'master password re-prompts', archived: 'archive marks' };

const isTrue = (cell: string) => /^(1|true|yes|x)$/i.test(cell);

function time(cell: string): number | null {
  if (cell === '') return null;
  const t = Date.parse(cell);
  return Number.isFinite(t) ? t : null;
}

export type RowExtras = (row: readonly string[], item: VaultItem, unplaced: Record<string, number>) => void;

/** The extras of one header, applied to each row's item; columns already read are not looked at. */
export function rowExtras(header: readonly string[], used: ReadonlySet<number>): RowExtras {
  const kinds = header.map((cell, at) => {
    const key = normalizeHeader(cell);
    if (used.has(at) || key === '' || IGNORED.has(key)) return null;
    if (CREATED.has(key)) return 'created';
    if (MODIFIED.has(key)) return 'modified';
    if (FAVORITE.has(key)) return 'favorite';
    if (TAGS.has(key)) return 'tags';
    if (BITWARDEN_FIELDS.has(key)) return 'fields';
    if (key in UNPLACED) return key;
    return 'custom';
  });
  if (kinds.every((k) => k === null)) return () => undefined;
  return (row, item, unplaced) => {
    const custom: CustomField[] = [];
    kinds.forEach((kind, at) => {
      const cell = typeof row[at] === 'string' ? row[at].trim() : '';
      if (kind === null || cell === '') return;
      if (kind in UNPLACED) {
        if (isTrue(cell)) unplaced[UNPLACED[kind]] = (unplaced[UNPLACED[kind]] ?? 0) + 1;
      } else if (kind === 'created' || kind === 'modified') {
        const t = time(cell);
        if (t === null) custom.push({ name: header[at].trim(), value: cell });
        else if (kind === 'created') item.createdAt = t;
        else item.updatedAt = t;
      } else if (kind === 'favorite') {
        if (isTrue(cell)) item.favorite = true;
      } else if (kind === 'tags') {
        const tags = cell.split(/[,;]/).map((t) => t.trim()).filter((t) => t !== '');
        if (tags.length > 0) item.tags = [...new Set([...(Array.isArray(item.tags) ? item.tags : []), ...tags])];
      } else if (kind === 'fields') {
        for (const line of cell.split(/\r?\n/)) {
          const colon = line.indexOf(': ');
          if (line.trim() === '') continue;
          custom.push(colon < 0 ? { name: line.trim(), value: '' } : { name: line.slice(0, colon).trim(), value: line.slice(colon + 2) });
        }
      } else {
        custom.push({ name: header[at].trim(), value: cell });
      }
    });
    // A time of change before the time of making is taken as the making.
    if (item.updatedAt < item.createdAt) item.updatedAt = item.createdAt;
    if (custom.length > 0) item.customFields = custom;
  };
}
