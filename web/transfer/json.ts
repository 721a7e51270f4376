// The entry point of every import, and the two JSON readers.
import { fieldLimit, overLongField, type VaultItem } from '../items';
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

function bitwardenEntry(entry: unknown): VaultItem {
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
          if (uri !== '') item.uris.push({ uri, match: 'domain' });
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
  const items = Array.isArray(entries) ? entries.map((entry) => withFolderTags(bitwardenEntry(entry), folders.get(text(entry, 'folderId')))) : [];
  return { items, format: BITWARDEN_JSON, count: items.length };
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
  const limit = fieldLimit(key === 'uris' || key === 'tags' ? '' : key!).toLocaleString('en-US');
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
