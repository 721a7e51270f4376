import { describe, expect, it } from 'vitest';
import { crackTimeText, estimateStrength, strengthFromBits } from './strength';

describe('estimateStrength', () => {
  it.each([
    // text, bits, label, crack time
    ['', 0, 'Very weak', 'instantly'],
    ['q', 5, 'Very weak', 'instantly'],
    ['qwghjkmn', 38, 'Weak', '2.7 seconds'],
    ['aaaaaaaa', 21, 'Very weak', 'instantly'], // 37.60 × 0.7 × 0.8
    ['password', 19, 'Very weak', 'instantly'], // 37.60 × 0.5
    ['PASSWORD', 19, 'Very weak', 'instantly'],
    ['PassWord', 23, 'Very weak', 'instantly'], // 45.6 × 0.5
  ])('rates %j as %i bits', (text, bits, label, crackTime) => {
    expect(estimateStrength(text)).toEqual({
      entropyBits: bits,
      score: ['Very weak', 'Weak', 'Fair', 'Strong', 'Excellent'].indexOf(label),
      label,
      crackTime,
    });
  });

  it('counts spaces and non-ASCII letters in the 33-character pool', () => {
    // 4 × log2(26 + 33) = 23.53
    expect(estimateStrength('ab c').entropyBits).toBe(24);
    expect(estimateStrength('abçd').entropyBits).toBe(24);
    expect(estimateStrength('abcd').entropyBits).toBe(9); // 18.8 × 0.5: a weak sequence
  });

  it('measures length in UTF-16 units and distinct characters in code points', () => {
    // Two astral characters: length 4, pool 33, distinct 2 of 4 → no ×0.7; no run of code units.
    expect(estimateStrength('😀😁').entropyBits).toBe(Math.round(4 * Math.log2(33)));
    // Three identical astral characters: 3 distinct code points? no, 1 of 6 → ×0.7.
    expect(estimateStrength('😀😀😀').entropyBits).toBe(Math.round(6 * Math.log2(33) * 0.7));
  });

  it('applies the run penalty once, ignoring line breaks', () => {
    const base = 10 * Math.log2(36); // lower case and digits
    expect(estimateStrength('abc777defg').entropyBits).toBe(Math.round(base * 0.8));
    expect(estimateStrength('a777b888cd').entropyBits).toBe(Math.round(base * 0.8));
    const withBreaks = 'ab\n\n\ncdefg';
    expect(estimateStrength(withBreaks).entropyBits).toBe(Math.round(10 * Math.log2(26 + 33)));
    expect(estimateStrength('ab\u2028\u2028\u2028cdefg').entropyBits).toBe(Math.round(10 * Math.log2(26 + 33)));
  });

  it('halves for any of the sequences regardless of ASCII case', () => {
    for (const s of ['x0123y', 'QWERty', 'xxASDF', 'Admin!', 'k2345']) {
      const plain = estimateStrength(s.replace(/0123|qwer|asdf|admin|2345/i, (m) => [...m].reverse().join('')));
      expect(estimateStrength(s).entropyBits).toBe(Math.round(estimateRaw(s) * 0.5));
      expect(plain.entropyBits).toBeGreaterThan(estimateStrength(s).entropyBits);
    }
  });

  it('reaches centuries for very long texts', () => {
    const long = Array.from({ length: 300 }, (_, i) => String.fromCharCode(0x4e00 + i)).join('');
    const r = estimateStrength(long);
    expect(r.entropyBits).toBeGreaterThanOrEqual(1024);
    expect(r).toMatchObject({ score: 4, label: 'Excellent', crackTime: 'centuries' });
  });
});

/** Bits before rounding and before the sequence penalty, for texts with no other penalty. */
function estimateRaw(text: string): number {
  let pool = 0;
  if (/[a-z]/.test(text)) pool += 26;
  if (/[A-Z]/.test(text)) pool += 26;
  if (/[0-9]/.test(text)) pool += 10;
  if (/[^a-zA-Z0-9]/.test(text)) pool += 33;
  return text.length * Math.log2(pool);
}

describe('strengthFromBits', () => {
  it.each([
    [27.49, 27, 0, 'Very weak'],
    [27.5, 28, 1, 'Weak'],
    [39.5, 40, 2, 'Fair'],
    [59.4, 59, 2, 'Fair'],
    [60, 60, 3, 'Strong'],
    [89.49, 89, 3, 'Strong'],
    [89.5, 90, 4, 'Excellent'],
  ])('rounds %f bits half up to %i (score %i)', (raw, bits, score, label) => {
    expect(strengthFromBits(raw)).toMatchObject({ entropyBits: bits, score, label });
  });

  it.each([
    [36, 'instantly'],
    [37, '1.4 seconds'],
    [38, '2.7 seconds'],
    [40, '11 seconds'],
    [45, '5.9 minutes'],
    [50, '3.1 hours'],
    [60, '133 days'],
    [65, '11.7 years'],
    [70, '3.7 centuries'],
    [88, '981371 centuries'], // just under one million,
    [89, 'centuries'],
    [1023, 'centuries'],
    [1024, 'centuries'],
    [5000, 'centuries'],
  ])('words %i bits as %s', (bits, text) => {
    expect(strengthFromBits(bits).crackTime).toBe(text);
  });
});

describe('crackTimeText', () => {
  it.each([
    [0, 'instantly'],
    [0.999, 'instantly'],
    [1, '1 second'],
    [1.04, '1 second'],
    [1.05, '1.1 seconds'],
    [5, '5 seconds'],
    [59.94, '59.9 seconds'],
    [59.96, '60 seconds'], // the unit is chosen before the number is shortened
    [60, '1 minute'],
    [3600 * 24, '1 day'],
    [3600 * 24 * 365 * 150, '1.5 centuries'],
    [3600 * 24 * 365 * 100 * 1e6, '1000000 centuries'],
    [3600 * 24 * 365 * 100 * 1.0000006e6, 'centuries'],
    [Infinity, 'centuries'],
    [Number.NaN, 'instantly'],
  ])('words %f seconds as %s', (seconds, text) => {
    expect(crackTimeText(seconds)).toBe(text);
  });
});
