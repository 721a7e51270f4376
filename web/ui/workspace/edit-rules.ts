// Rules the editor holds typed and pasted text to. They guard what a person enters here; what
// arrives from another device or an older version is shown and kept as it is, and may still be
// edited as long as it does not grow.
import { fieldLimit } from '../../items';

export { NAME_MAX_CHARS, LONG_TEXT_MAX_CHARS, FIELD_MAX_CHARS, fieldLimit } from '../../items';

/**
 * Why `next` is refused for the field, or null. A value already longer than the limit (from
 * elsewhere) may be kept or shortened, never lengthened.
 */
export function lengthProblem(key: string, label: string, next: string, original: unknown): string | null {
  const limit = Math.max(fieldLimit(key), typeof original === 'string' ? original.length : 0);
  if (next.length <= limit) return null;
  return `${label} holds at most ${fieldLimit(key).toLocaleString('en-US')} characters: the text was not added.`;
}

/**
 * Why a card's expiry is refused, or null: the month 1 to 12, the year two digits or four
 * between 2000 and 2099. Empty fields pass; a stored value that was not changed passes too.
 */
export function expiryProblem(month: unknown, year: unknown, was: { month: unknown; year: unknown }): string | null {
  const m = typeof month === 'string' ? month.trim() : '';
  const y = typeof year === 'string' ? year.trim() : '';
  if (m !== '' && month !== was.month) {
    const n = /^\d{1,2}$/.test(m) ? Number(m) : NaN;
    if (!(n >= 1 && n <= 12)) return 'The expiry month is a number from 1 to 12.';
  }
  if (y !== '' && year !== was.year) {
    const ok = /^\d{2}$/.test(y) || (/^\d{4}$/.test(y) && Number(y) >= 2000 && Number(y) <= 2099);
    if (!ok) return 'The expiry year is two digits, or four from 2000 to 2099.';
  }
  return null;
}
