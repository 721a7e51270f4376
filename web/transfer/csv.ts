// Comma-separated exports of other password managers.
import type { VaultItem } from '../items';
import { emptyResult, stampImportedItem, type ImportResult } from './stamp';
import { rowExtras, type RowExtras } from './csv-extras';
import { normalizeHeader } from './csv-header';

export type LogicalColumn =
  | 'name' | 'uri' | 'username' | 'password' | 'totp' | 'notes' | 'type'
  | 'cardNumber' | 'cardCvv' | 'cardExp' | 'cardholder' | 'group';

/** Header aliases per logical column, already normalised. The table order is the match order. */
export const COLUMN_ALIASES: readonly (readonly [LogicalColumn, readonly string[]])[] = [
  ['name', ['name', 'title', 'account', 'item', 'entry']],
  ['uri', ['url', 'uri', 'urls', 'website', 'site', 'loginuri', 'link', 'weburl']],
  ['username', ['username', 'user', 'login', 'loginusername', 'email', 'loginname', 'usernameemail']],
  ['password', ['password', 'pass', 'pwd', 'loginpassword']],
  ['totp', ['totp', 'otp', 'otpauth', 'otpsecret', 'logintotp', '2fa', 'authenticatorkey', 'onetimepassword']],
  ['notes', ['notes', 'note', 'extra', 'comments', 'comment', 'memo']],
  ['type', ['type']],
  ['cardNumber', ['cardnumber', 'number', 'ccnumber']],
  ['cardCvv', ['cvv', 'cvc', 'securitycode', 'cardverification', 'ccv', 'code']],
  ['cardExp', ['expiration', 'exp', 'expiry', 'expirationdate', 'expdate']],
  ['cardholder', ['cardholder', 'nameoncard', 'cardholdername']],
  ['group', ['group', 'grouping', 'folder', 'grouptree', 'foldername']],
];

export type ColumnMap = Partial<Record<LogicalColumn, number>>;

const QUOTE = 34;
const COMMA = 44;
const CR = 13;
const LF = 10;

/**
 * Splits text into rows of fields: quotes may open anywhere in a field, a doubled quote inside
 * quotes is one quote, carriage returns outside quotes are dropped, an unclosed quote runs to
 * the end, and rows whose fields are all empty or white space are left out.
 */
export function readCsv(text: string): string[][] {
  const rows: string[][] = [];
  scanCsv(text, (fields) => rows.push(fields.slice()));
  return rows;
}

/**
 * The reader behind readCsv. Each row that says something is handed to `onRow` in one array
 * that the scan empties and fills again for the next row: a large import then keeps no row
 * arrays alive, only what it makes from them.
 */
function scanCsv(text: string, onRow: (fields: string[]) => void): void {
  const src = typeof text === 'string' ? text : '';
  const row: string[] = [];
  let field = '';
  let i = src.charCodeAt(0) === 0xfeff ? 1 : 0;
  const n = src.length;
  let quoted = false;

  const endRow = () => {
    row.push(field);
    field = '';
    if (!isBlankRow(row)) onRow(row);
    row.length = 0;
  };

  while (i < n) {
    if (quoted) {
      const q = src.indexOf('"', i);
      if (q < 0) {
        field += src.slice(i);
        i = n;
        break;
      }
      field += src.slice(i, q);
      if (src.charCodeAt(q + 1) === QUOTE) {
        field += '"';
        i = q + 2;
      } else {
        quoted = false;
        i = q + 1;
      }
      continue;
    }
    // Outside quotes: copy the plain stretch up to the next special character.
    let j = i;
    let c = 0;
    while (j < n) {
      c = src.charCodeAt(j);
      if (c === QUOTE || c === COMMA || c === CR || c === LF) break;
      j++;
    }
    if (j > i) field += src.slice(i, j);
    if (j >= n) {
      i = n;
      break;
    }
    if (c === QUOTE) quoted = true;
    else if (c === COMMA) {
      row.push(field);
      field = '';
    } else if (c === LF) endRow();
    // A carriage return outside quotes is dropped.
    i = j + 1;
  }
  if (field !== '' || row.length > 0) endRow();
}

function isBlankRow(row: readonly string[]): boolean {
  for (let k = 0; k < row.length; k++) {
    const f = row[k];
    if (f !== '' && f.trim() !== '') return false;
  }
  return true;
}

const ALIAS_TO_COLUMN = new Map<string, LogicalColumn>();
for (const [column, aliases] of COLUMN_ALIASES) for (const a of aliases) ALIAS_TO_COLUMN.set(a, column);

/** Position of each logical column in the header; the leftmost matching cell wins. */
export function mapColumns(header: readonly string[]): ColumnMap {
  const map: ColumnMap = {};
  header.forEach((cell, position) => {
    const column = ALIAS_TO_COLUMN.get(normalizeHeader(cell));
    if (column !== undefined && map[column] === undefined) map[column] = position;
  });
  return map;
}

/** Names the manager that most likely wrote a header row. */
export function detectCsvFormat(header: readonly string[]): string {
  const has = new Set(header.map(normalizeHeader));
  if (has.has('loginuri') && has.has('loginpassword')) return 'Bitwarden (CSV)';
  if (has.has('grouping') && has.has('extra')) return 'LastPass';
  if (has.has('otpauth') || has.has('archived')) return '1Password (CSV)';
  if (has.has('grouptitle') || (has.has('group') && has.has('title'))) return 'KeePass';
  if (has.has('name') && has.has('url') && has.has('username') && has.has('password')) return 'Chrome / Edge';
  return 'Generic CSV';
}

/** One data row as an item, or null for a row that says nothing. */
export function csvRowToItem(map: ColumnMap, row: readonly string[]): VaultItem | null {
  return rowConverter(map)(row);
}

type RowConverter = (row: readonly string[]) => VaultItem | null;

/**
 * csvRowToItem with the column positions looked up once for the whole file. Type cells repeat
 * ("login", "note"), so their normal form is remembered, up to a small bound.
 */
function rowConverter(map: ColumnMap): RowConverter {
  const at = (c: LogicalColumn) => map[c] ?? -1;
  const pName = at('name');
  const pType = at('type');
  const pUri = at('uri');
  const pNotes = at('notes');
  const pUsername = at('username');
  const pPassword = at('password');
  const pTotp = at('totp');
  const pNumber = at('cardNumber');
  const pCvv = at('cardCvv');
  const pExp = at('cardExp');
  const pHolder = at('cardholder');
  const kinds = new Map<string, string>();

  const cell = (row: readonly string[], position: number): string => {
    if (position < 0) return '';
    const value = row[position];
    return typeof value === 'string' ? value.trim() : '';
  };
  const kindOf = (raw: string): string => {
    if (raw === '') return '';
    let kind = kinds.get(raw);
    if (kind === undefined) {
      kind = normalizeHeader(raw);
      if (kinds.size < 64) kinds.set(raw, kind);
    }
    return kind;
  };

  return (row) => {
    const name = cell(row, pName);
    const kind = kindOf(cell(row, pType));
    const uri = cell(row, pUri);
    const notes = cell(row, pNotes);

    if (kind === 'card' || (kind === '' && cell(row, pNumber) !== '')) {
      const pieces = cell(row, pExp).split(/[/-]/);
      const item = stampImportedItem(name, 'card');
      item.cardholder = cell(row, pHolder);
      item.number = cell(row, pNumber);
      item.cvv = cell(row, pCvv);
      item.expMonth = pieces[0].trim();
      if (pieces.length > 1) item.expYear = pieces[1].trim();
      if (notes !== '') item.notes = notes;
      return item;
    }

    if (kind === 'note' || kind === 'securenote' || uri === 'http://sn') {
      const item = stampImportedItem(name, 'secureNote');
      item.content = notes !== '' ? notes : cell(row, pPassword);
      return item;
    }

    const username = cell(row, pUsername);
    const password = cell(row, pPassword);
    const totp = cell(row, pTotp);
    if (username === '' && password === '' && uri === '' && totp === '') {
      if (notes === '') return null;
      const item = stampImportedItem(name, 'secureNote');
      item.content = notes;
      return item;
    }
    return loginItem(name, username, password, totp, uri, notes);
  };
}

/**
 * A login item, its members in the order the item model gives them, each optional text only
 * when not empty. Logins are most of any import, so their usual shapes are written as one
 * literal: adding members one by one costs about twice as much per item.
 */
function loginItem(name: string, username: string, password: string, totp: string, uri: string, notes: string): VaultItem {
  const uris = uri !== '' ? [{ uri, match: 'domain' }] : [];
  if (username !== '' && password !== '') {
    const { id, type, name: shown, createdAt, updatedAt } = stampImportedItem(name, 'login');
    if (totp === '' && notes === '') return { id, type, name: shown, createdAt, updatedAt, username, password, uris };
    if (notes === '') return { id, type, name: shown, createdAt, updatedAt, username, password, totp, uris };
    if (totp === '') return { id, type, name: shown, createdAt, updatedAt, username, password, uris, notes };
    return { id, type, name: shown, createdAt, updatedAt, username, password, totp, uris, notes };
  }
  const item = stampImportedItem(name, 'login');
  if (username !== '') item.username = username;
  if (password !== '') item.password = password;
  if (totp !== '') item.totp = totp;
  item.uris = uris;
  if (notes !== '') item.notes = notes;
  return item;
}

export function importCsv(text: string): ImportResult {
  // Rows are turned into items as they are read; the header is the first row that says anything.
  let header: string[] | null = null;
  let convert: RowConverter | null = null;
  let extras: RowExtras = () => undefined;
  const unplaced: Record<string, number> = {};
  let groupAt = -1;
  const items: VaultItem[] = [];
  const groups: string[][] = [];
  let dataRows = 0;
  scanCsv(text, (fields) => {
    if (convert === null) {
      header = fields.slice();
      const map = mapColumns(header);
      convert = rowConverter(map);
      groupAt = map.group ?? -1;
      extras = rowExtras(header, new Set(Object.values(map)));
      return;
    }
    dataRows++;
    const item = convert(fields);
    if (!item) return;
    extras(fields, item, unplaced);
    items.push(item);
    groups.push(groupAt >= 0 ? groupPath(fields[groupAt]) : []);
  });
  // No header, or a header alone.
  if (header === null || dataRows === 0) return emptyResult('CSV');
  const format = detectCsvFormat(header);
  const root = format === 'KeePass' ? sharedRoot(groups) : null;
  items.forEach((item, k) => {
    const path = root === null ? groups[k] : groups[k].slice(1);
    if (path.length > 0) item.tags = [...new Set(path)];
  });
  const result: ImportResult = { items, format, count: items.length };
  if (Object.keys(unplaced).length > 0) result.unplaced = unplaced;
  return result;
}

/** The segments of a group or folder path: "/" between them, or "\\" as LastPass writes it. */
export function groupPath(cell: unknown): string[] {
  if (typeof cell !== 'string') return [];
  return cell.split(/[/\\]/).map((s) => s.trim()).filter((s) => s !== '');
}

/**
 * The root group every path starts with, as a KeePass export writes it ("Passwords/Dev"), or
 * null when the paths do not share one: the root is the database, not a group the user made.
 */
function sharedRoot(paths: readonly string[][]): string | null {
  let root: string | null = null;
  for (const path of paths) {
    if (path.length === 0) continue;
    if (root === null) root = path[0];
    else if (path[0] !== root) return null;
  }
  return root;
}
