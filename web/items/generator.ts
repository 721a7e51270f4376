// Password and passphrase generator. Every random choice goes through randomIndex.
import { fillRandom } from '../crypto';

/** A source of unsigned 32-bit random integers. */
export type Random32 = () => number;

const one = new Uint32Array(1);

/** The platform's cryptographically secure random source, one 32-bit value per call. */
export const secureRandom32: Random32 = () => {
  fillRandom(one);
  return one[0];
};

/**
 * A uniformly distributed integer in 0..n-1 by rejection sampling on 32-bit values;
 * 0 for n ≤ 0 (no value drawn). The bound uses 2^32 − 1 as the dividend.
 */
export function randomIndex(n: number, random: Random32 = secureRandom32): number {
  // Sizes are whole numbers of at most 2^32 − 1 (anything else would make the bound 0).
  const size = Math.min(Math.floor(n), 4294967295);
  if (!(size >= 1)) return 0;
  const bound = Math.floor(4294967295 / size) * size;
  for (;;) {
    const v = random() >>> 0;
    if (v < bound) return v % size;
  }
}

/** Upper limits that keep a pasted or scripted option from freezing the page. */
export const MAX_PASSWORD_LENGTH = 4096;
export const MAX_PASSPHRASE_WORDS = 1024;

export interface PasswordOptions {
  length?: number;
  uppercase?: boolean;
  lowercase?: boolean;
  numbers?: boolean;
  symbols?: boolean;
  avoidAmbiguous?: boolean;
}

export interface PassphraseOptions {
  words?: number;
  separator?: string;
  capitalize?: boolean;
  includeNumber?: boolean;
}

export const DEFAULT_PASSWORD_OPTIONS: Required<PasswordOptions> = {
  length: 20,
  uppercase: true,
  lowercase: true,
  numbers: true,
  symbols: true,
  avoidAmbiguous: false,
};

export const DEFAULT_PASSPHRASE_OPTIONS: Required<PassphraseOptions> = {
  words: 5,
  separator: '-',
  capitalize: true,
  includeNumber: true,
};

/** The character classes in their fixed order. */
export const CHARACTER_CLASSES = [
  { key: 'uppercase', alphabet: 'ABCDEFGHIJKLMNOPQRSTUVWXYZ' },
  { key: 'lowercase', alphabet: 'abcdefghijklmnopqrstuvwxyz' },
  { key: 'numbers', alphabet: '0123456789' },
  { key: 'symbols', alphabet: '!@#$%^&*()-_=+[]{};:,.<>?/~' },
] as const;

/** Look-alike characters removed when avoidAmbiguous is on. */
export const AMBIGUOUS_CHARACTERS = 'O0oIl1|S5B8Z2G6';

export const WORD_LIST: readonly string[] = [
  'anchor', 'apple', 'arrow', 'atlas', 'amber', 'aspen', 'basin', 'beacon', 'birch', 'bison', 'bloom', 'brave', 'bronze', 'cabin', 'canyon', 'cedar',
  'cipher', 'cobalt', 'comet', 'copper', 'coral', 'cosmos', 'cove', 'crane', 'crater', 'crimson', 'dawn', 'delta', 'dune', 'eagle', 'ember', 'falcon',
  'fern', 'flint', 'forge', 'fossil', 'galaxy', 'garnet', 'glacier', 'granite', 'harbor', 'hazel', 'helix', 'horizon', 'ivory', 'jade', 'jasper', 'jungle',
  'kelp', 'kite', 'ladder', 'lagoon', 'lantern', 'lever', 'lichen', 'lunar', 'maple', 'marble', 'meadow', 'mesa', 'meteor', 'mint', 'nebula', 'nickel',
  'nomad', 'oasis', 'ocean', 'onyx', 'opal', 'orbit', 'otter', 'pebble', 'photon', 'pine', 'pixel', 'plasma', 'prairie', 'prism', 'quartz', 'quasar',
  'quill', 'raven', 'reef', 'ridge', 'river', 'rocket', 'rust', 'saber', 'sable', 'sage', 'salt', 'sequoia', 'shadow', 'shale', 'signal', 'silver',
  'slate', 'solar', 'spruce', 'static', 'summit', 'talon', 'tango', 'tau', 'tidal', 'timber', 'topaz', 'torch', 'tundra', 'umber', 'valley', 'vector',
  'vertex', 'vine', 'violet', 'walnut', 'warden', 'willow', 'wolf', 'xenon', 'yarrow', 'zenith', 'zephyr', 'zinc', 'circuit', 'dynamo', 'engine', 'kernel',
];

function merge<T extends object>(defaults: Required<T>, options: T | undefined): Required<T> {
  const out = { ...defaults };
  if (options) {
    for (const key of Object.keys(defaults) as (keyof T)[]) {
      const value = options[key];
      if (value !== undefined) (out as T)[key] = value as Required<T>[keyof T];
    }
  }
  return out;
}

/** The collected class alphabets for the given options, in class order. */
export function passwordClasses(options?: PasswordOptions): string[] {
  const o = merge(DEFAULT_PASSWORD_OPTIONS, options);
  const classes: string[] = [];
  for (const c of CHARACTER_CLASSES) {
    if (!o[c.key]) continue;
    let alphabet: string = c.alphabet;
    if (o.avoidAmbiguous) alphabet = [...alphabet].filter((ch) => !AMBIGUOUS_CHARACTERS.includes(ch)).join('');
    classes.push(alphabet);
  }
  // Nothing enabled: plain lower case, never filtered.
  if (classes.length === 0) classes.push(CHARACTER_CLASSES[1].alphabet);
  return classes;
}

function pick(text: string, random: Random32): string {
  return text[randomIndex(text.length, random)];
}

export function generatePassword(options?: PasswordOptions, random: Random32 = secureRandom32): string {
  const o = merge(DEFAULT_PASSWORD_OPTIONS, options);
  const classes = passwordClasses(o);
  const joined = classes.join('');
  const chars: string[] = classes.map((c) => pick(c, random));
  // A non-numeric length asks for nothing beyond one character per class.
  const length = Number.isFinite(o.length) ? Math.min(o.length, MAX_PASSWORD_LENGTH) : 0;
  while (chars.length < length) chars.push(pick(joined, random));
  for (let i = chars.length - 1; i >= 1; i--) {
    const j = randomIndex(i + 1, random);
    const t = chars[i];
    chars[i] = chars[j];
    chars[j] = t;
  }
  return chars.join('');
}

export function generatePassphrase(options?: PassphraseOptions, random: Random32 = secureRandom32): string {
  const o = merge(DEFAULT_PASSPHRASE_OPTIONS, options);
  const words: string[] = [];
  const count = Number.isFinite(o.words) ? Math.min(o.words, MAX_PASSPHRASE_WORDS) : 0;
  for (let i = 0; i < count; i++) {
    let word = WORD_LIST[randomIndex(WORD_LIST.length, random)];
    if (o.capitalize) word = word[0].toUpperCase() + word.slice(1);
    words.push(word);
  }
  if (o.includeNumber && words.length > 0) {
    const p = randomIndex(words.length, random);
    const k = randomIndex(100, random);
    words[p] += String(k);
  }
  return words.join(typeof o.separator === 'string' ? o.separator : DEFAULT_PASSPHRASE_OPTIONS.separator);
}
