// The entry point of every import, and the two JSON readers.
import { fieldLimit, overLongField, withEarlierVersions, type CustomField, type VaultItem } from '../items';
import { groupPath, importCsv } from './csv';
import { isPlainObject, repairOwnItem, scalarText } from './repair';
import { stampImportedItem, type ImportResult } from './stamp';

export const BITWARDEN_JSON = 'Bitwarden (JSON)';
export const OWN_JSON = 'Ferrolith (JSON)';

const CARD_MEMBERS: readonly (readonly [string, string])[] = [
  ['cardholder', 'cardholderName'],
  ['number', 'number'],
  ['cvv', 'code'],
  ['brand', 'brand'],
  ['expMonth', 'expMonth'],
  ['expYear', 'expYear'],
];

const IDENTITY_MEMBERS = [
  'firstName', 'middleName', 'lastName', 'company', 'email', 'phone',
  'address1', 'address2', 'city', 'state', 'postalCode', 'country',
] as const;

const SSH_KEY_MEMBERS: readonly (readonly [string, string])[] = [
  ['publicKey', 'publicKey'],
  ['privateKey', 'privateKey'],
  ['fingerprint', 'keyFingerprint'],
];

export const ENCRYPTED_EXPORT_ERROR =
  'This Bitwarden export is encrypted. Export your vault again as unencrypted JSON and import that file.';

function member(source: unknown, key: string): unknown {
  return isPlainObject(source) ? source[key] : undefined;
}

/** Text of a member, or the empty text when it is missing, null or not a scalar. */
function text(source: unknown, key: string): string {
  return scalarText(member(source, key)) ?? '';
}

// Identity members Bitwarden has and our identity type has not: kept as custom fields, the
// numbers of official papers hidden like passwords.
const IDENTITY_EXTRAS: readonly (readonly [string, string, boolean])[] = [
  ['title', 'Title', false],
  ['address3', 'Address Line 3', false],
  ['username', 'Username', false],
  ['ssn', 'Social Security Number', true],
  ['passportNumber', 'Passport Number', true],
  ['licenseNumber', 'License Number', true],
];

type Unplaced = Record<string, number>;
const count = (unplaced: Unplaced, kind: string, n = 1) => {
  if (n > 0) unplaced[kind] = (unplaced[kind] ?? 0) + n;
};

/** A Bitwarden time (ISO 8601) in ms, or null when there is none or it does not read. */
function bitwardenTime(value: unknown): number | null {
  if (typeof value !== 'string') return null;
  const t = Date.parse(value);
  return Number.isFinite(t) ? t : null;
}

// Custom fields: text (0), hidden (1) and true/false (2) keep their values; a linked field (3)
// only points at another field of the entry and has no value to keep.
function bitwardenFields(fields: unknown, unplaced: Unplaced): CustomField[] {
  const out: CustomField[] = [];
  if (!Array.isArray(fields)) return out;
  for (const f of fields) {
    const type = member(f, 'type');
    if (type === 3) {
      count(unplaced, 'linked custom fields');
      continue;
    }
    const field: CustomField = { name: text(f, 'name'), value: text(f, 'value') };
    if (type === 1) field.hidden = true;
    if (field.name !== '' || field.value !== '') out.push(field);
  }
  return out;
}

/** Favourite, dates, custom fields, earlier passwords and the trash, for every kind of entry. */
function withBitwardenCommon(item: VaultItem, entry: unknown, extra: CustomField[], unplaced: Unplaced): VaultItem {
  if (member(entry, 'favorite') === true) item.favorite = true;
  const created = bitwardenTime(member(entry, 'creationDate'));
  const revised = bitwardenTime(member(entry, 'revisionDate'));
  if (created !== null) item.createdAt = created;
  if (revised !== null) item.updatedAt = revised;
  else if (created !== null) item.updatedAt = Math.max(created, item.updatedAt);
  const fields = [...extra, ...bitwardenFields(member(entry, 'fields'), unplaced)];
  if (fields.length > 0) item.customFields = fields;
  const deleted = bitwardenTime(member(entry, 'deletedDate'));
  if (deleted !== null) item.trashedAt = deleted;
  if (member(entry, 'reprompt') === 1) count(unplaced, 'master password re-prompts');
  const passkeys = member(member(entry, 'login'), 'fido2Credentials');
  if (Array.isArray(passkeys)) count(unplaced, 'passkeys', passkeys.length);
  // Earlier passwords become earlier versions of the login, each at the time it was last used.
  const history = member(entry, 'passwordHistory');
  if (!Array.isArray(history) || history.length === 0) return item;
  const earlier: VaultItem[] = [];
  for (const h of history) {
    const password = text(h, 'password');
    const at = bitwardenTime(member(h, 'lastUsedDate'));
    if (password === '') continue;
    const { trashedAt: _t, ...fields } = item;
    earlier.push({ ...fields, password, updatedAt: Math.min(at ?? item.updatedAt - 1, item.updatedAt - 1) } as VaultItem);
  }
  return withEarlierVersions(item, earlier);
}

function bitwardenEntry(entry: unknown, unplaced: Unplaced): VaultItem {
  const extra: CustomField[] = [];
  if (member(entry, 'type') === 4) {
    const identity = member(entry, 'identity');
    for (const [key, name, hidden] of IDENTITY_EXTRAS) {
      const value = text(identity, key);
      if (value !== '') extra.push(hidden ? { name, value, hidden } : { name, value });
    }
  }
  return withBitwardenCommon(bitwardenItem(entry, unplaced), entry, extra, unplaced);
}

// Bitwarden's match detection by number; ours has the same five modes. Its sixth, "never"
// (a website kept but never offered), has no counterpart: such a website matches by domain here.
const BITWARDEN_MATCH = ['domain', 'host', 'startsWith', 'exact', 'regex'] as const;
const BITWARDEN_NEVER = 5;

function websiteMatch(value: unknown, unplaced: Unplaced): string {
  if (typeof value === 'number' && Number.isInteger(value) && value >= 0 && value < BITWARDEN_MATCH.length) return BITWARDEN_MATCH[value];
  if (value === BITWARDEN_NEVER) count(unplaced, 'website "never" match settings');
  return 'domain';
}

function bitwardenItem(entry: unknown, unplaced: Unplaced): VaultItem {
  const name = text(entry, 'name');
  const notes = text(entry, 'notes');
  switch (member(entry, 'type')) {
    case 1: {
      const login = member(entry, 'login');
      const item = stampImportedItem(name, 'login');
      for (const key of ['username', 'password', 'totp']) {
        const value = text(login, key);
        if (value !== '') item[key] = value;
      }
      const uris = member(login, 'uris');
      item.uris = [];
      if (Array.isArray(uris)) {
        for (const u of uris) {
          const uri = text(u, 'uri');
          if (uri !== '') item.uris.push({ uri, match: websiteMatch(member(u, 'match'), unplaced) });
        }
      }
      if (notes !== '') item.notes = notes;
      return item;
    }
    case 3: {
      const card = member(entry, 'card');
      const item = stampImportedItem(name, 'card');
      for (const [ours, theirs] of CARD_MEMBERS) item[ours] = text(card, theirs);
      if (notes !== '') item.notes = notes;
      return item;
    }
    case 4: {
      const identity = member(entry, 'identity');
      const item = stampImportedItem(name, 'identity');
      for (const key of IDENTITY_MEMBERS) item[key] = text(identity, key);
      if (notes !== '') item.notes = notes;
      return item;
    }
    case 5: {
      // An SSH key keeps its key material: it is a secret, never to be dropped in silence.
      const sshKey = member(entry, 'sshKey');
      const item = stampImportedItem(name, 'cryptoKey');
      item.keyType = 'ssh';
      for (const [ours, theirs] of SSH_KEY_MEMBERS) {
        const value = text(sshKey, theirs);
        if (value !== '') item[ours] = value;
      }
      if (notes !== '') item.notes = notes;
      return item;
    }
    default: {
      // Secure notes, and every kind of entry we have no type for.
      const item = stampImportedItem(name, 'secureNote');
      item.content = notes;
      return item;
    }
  }
}

/** Every entry of a Bitwarden export becomes exactly one item; an encrypted export is refused. */
export function importBitwardenJson(document: unknown): ImportResult {
  // Its entries hold ciphertext where names and secrets belong: reading them would import noise.
  if (member(document, 'encrypted') === true) {
    return { items: [], format: BITWARDEN_JSON, count: 0, error: ENCRYPTED_EXPORT_ERROR };
  }
  const entries = member(document, 'items');
  const folders = folderNames(member(document, 'folders'));
  const unplaced: Unplaced = {};
  const items = Array.isArray(entries)
    ? entries.map((entry) => withFolderTags(bitwardenEntry(entry, unplaced), folders.get(text(entry, 'folderId'))))
    : [];
  const result: ImportResult = { items, format: BITWARDEN_JSON, count: items.length };
  if (Object.keys(unplaced).length > 0) result.unplaced = unplaced;
  return result;
}

/** Folder names by id; Bitwarden nests folders by writing "/" in their names. */
function folderNames(folders: unknown): Map<string, string> {
  const names = new Map<string, string>();
  if (!Array.isArray(folders)) return names;
  for (const folder of folders) {
    const id = text(folder, 'id');
    if (id !== '') names.set(id, text(folder, 'name'));
  }
  return names;
}

/** A folder becomes the item's tags, one per segment of its path, as a CSV group does. */
function withFolderTags(item: VaultItem, folder: string | undefined): VaultItem {
  const path = groupPath(folder);
  if (path.length > 0) item.tags = [...new Set(path)];
  return item;
}

/**
 * Our own export carries `exportedAt` and items with text types; a Bitwarden export has no
 * `exportedAt` and numbers for types. `exportedAt` decides alone, whatever one element holds
 * (a single odd element must not send a whole backup through the foreign reader). Without it,
 * text types only mark our own file (a hand-edited backup that lost its `exportedAt`).
 */
export function isOwnExport(document: Record<string, unknown>): boolean {
  const items = document.items;
  if (!Array.isArray(items)) return false;
  if (Object.prototype.hasOwnProperty.call(document, 'exportedAt')) return true;
  if (items.some((e) => isPlainObject(e) && typeof e.type === 'number')) return false;
  return items.some((e) => isPlainObject(e) && typeof e.type === 'string');
}

/** Items of our own export, taken as they stand; broken elements are mended or left out. */
export function importOwnExport(document: Record<string, unknown>): ImportResult {
  const entries = Array.isArray(document.items) ? document.items : [];
  const seen = new Set<string>();
  const items: VaultItem[] = [];
  for (const entry of entries) {
    const item = repairOwnItem(entry, seen);
    if (item) items.push(item);
  }
  return { items, format: OWN_JSON, count: items.length };
}

function parseJson(text: string): { ok: true; value: unknown } | { ok: false } {
  try {
    return { ok: true, value: JSON.parse(text) };
  } catch {
    return { ok: false };
  }
}

/** Reads an import file as JSON or CSV. Never throws; an unreadable file gives count 0. */
export function parseImportFile(text: string): ImportResult {
  return refuseOverLong(readImportFile(text));
}

/**
 * A file with a field longer than a person could type here is refused whole, naming the first
 * such item: importing the rest would leave it behind unseen, and shortening it would change it.
 */
function refuseOverLong(result: ImportResult): ImportResult {
  const over = result.items.map((item) => ({ item, key: overLongField(item) })).filter((o) => o.key !== null);
  if (over.length === 0) return result;
  const { item, key } = over[0];
  const name = typeof item.name === 'string' ? item.name : '';
  const shown = name.length > 40 ? `${name.slice(0, 40)}…` : name;
  const limit = fieldLimit(key === 'uris' || key === 'tags' ? '' : key === 'customFields' ? 'customField' : key!).toLocaleString('en-US');
  const which = over.length === 1 ? 'One item holds' : `${over.length} items hold`;
  return {
    items: [], format: result.format, count: 0,
    error: `${which} a field longer than Ferrolith accepts: "${shown}" (${key}, more than ${limit} characters). Nothing was imported.`,
  };
}

function readImportFile(text: string): ImportResult {
  try {
    const source = typeof text === 'string' ? text : '';
    const start = source.trimStart();
    if (start.startsWith('{') || start.startsWith('[')) {
      // A byte-order mark is not JSON white space, but editors on some systems write one.
      const parsed = parseJson(source.charCodeAt(0) === 0xfeff ? source.slice(1) : source);
      if (parsed.ok && isPlainObject(parsed.value) && Array.isArray(parsed.value.items)) {
        const document = parsed.value;
        return isOwnExport(document) ? importOwnExport(document) : importBitwardenJson(document);
      }
    }
    return importCsv(source);
  } catch {
    // Nothing above should throw; a file that still manages to is reported as holding no item.
    return { items: [], format: 'CSV', count: 0 };
  }
}
