// Quick strength estimate of a password or passphrase, from the text alone.

export interface StrengthEstimate {
  entropyBits: number;
  score: 0 | 1 | 2 | 3 | 4;
  label: string;
  crackTime: string;
}

/** Guesses per second assumed by the crack-time wording. */
export const GUESSES_PER_SECOND = 100_000_000_000;

export const STRENGTH_LABELS = ['Very weak', 'Weak', 'Fair', 'Strong', 'Excellent'] as const;

/** Sequences that halve the estimate (compared with ASCII letters folded to lower case). */
export const WEAK_SEQUENCES = ['0123', '1234', '2345', 'abcd', 'qwer', 'asdf', 'password', 'admin'];

/** Score band of a whole number of bits. */
export function strengthScore(bits: number): 0 | 1 | 2 | 3 | 4 {
  if (bits < 28) return 0;
  if (bits < 40) return 1;
  if (bits < 60) return 2;
  if (bits < 90) return 3;
  return 4;
}

/** Rounds raw bits (halves up) and derives score, label and crack time. */
export function strengthFromBits(rawBits: number): StrengthEstimate {
  const entropyBits = Math.max(0, Math.floor(rawBits + 0.5));
  const score = strengthScore(entropyBits);
  const seconds = Math.pow(2, entropyBits) / GUESSES_PER_SECOND;
  return { entropyBits, score, label: STRENGTH_LABELS[score], crackTime: crackTimeText(seconds) };
}

function isLineBreak(unit: number): boolean {
  return unit === 0x0a || unit === 0x0d || unit === 0x2028 || unit === 0x2029;
}

function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
}

export function estimateStrength(text: string): StrengthEstimate {
  if (typeof text !== 'string' || text.length === 0) {
    return { entropyBits: 0, score: 0, label: STRENGTH_LABELS[0], crackTime: 'instantly' };
  }
  // Lengths and runs in UTF-16 code units; distinct characters in code points.
  const length = text.length;
  let pool = 0;
  if (/[a-z]/.test(text)) pool += 26;
  if (/[A-Z]/.test(text)) pool += 26;
  if (/[0-9]/.test(text)) pool += 10;
  if (/[^a-zA-Z0-9]/.test(text)) pool += 33;
  let bits = length * Math.log2(pool);

  const distinct = new Set(Array.from(text)).size;
  if (distinct / length < 0.5) bits *= 0.7;

  for (let i = 0; i + 2 < length; i++) {
    const u = text.charCodeAt(i);
    if (!isLineBreak(u) && text.charCodeAt(i + 1) === u && text.charCodeAt(i + 2) === u) {
      bits *= 0.8;
      break;
    }
  }

  const folded = asciiLower(text);
  if (WEAK_SEQUENCES.some((s) => folded.includes(s))) bits *= 0.5;

  return strengthFromBits(bits);
}

const UNITS: [number, string][] = [
  [60, 'second'],
  [60, 'minute'],
  [24, 'hour'],
  [365, 'day'],
  [100, 'year'],
  [Infinity, 'century'],
];

/** Wording of a guessing time given in seconds. */
export function crackTimeText(seconds: number): string {
  if (Number.isNaN(seconds) || seconds < 1) return 'instantly';
  if (!Number.isFinite(seconds)) return 'centuries';
  let value = seconds;
  let unit = 'century';
  for (const [limit, name] of UNITS) {
    if (value < limit) {
      unit = name;
      break;
    }
    value /= limit;
  }
  const shown = value >= 100 ? Math.floor(value + 0.5) : Math.floor(value * 10 + 0.5) / 10;
  if (shown > 1_000_000) return 'centuries';
  const plural = unit === 'century' ? 'centuries' : unit + 's';
  return `${shown} ${shown === 1 ? unit : plural}`;
}
