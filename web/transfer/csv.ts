// Comma-separated exports of other password managers.
import type { VaultItem } from '../items';
import { emptyResult, stampImportedItem, type ImportResult } from './stamp';

export type LogicalColumn =
  | 'name' | 'uri' | 'username' | 'password' | 'totp' | 'notes' | 'type'
  | 'cardNumber' | 'cardCvv' | 'cardExp' | 'cardholder';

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
  const src = typeof text === 'string' ? text : '';
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let i = src.charCodeAt(0) === 0xfeff ? 1 : 0;
  const n = src.length;
  let quoted = false;

  const endRow = () => {
    row.push(field);
    field = '';
    if (row.some((f) => f.trim() !== '')) rows.push(row);
    row = [];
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
  return rows;
}

/** Lower case without white space, underscores or hyphens: "Login URI" → "loginuri". */
export function normalizeHeader(text: string): string {
  return String(text).toLowerCase().replace(/[\s_-]+/g, '');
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
  const cell = (c: LogicalColumn): string => {
    const position = map[c];
    if (position === undefined) return '';
    const value = row[position];
    return typeof value === 'string' ? value.trim() : '';
  };
  const name = cell('name');
  const kind = normalizeHeader(cell('type'));
  const uri = cell('uri');
  const notes = cell('notes');

  if (kind === 'card' || (kind === '' && cell('cardNumber') !== '')) {
    const pieces = cell('cardExp').split(/[/-]/);
    const item = stampImportedItem(name, 'card');
    item.cardholder = cell('cardholder');
    item.number = cell('cardNumber');
    item.cvv = cell('cardCvv');
    item.expMonth = pieces[0].trim();
    if (pieces.length > 1) item.expYear = pieces[1].trim();
    if (notes !== '') item.notes = notes;
    return item;
  }

  if (kind === 'note' || kind === 'securenote' || uri === 'http://sn') {
    const item = stampImportedItem(name, 'secureNote');
    item.content = notes !== '' ? notes : cell('password');
    return item;
  }

  const username = cell('username');
  const password = cell('password');
  const totp = cell('totp');
  if (username === '' && password === '' && uri === '' && totp === '') {
    if (notes === '') return null;
    const item = stampImportedItem(name, 'secureNote');
    item.content = notes;
    return item;
  }
  const item = stampImportedItem(name, 'login');
  if (username !== '') item.username = username;
  if (password !== '') item.password = password;
  if (totp !== '') item.totp = totp;
  item.uris = uri !== '' ? [{ uri, match: 'domain' }] : [];
  if (notes !== '') item.notes = notes;
  return item;
}

export function importCsv(text: string): ImportResult {
  const rows = readCsv(text);
  if (rows.length < 2) return emptyResult('CSV');
  const header = rows[0];
  const map = mapColumns(header);
  const items: VaultItem[] = [];
  for (let r = 1; r < rows.length; r++) {
    const item = csvRowToItem(map, rows[r]);
    if (item) items.push(item);
  }
  return { items, format: detectCsvFormat(header), count: items.length };
}
