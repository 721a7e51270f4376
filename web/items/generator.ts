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

/** Base-2 logarithm of a positive big integer (exact to well under a thousandth of a bit). */
function log2Big(n: bigint): number {
  const bits = n.toString(2).length;
  if (bits <= 53) return Math.log2(Number(n));
  return bits - 53 + Math.log2(Number(n >> BigInt(bits - 53)));
}

/**
 * The entropy, in bits, of what generatePassword makes with these options. The chance of a
 * password depends only on how many characters it takes from each class (one from each is
 * drawn first, the rest from all the classes together, then all are shuffled), so the entropy
 * is summed over those counts. Beyond a few hundred thousand of them (lengths far past the
 * slider's) it is the logarithm of how many passwords can come out, a bound it then meets to
 * within a small fraction of a bit.
 */
export function passwordEntropyBits(options?: PasswordOptions): number {
  const o = merge(DEFAULT_PASSWORD_OPTIONS, options);
  const sizes = passwordClasses(o).map((c) => c.length);
  const k = sizes.length;
  const length = Math.max(k, Number.isFinite(o.length) ? Math.min(o.length, MAX_PASSWORD_LENGTH) : 0);
  const total = sizes.reduce((a, b) => a + b, 0);
  const free = length - k;
  if (compositions(free, k) > 300_000) return log2ValidPasswords(sizes, length);
  const lf = logFactorials(length);
  const log2 = Math.log2;
  let entropy = 0;
  const m = new Array<number>(k).fill(0);
  const visit = (i: number, left: number) => {
    if (i === k - 1) {
      m[i] = left;
      // log2 of the composition's chance, and of how many passwords share it.
      let chance = lf[free];
      let count = lf[length];
      for (let j = 0; j < k; j++) {
        chance += m[j] * log2(sizes[j] / total) - lf[m[j]];
        count += (m[j] + 1) * log2(sizes[j]) - lf[m[j] + 1];
      }
      entropy += 2 ** chance * (count - chance);
      return;
    }
    for (let n = 0; n <= left; n++) {
      m[i] = n;
      visit(i + 1, left - n);
    }
  };
  visit(0, free);
  return entropy;
}

/** How many ways `n` picks fall into `k` classes. */
function compositions(n: number, k: number): number {
  let c = 1;
  for (let i = 1; i < k; i++) c = (c * (n + i)) / i;
  return c;
}

/** log2(i!) for i = 0..n. */
function logFactorials(n: number): number[] {
  const out = [0];
  for (let i = 1; i <= n; i++) out.push(out[i - 1] + Math.log2(i));
  return out;
}

/** log2 of how many strings of the length hold a character of each class (inclusion and exclusion). */
function log2ValidPasswords(sizes: number[], length: number): number {
  const total = sizes.reduce((a, b) => a + b, 0);
  let count = 0n;
  for (let mask = 0; mask < 1 << sizes.length; mask++) {
    let size = total;
    let odd = false;
    for (let i = 0; i < sizes.length; i++) if (mask & (1 << i)) { size -= sizes[i]; odd = !odd; }
    const term = BigInt(size) ** BigInt(length);
    count += odd ? -term : term;
  }
  return log2Big(count);
}

/**
 * The entropy, in bits, of what generatePassphrase makes: each word from the list, and the
 * number (0 to 99) with the word it follows; capitals and the separator add nothing a guesser
 * does not know.
 */
export function passphraseEntropyBits(options?: PassphraseOptions): number {
  const o = merge(DEFAULT_PASSPHRASE_OPTIONS, options);
  const count = Number.isFinite(o.words) ? Math.max(0, Math.min(o.words, MAX_PASSPHRASE_WORDS)) : 0;
  if (count === 0) return 0;
  const words = count * Math.log2(WORD_LIST.length);
  return o.includeNumber ? words + Math.log2(count) + Math.log2(100) : words;
}
