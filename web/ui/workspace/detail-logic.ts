// Small rules of the item detail view and the editor, kept out of the components.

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

/** Where a website row's link leads: the text itself when it has a scheme, else https. */
export function websiteHref(text: string): string {
  return text.includes('://') ? text : `https://${text}`;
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
  return `Delete "${name ? name : 'this item'}"? This cannot be undone.`;
}

/** Tags from the editor's input: split at commas, trimmed, empties dropped. */
export function parseTags(text: string): string[] {
  return text.split(',').map((t) => t.trim()).filter((t) => t !== '');
}

/** The editor's tags input at opening. */
export function tagsText(tags: unknown): string {
  return Array.isArray(tags) ? tags.map(String).join(', ') : '';
}

/** A name that Save accepts: present and not only white space. */
export function hasName(name: unknown): boolean {
  return typeof name === 'string' && name.trim() !== '';
}

/** A field member as text: absent, non-string and empty all read as "". */
export function fieldValue(item: Record<string, unknown>, key: string): string {
  const v = item[key];
  if (typeof v === 'string') return v;
  if (typeof v === 'number' || typeof v === 'boolean') return String(v);
  return '';
}
