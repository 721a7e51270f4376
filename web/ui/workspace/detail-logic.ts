// Small rules of the item detail view and the editor, kept out of the components.
import { currentTotp } from './item-model';

const DAY_MS = 86_400_000;

/** The host (with its port when given) of a website text; the text itself when it is no address. */
export function websiteHost(text: string): string {
  const address = text.includes('://') ? text : `https://${text}`;
  try {
    const host = new URL(address).host;
    return host || text;
  } catch {
    return text;
  }
}

/**
 * Where a website row's link leads, or undefined when the text must stay plain text. The text
 * is read as an address (https is assumed when it names no scheme) by the URL parser, the
 * same one the browser follows links with; only http and https addresses with a host, and
 * without a user name or password in front of the host, become links.
 */
export function websiteLink(text: unknown): string | undefined {
  if (typeof text !== 'string' || text.trim() === '') return undefined;
  let url: URL;
  try {
    url = new URL(text.includes('://') ? text : `https://${text}`);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined;
  if (url.hostname === '' || url.username !== '' || url.password !== '') return undefined;
  return url.href;
}

/** A stored value as display text: strings as they are, numbers and booleans written out, else "". */
export function displayText(value: unknown): string {
  if (typeof value === 'string') return value;
  if ((typeof value === 'number' && Number.isFinite(value)) || typeof value === 'boolean') return String(value);
  return '';
}

// Embeddings, overrides, isolates and the two marks: text from an item could reorder what is
// read around it ("moc.elgoog" for a website holding U+202E).
const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069\u200E\u200F]/g;

/**
 * Item text as the window shows it: every bidirectional control replaced by U+FFFD, so that
 * what is read is in the order it is stored. Only for showing; copies and editors keep the text.
 */
export function shownText(text: string): string {
  return text.replace(BIDI_CONTROLS, '\uFFFD');
}

/** An item's tags as texts, whatever the stored member holds. */
export function tagList(tags: unknown): string[] {
  return Array.isArray(tags) ? tags.map(displayText).filter((t) => t !== '') : [];
}

/**
 * An item's websites as entries the screens can show, one per stored element so positions
 * stay aligned: an element that is no entry (null, a number) shows as an empty address.
 */
export function websiteList(uris: unknown): { uri: string; match: string }[] {
  if (!Array.isArray(uris)) return [];
  return uris.map((entry) => {
    if (typeof entry === 'string') return { uri: entry, match: 'domain' };
    const record = typeof entry === 'object' && entry !== null ? (entry as Record<string, unknown>) : {};
    return { uri: displayText(record.uri), match: typeof record.match === 'string' ? record.match : 'domain' };
  });
}

/** Whole days since a time, to the nearest day (halves up), never negative. */
export function daysSince(ms: number, now: number = Date.now()): number {
  const days = Math.floor((now - ms) / DAY_MS + 0.5);
  return Number.isFinite(days) && days > 0 ? days : 0;
}

/** One bullet per character (code point) of the value, at most `max`. */
export function maskValue(value: string, max = 22): string {
  let n = 0;
  for (const _ of value) {
    if (++n >= max) break;
  }
  return '•'.repeat(Math.min(n, max));
}

export type StrengthClass = 'weak' | 'middle' | 'strong';

/** How the password card's five-segment bar looks for a strength score. */
export function strengthBar(score: number): { lit: number; cls: StrengthClass } {
  const lit = Math.max(1, Math.min(5, score + 1));
  const cls: StrengthClass = score < 2 ? 'weak' : score === 2 ? 'middle' : 'strong';
  return { lit, cls };
}

/** A six-character code is drawn as two groups of three; any other as one group. */
export function codeGroups(code: string): string[] {
  return code.length === 6 ? [code.slice(0, 3), code.slice(3)] : [code];
}

export const RING_LENGTH = 88;

/** Dash offset of the countdown ring: full at the start of a period, empty at its end. */
export function ringOffset(remaining: number, period: number): number {
  if (!(period > 0)) return RING_LENGTH;
  return RING_LENGTH * (1 - remaining / period);
}

/** The question asked before an item is deleted. */
export function deleteQuestion(name: string): string {
  return `Move "${name ? shownText(name) : 'this item'}" to the trash?`;
}

/** Tags from the editor's input: split at commas, trimmed, empties dropped. */
export function parseTags(text: string): string[] {
  return text.split(',').map((t) => t.trim()).filter((t) => t !== '');
}

/** The editor's tags input at opening. */
export function tagsText(tags: unknown): string {
  return tagList(tags).join(', ');
}

/** A name that Save accepts: present and not only white space. */
export function hasName(name: unknown): boolean {
  return typeof name === 'string' && name.trim() !== '';
}

/** A field member as text: absent, non-string and empty all read as "". */
export function fieldValue(item: Record<string, unknown>, key: string): string {
  return displayText(item[key]);
}

export interface Otp { code: string; remaining: number; period: number }

/** The one-time code of a stored secret at this moment, or null when the secret gives none. */
export function readTotp(secret: string, now = Date.now()): Otp | null {
  try {
    const r = currentTotp(secret, now) as Otp | null | undefined;
    if (!r || typeof r.code !== 'string' || !Number.isFinite(r.remaining) || !Number.isFinite(r.period)) return null;
    return r;
  } catch {
    return null;
  }
}
