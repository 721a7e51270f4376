import { describe, expect, it } from 'vitest';
import {
  generatePassphrase,
  generatePassword,
  passphraseEntropyBits,
  passwordClasses,
  passwordEntropyBits,
  randomIndex,
  WORD_LIST,
  type Random32,
} from './generator';

/** Deterministic 32-bit source (mulberry32) so that the statistical checks never flake. */
function seeded(seed: number): Random32 {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (t ^ (t >>> 14)) >>> 0;
  };
}

/** Plays back fixed values and counts the draws; fails the test if it runs dry. */
function script(values: number[]) {
  let i = 0;
  const source: Random32 & { used: () => number } = Object.assign(
    () => {
      if (i >= values.length) throw new Error('drew more values than scripted');
      return values[i++];
    },
    { used: () => i },
  );
  return source;
}

function chiSquare(counts: number[]): number {
  const total = counts.reduce((a, b) => a + b, 0);
  const expected = total / counts.length;
  return counts.reduce((sum, c) => sum + (c - expected) ** 2 / expected, 0);
}

const UPPER = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ';
const LOWER = 'abcdefghijklmnopqrstuvwxyz';
const DIGITS = '0123456789';
const SYMBOLS = '!@#$%^&*()-_=+[]{};:,.<>?/~';
const AMBIGUOUS = 'O0oIl1S5B8Z2G6';

describe('randomIndex', () => {
  it('rejects exactly the values at or above floor(0xFFFFFFFF / n) × n', () => {
    const one = script([4294967295, 4294967294]);
    expect(randomIndex(1, one)).toBe(0);
    expect(one.used()).toBe(2);

    const two = script([4294967295, 4294967294, 4294967293]);
    expect(randomIndex(2, two)).toBe(1);
    expect(two.used()).toBe(3);

    const ten = script([4294967290, 4294967289]); // bound 4294967290
    expect(randomIndex(10, ten)).toBe(9);
    expect(ten.used()).toBe(2);
  });

  it('returns 0 for sizes of 0 or less without drawing', () => {
    const none = script([]);
    expect(randomIndex(0, none)).toBe(0);
    expect(randomIndex(-3, none)).toBe(0);
    expect(randomIndex(Number.NaN, none)).toBe(0);
    expect(none.used()).toBe(0);
  });

  it('draws uniformly over three values', () => {
    const random = seeded(7);
    const counts = [0, 0, 0];
    for (let i = 0; i < 60000; i++) counts[randomIndex(3, random)]++;
    expect(chiSquare(counts)).toBeLessThan(13.8); // p = 0.001 with two degrees of freedom
  });

  it('has no modulo bias when n is a large part of the 32-bit range', () => {
    // n = 3·2^30: plain modulo would make the lowest quarter of results twice as likely.
    const n = 3 * 2 ** 30;
    const random = seeded(11);
    let low = 0;
    const draws = 30000;
    for (let i = 0; i < draws; i++) if (randomIndex(n, random) < 2 ** 30) low++;
    expect(Math.abs(low / draws - 1 / 3)).toBeLessThan(0.02);
  });

  it('uses the secure source by default', () => {
    for (let i = 0; i < 100; i++) {
      const v = randomIndex(7);
      expect(Number.isInteger(v) && v >= 0 && v < 7).toBe(true);
    }
  });
});

describe('generatePassword', () => {
  it('makes 20 characters of every class by default and nothing else', () => {
    const random = seeded(1);
    const allowed = new Set(UPPER + LOWER + DIGITS + SYMBOLS);
    for (let i = 0; i < 500; i++) {
      const p = generatePassword({}, random);
      expect(p).toHaveLength(20);
      for (const set of [UPPER, LOWER, DIGITS, SYMBOLS]) expect([...p].some((c) => set.includes(c))).toBe(true);
      expect([...p].every((c) => allowed.has(c))).toBe(true);
    }
    expect(generatePassword()).toHaveLength(20);
  });

  it('builds the class alphabets with and without look-alikes', () => {
    expect(passwordClasses()).toEqual([UPPER, LOWER, DIGITS, SYMBOLS]);
    expect(passwordClasses().join('')).toHaveLength(89);
    const clean = passwordClasses({ avoidAmbiguous: true });
    expect(clean.map((c) => c.length)).toEqual([20, 24, 4, 27]);
    expect(clean.join('')).toHaveLength(75);
    expect(clean[2]).toBe('3479');
    expect(passwordClasses({ uppercase: false, symbols: false })).toEqual([LOWER, DIGITS]);
  });

  it('never uses look-alike characters when asked to avoid them', () => {
    const random = seeded(2);
    for (let i = 0; i < 300; i++) {
      const p = generatePassword({ avoidAmbiguous: true, length: 40 }, random);
      expect([...p].some((c) => AMBIGUOUS.includes(c))).toBe(false);
      expect(generatePassword({ avoidAmbiguous: true, uppercase: false, lowercase: false, symbols: false }, random)).toMatch(
        /^[3479]{20}$/,
      );
    }
  });

  it('falls back to the unfiltered lower-case alphabet when every class is off', () => {
    const off = { uppercase: false, lowercase: false, numbers: false, symbols: false };
    expect(passwordClasses({ ...off, avoidAmbiguous: true })).toEqual([LOWER]);
    const random = seeded(3);
    let seen = '';
    for (let i = 0; i < 200; i++) {
      const p = generatePassword({ ...off, avoidAmbiguous: true }, random);
      expect(p).toMatch(/^[a-z]{20}$/);
      seen += p;
    }
    expect(seen).toContain('o');
    expect(seen).toContain('l');
  });

  it('gives one character per class when the length is below the class count', () => {
    const random = seeded(4);
    for (const length of [0, 2, -5]) {
      const p = generatePassword({ length }, random);
      expect(p).toHaveLength(4);
      for (const set of [UPPER, LOWER, DIGITS, SYMBOLS]) expect([...p].filter((c) => set.includes(c))).toHaveLength(1);
    }
  });

  it('draws one per class, then the filling, then the shuffle from the end', () => {
    // Upper case only, length 3: picks A, B, C; shuffle i=2 → j=0 gives CBA, i=1 → j=0 gives BCA.
    const source = script([0, 1, 2, 0, 0]);
    expect(generatePassword({ length: 3, lowercase: false, numbers: false, symbols: false }, source)).toBe('BCA');
    expect(source.used()).toBe(5);
  });

  it('places the guaranteed class characters at every position equally often', () => {
    const random = seeded(5);
    const upperAt = [0, 0, 0, 0];
    const digitAt = [0, 0, 0, 0];
    for (let i = 0; i < 20000; i++) {
      const p = generatePassword({ length: 4 }, random);
      upperAt[[...p].findIndex((c) => UPPER.includes(c))]++;
      digitAt[[...p].findIndex((c) => DIGITS.includes(c))]++;
    }
    expect(chiSquare(upperAt)).toBeLessThan(16.3); // p = 0.001 with three degrees of freedom
    expect(chiSquare(digitAt)).toBeLessThan(16.3);
  });
});

describe('generatePassphrase', () => {
  it('keeps the 128 distinct words in their order', () => {
    expect(WORD_LIST).toHaveLength(128);
    expect(new Set(WORD_LIST).size).toBe(128);
    expect(WORD_LIST.every((w) => /^[a-z]{3,7}$/.test(w))).toBe(true);
    expect([WORD_LIST[0], WORD_LIST[15], WORD_LIST[124], WORD_LIST[127]]).toEqual(['anchor', 'cedar', 'circuit', 'kernel']);
  });

  it('makes five capitalised words with one trailing number by default', () => {
    const random = seeded(6);
    for (let i = 0; i < 300; i++) {
      const words = generatePassphrase({}, random).split('-');
      expect(words).toHaveLength(5);
      expect(words.every((w) => /^[A-Z][a-z]{2,6}(\d{1,2})?$/.test(w))).toBe(true);
      const numbered = words.filter((w) => /\d$/.test(w));
      expect(numbered).toHaveLength(1);
      expect(numbered[0]).not.toMatch(/[a-z]0\d$/); // no leading zero
    }
  });

  it('draws the words, then the position, then the number', () => {
    const source = script([0, 1, 2, 1, 7]);
    expect(generatePassphrase({ words: 3 }, source)).toBe('Anchor-Apple7-Arrow');
    expect(source.used()).toBe(5);
  });

  it('handles zero words, no capitals and an empty separator', () => {
    const none = script([]);
    expect(generatePassphrase({ words: 0 }, none)).toBe('');
    expect(none.used()).toBe(0);
    expect(generatePassphrase({ words: 3, separator: '', includeNumber: false }, script([127, 0, 64]))).toBe(
      'KernelAnchorNomad',
    );
    const random = seeded(8);
    for (let i = 0; i < 100; i++) {
      expect(generatePassphrase({ capitalize: false, separator: ' ', words: 4 }, random)).toMatch(
        /^[a-z]+\d{0,2}( [a-z]+\d{0,2}){3}$/,
      );
    }
  });
});

describe("the generator's own entropy", () => {
  it('of random passwords is that of what the generator gives, every draw followed on a small alphabet', () => {
    // 20 capitals and 4 digits without the look-alikes, 4 characters: every sequence of draws
    // (one per class, the filling, then the shuffle from the end) is made once, as equally likely.
    const options = { length: 4, lowercase: false, symbols: false, avoidAmbiguous: true };
    const sizes = [20, 4, 24, 24, 4, 3, 2];
    const draws = sizes.map(() => 0);
    const counts = new Map<string, number>();
    let runs = 0;
    for (;;) {
      let next = 0;
      const password = generatePassword(options, () => draws[next++]);
      counts.set(password, (counts.get(password) ?? 0) + 1);
      runs += 1;
      let i = 0;
      while (i < draws.length && ++draws[i] === sizes[i]) draws[i++] = 0;
      if (i === draws.length) break;
    }
    let exact = 0;
    for (const c of counts.values()) exact -= (c / runs) * Math.log2(c / runs);
    expect(passwordEntropyBits(options)).toBeCloseTo(exact, 9);
    // Less than the logarithm of how many passwords can come out: they are not equally likely.
    expect(exact).toBeLessThan(Math.log2(counts.size) - 0.005);
  });

  it('of random passwords at the defaults, and at lengths past where the sum gives way to the bound', () => {
    expect(passwordEntropyBits({})).toBeCloseTo(129.3, 1); // 20 of 89 characters: a little under 20 × log2 89
    const long = passwordEntropyBits({ length: 1000 });
    expect(long).toBeGreaterThan(1000 * Math.log2(89) - 1);
    expect(long).toBeLessThanOrEqual(1000 * Math.log2(89));
  });

  it('of passphrases counts the words, and the number with the word it follows, nothing else', () => {
    // Topaz-Warden-Dawn-Quill-Dynamo30: 5 words of 128, a number of 100 after one of the 5.
    expect(passphraseEntropyBits({ words: 5 })).toBeCloseTo(5 * 7 + Math.log2(5) + Math.log2(100), 6);
    expect(passphraseEntropyBits({ words: 5, includeNumber: false, capitalize: false, separator: ' ' })).toBeCloseTo(35, 6);
    // The number can be told apart from the words only because no word holds a digit.
    expect(WORD_LIST.filter((w) => /\d/.test(w))).toEqual([]);
    expect(new Set(WORD_LIST).size).toBe(WORD_LIST.length);
  });
});
