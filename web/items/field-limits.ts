// How much text one field of an item may take when a person types, pastes or imports it. What
// arrives from another device or an older version is kept as it is: these limits guard input,
// never opening, merging or pushing.
import type { VaultItem } from './types';

export const NAME_MAX_CHARS = 300;
export const LONG_TEXT_MAX_CHARS = 256 * 1024;
export const FIELD_MAX_CHARS = 8 * 1024;

const LONG_TEXT_KEYS = new Set(['notes', 'content', 'privateKey', 'connectionString', 'publicKey', 'customField']);

export function fieldLimit(key: string): number {
  if (key === 'name') return NAME_MAX_CHARS;
  return LONG_TEXT_KEYS.has(key) ? LONG_TEXT_MAX_CHARS : FIELD_MAX_CHARS;
}

/** The first field of the item longer than its limit (websites and tags included), or null. */
export function overLongField(item: VaultItem): string | null {
  for (const [key, value] of Object.entries(item)) {
    if (typeof value === 'string' && value.length > fieldLimit(key)) return key;
  }
  for (const entry of Array.isArray(item.uris) ? item.uris : []) {
    if (typeof entry?.uri === 'string' && entry.uri.length > FIELD_MAX_CHARS) return 'uris';
  }
  for (const tag of Array.isArray(item.tags) ? item.tags : []) {
    if (typeof tag === 'string' && tag.length > FIELD_MAX_CHARS) return 'tags';
  }
  for (const field of Array.isArray(item.customFields) ? item.customFields : []) {
    const f = field as { name?: unknown; value?: unknown } | null;
    if (typeof f?.name === 'string' && f.name.length > NAME_MAX_CHARS) return 'customFields';
    if (typeof f?.value === 'string' && f.value.length > LONG_TEXT_MAX_CHARS) return 'customFields';
  }
  return null;
}
