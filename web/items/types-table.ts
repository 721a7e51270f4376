// The static type table: the single description of the nine item types that every screen,
// importer and blank item reads.
import type { FieldDef, ItemType, ItemTypeDef, MatchMode, VaultItem } from './types';

const login: ItemTypeDef = {
  type: 'login',
  label: 'Login',
  glyph: '@',
  icon: '\u{1F511}',
  subtitleKey: 'username',
  fields: [
    { key: 'username', label: 'Username / Email', mono: true },
    { key: 'password', label: 'Password', secret: true, generate: true, mono: true },
    { key: 'totp', label: 'Authenticator (TOTP secret)', secret: true, mono: true, placeholder: 'otpauth:// or base32 seed' },
  ],
};

const apiKey: ItemTypeDef = {
  type: 'apiKey',
  label: 'API Key',
  glyph: '#',
  icon: '\u{1F9EC}',
  subtitleKey: 'provider',
  fields: [
    { key: 'provider', label: 'Provider', placeholder: 'e.g. OpenAI, AWS, Stripe' },
    { key: 'key', label: 'Key / Token', secret: true, generate: true, mono: true },
    { key: 'secret', label: 'Secret', secret: true, mono: true },
    { key: 'environment', label: 'Environment', options: ['production', 'staging', 'development', 'other'] },
    { key: 'endpoint', label: 'Endpoint / Base URL', mono: true },
  ],
};

const cryptoKey: ItemTypeDef = {
  type: 'cryptoKey',
  label: 'Encryption Key',
  glyph: '~',
  icon: '\u{1F6E1}\u{FE0F}',
  subtitleKey: 'keyType',
  fields: [
    { key: 'keyType', label: 'Key Type', options: ['ssh', 'pgp', 'age', 'wireguard', 'tls', 'jwt', 'other'] },
    { key: 'publicKey', label: 'Public Key', multiline: true, mono: true },
    { key: 'privateKey', label: 'Private Key', secret: true, multiline: true, mono: true },
    { key: 'passphrase', label: 'Passphrase', secret: true, mono: true },
    { key: 'fingerprint', label: 'Fingerprint', mono: true },
  ],
};

const server: ItemTypeDef = {
  type: 'server',
  label: 'Server / SSH',
  glyph: '>',
  icon: '\u{1F5A5}\u{FE0F}',
  subtitleKey: 'host',
  fields: [
    { key: 'host', label: 'Host / IP', mono: true },
    { key: 'port', label: 'Port', mono: true, placeholder: '22' },
    { key: 'username', label: 'Username', mono: true },
    { key: 'password', label: 'Password', secret: true, generate: true, mono: true },
    { key: 'privateKey', label: 'Private Key', secret: true, multiline: true, mono: true },
  ],
};

const database: ItemTypeDef = {
  type: 'database',
  label: 'Database',
  glyph: '$',
  icon: '\u{1F5C4}\u{FE0F}',
  subtitleKey: 'host',
  fields: [
    { key: 'engine', label: 'Engine', placeholder: 'postgres, mysql, redis\u2026' },
    { key: 'host', label: 'Host', mono: true },
    { key: 'port', label: 'Port', mono: true },
    { key: 'database', label: 'Database', mono: true },
    { key: 'username', label: 'Username', mono: true },
    { key: 'password', label: 'Password', secret: true, generate: true, mono: true },
    { key: 'connectionString', label: 'Connection String', secret: true, multiline: true, mono: true },
  ],
};

const secureNote: ItemTypeDef = {
  type: 'secureNote',
  label: 'Secure Note',
  glyph: '%',
  icon: '\u{1F4DD}',
  fields: [{ key: 'content', label: 'Content', multiline: true }],
};

const identity: ItemTypeDef = {
  type: 'identity',
  label: 'Identity / Autofill',
  glyph: '&',
  icon: '\u{1FAAA}',
  subtitleKey: 'email',
  fields: [
    { key: 'firstName', label: 'First Name' },
    { key: 'middleName', label: 'Middle Name' },
    { key: 'lastName', label: 'Last Name' },
    { key: 'company', label: 'Company' },
    { key: 'email', label: 'Email', mono: true },
    { key: 'phone', label: 'Phone', mono: true },
    { key: 'address1', label: 'Address Line 1' },
    { key: 'address2', label: 'Address Line 2' },
    { key: 'city', label: 'City' },
    { key: 'state', label: 'State / Province' },
    { key: 'postalCode', label: 'Postal Code', mono: true },
    { key: 'country', label: 'Country' },
  ],
};

const card: ItemTypeDef = {
  type: 'card',
  label: 'Card',
  glyph: '=',
  icon: '\u{1F4B3}',
  subtitleKey: 'brand',
  fields: [
    { key: 'cardholder', label: 'Cardholder' },
    { key: 'number', label: 'Card Number', secret: true, mono: true },
    { key: 'brand', label: 'Brand', placeholder: 'Visa, Amex\u2026' },
    { key: 'expMonth', label: 'Exp. Month', mono: true },
    { key: 'expYear', label: 'Exp. Year', mono: true },
    { key: 'cvv', label: 'CVV', secret: true, mono: true },
  ],
};

const wifi: ItemTypeDef = {
  type: 'wifi',
  label: 'Wi-Fi',
  glyph: '^',
  icon: '\u{1F4F6}',
  subtitleKey: 'ssid',
  fields: [
    { key: 'ssid', label: 'Network (SSID)' },
    { key: 'password', label: 'Password', secret: true, generate: true, mono: true },
    { key: 'security', label: 'Security', options: ['WPA3', 'WPA2', 'WPA', 'WEP', 'open'] },
  ],
};

/** The nine types in the order they are listed everywhere (sidebar, "New" menu). */
export const ITEM_TYPES: readonly ItemTypeDef[] = Object.freeze([
  login, apiKey, cryptoKey, server, database, secureNote, identity, card, wifi,
]);

export const TYPE_ORDER: readonly ItemType[] = Object.freeze(ITEM_TYPES.map((d) => d.type));

const BY_TYPE = new Map<string, ItemTypeDef>(ITEM_TYPES.map((d) => [d.type, d]));

export function isItemType(type: unknown): type is ItemType {
  return typeof type === 'string' && BY_TYPE.has(type);
}

/** The description of a type key, or undefined for a key outside the table. */
export function itemTypeDef(type: string): ItemTypeDef | undefined {
  return BY_TYPE.get(type);
}

export function typeGlyph(type: string): string | undefined {
  return BY_TYPE.get(type)?.glyph;
}

export function typeLabel(type: string): string | undefined {
  return BY_TYPE.get(type)?.label;
}

export function fieldsOf(type: string): readonly FieldDef[] {
  return BY_TYPE.get(type)?.fields ?? [];
}

/** Website match modes in the order the editor offers them; new entries get the first. */
export const MATCH_MODES: readonly MatchMode[] = Object.freeze(['domain', 'host', 'startsWith', 'exact', 'regex']);
export const DEFAULT_MATCH_MODE: MatchMode = 'domain';

/** The one member a blank item of each type starts with, beyond the common ones. */
const BLANK_DEFAULTS: Readonly<Partial<Record<ItemType, () => [string, unknown]>>> = {
  login: () => ['uris', []],
  apiKey: () => ['environment', 'production'],
  cryptoKey: () => ['keyType', 'ssh'],
  wifi: () => ['security', 'WPA2'],
};

/**
 * A new item of the given type that is neither held nor stored. Members in the order id, name,
 * createdAt, updatedAt, type, default member. A key outside the table gives a secure note.
 */
export function makeBlankItem(type: string, id: string, now: number): VaultItem {
  const t: ItemType = isItemType(type) ? type : 'secureNote';
  const item: VaultItem = { id, name: '', createdAt: now, updatedAt: now, type: t };
  const extra = BLANK_DEFAULTS[t]?.();
  if (extra) item[extra[0]] = extra[1];
  return item;
}

/** The value of the type's subtitle field when it has one and it is not empty, else the label. */
export function itemSubtitle(item: VaultItem): string {
  const def = BY_TYPE.get(item.type);
  if (!def) return typeof item.type === 'string' ? item.type : '';
  if (def.subtitleKey) {
    const value = item[def.subtitleKey];
    if (typeof value === 'string' && value !== '') return value;
  }
  return def.label;
}

const segmenter: { segment(s: string): Iterable<{ segment: string }> } | null =
  typeof Intl !== 'undefined' && 'Segmenter' in Intl
    ? new (Intl as unknown as { Segmenter: new (l?: string, o?: object) => { segment(s: string): Iterable<{ segment: string }> } }).Segmenter(undefined, { granularity: 'grapheme' })
    : null;

/** The first character of a name, upper-cased, or "•" for an empty name. */
export function itemInitial(name: string): string {
  if (typeof name !== 'string' || name === '') return '\u2022';
  let first: string;
  if (segmenter) {
    first = '';
    for (const s of segmenter.segment(name)) {
      first = s.segment;
      break;
    }
  } else {
    first = String.fromCodePoint(name.codePointAt(0)!);
  }
  const upper = first.toUpperCase();
  // A few letters upper-case to two ("ß" to "SS"); keep those as they are.
  return [...upper].length === [...first].length ? upper : first;
}
