import { describe, expect, it } from 'vitest';
import { currentTotp, decodeBase32, hotpCode, parseOtpauthUri } from './totp';

const ascii = (s: string) => new TextEncoder().encode(s);

function encodeBase32(bytes: Uint8Array): string {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let out = '';
  let buffer = 0;
  let bits = 0;
  for (const b of bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      out += alphabet[(buffer >> bits) & 31];
    }
    buffer &= (1 << bits) - 1;
  }
  if (bits > 0) out += alphabet[(buffer << (5 - bits)) & 31];
  return out;
}

describe('hotpCode', () => {
  it('reproduces the RFC 4226 appendix D values', () => {
    const key = ascii('12345678901234567890');
    const expected = ['755224', '287082', '359152', '969429', '338314', '254676', '287922', '162583', '399871', '520489'];
    expect(expected.map((_, counter) => hotpCode(key, counter, 6, 'SHA1'))).toEqual(expected);
  });

  it('accepts an empty key and counters above 32 bits', () => {
    expect(hotpCode(new Uint8Array(0), 0, 6, 'SHA1')).toMatch(/^\d{6}$/);
    expect(hotpCode(ascii('k'), 2 ** 40, 10, 'SHA512')).toMatch(/^\d{10}$/);
    expect(hotpCode(ascii('k'), 2 ** 40, 6, 'SHA1')).not.toBe(hotpCode(ascii('k'), 0, 6, 'SHA1'));
  });

  it('refuses lengths and counters it cannot compute', () => {
    for (const digits of [0, 11, 6.5, Number.NaN]) expect(() => hotpCode(ascii('k'), 1, digits, 'SHA1')).toThrow(RangeError);
    for (const counter of [-1, 1.5, Number.POSITIVE_INFINITY]) expect(() => hotpCode(ascii('k'), counter, 6, 'SHA1')).toThrow(RangeError);
  });
});

describe('currentTotp', () => {
  // RFC 6238 appendix B: the seed length differs per hash (20, 32 and 64 bytes).
  const seeds = {
    SHA1: '12345678901234567890',
    SHA256: '12345678901234567890123456789012',
    SHA512: '1234567890123456789012345678901234567890123456789012345678901234',
  };
  const table: [number, string, string, string][] = [
    [59, '94287082', '46119246', '90693936'],
    [1111111109, '07081804', '68084774', '25091201'],
    [1111111111, '14050471', '67062674', '99943326'],
    [1234567890, '89005924', '91819424', '93441116'],
    [2000000000, '69279037', '90698825', '38618901'],
    [20000000000, '65353130', '77737706', '47863826'],
  ];

  it.each(table)('reproduces the RFC 6238 codes at %i s', (seconds, sha1, sha256, sha512) => {
    const got = (['SHA1', 'SHA256', 'SHA512'] as const).map((alg) => {
      const uri = `otpauth://totp/Example:alice@example.com?secret=${encodeBase32(ascii(seeds[alg]))}&algorithm=${alg}&digits=8&issuer=Example`;
      return currentTotp(uri, seconds * 1000)?.code;
    });
    expect(got).toEqual([sha1, sha256, sha512]);
  });

  it('uses SHA-1, 6 digits and 30 s for a bare seed', () => {
    const seed = encodeBase32(ascii(seeds.SHA1));
    expect(currentTotp(seed, 59_000)).toEqual({ code: '287082', remaining: 1, period: 30, digits: 6 });
  });

  it('starts a new step at a multiple of the period', () => {
    const seed = encodeBase32(ascii(seeds.SHA1));
    // Counter 1 ends at 59 s; 60 s is the first second of counter 2.
    expect(currentTotp(seed, 59_999)).toMatchObject({ code: '287082', remaining: 1 });
    expect(currentTotp(seed, 60_000)).toMatchObject({ code: '359152', remaining: 30 });
    expect(currentTotp(`otpauth://totp/x?secret=${seed}&period=60`, 60_000)).toMatchObject({ code: '287082', remaining: 60 });
  });

  it('keeps leading zeros of an 8-digit code', () => {
    const uri = `otpauth://totp/x?secret=${encodeBase32(ascii(seeds.SHA1))}&digits=8`;
    expect(currentTotp(uri, 1111111109_000)?.code).toBe('07081804');
  });

  it('reads seeds written in lower case, in groups or with padding alike', () => {
    const seed = 'JBSWY3DPEHPK3PXP';
    const expected = currentTotp(seed, 1_700_000_000_000)?.code;
    for (const variant of ['jbswy3dpehpk3pxp', 'JBSW Y3DP EHPK 3PXP', 'jbsw\ny3dp\r\nehpk\t3pxp', 'JBSWY3DPEHPK3PXP======', '=JBSW-Y3DP-EHPK-3PXP=']) {
      expect(currentTotp(variant, 1_700_000_000_000)?.code).toBe(expected);
    }
  });

  it('recognises a capitalised scheme but not one after a leading space', () => {
    const key = encodeBase32(ascii(seeds.SHA1));
    expect(currentTotp(`OTPAUTH://TOTP/x?secret=${key}&digits=8`, 59_000)?.code).toBe('94287082');
    const spaced = ` otpauth://totp/x?secret=${key}&digits=8`;
    expect(parseOtpauthUri(spaced)).toBeNull();
    // Then it is no link, and as a seed it is not base32.
    expect(currentTotp(spaced, 59_000)).toBeNull();
  });

  it.each([
    ['an empty text', ''],
    ['a seed of no base32 letters', '!!!!'],
    ['a seed with letters outside base32', 'JBSWY3DPEHPK3PX1'],
    ['a seed of text and digits', '!!! 0189 ???'],
    ['a HOTP link', 'otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1'],
    ['a link of no type', 'otpauth://?secret=JBSWY3DPEHPK3PXP'],
    ['a link without a secret', 'otpauth://totp/x?issuer=nosecret'],
    ['a link whose secret is not base32', 'otpauth://totp/x?secret=!!!!'],
  ])('gives no code for %s', (_name, text) => {
    expect(currentTotp(text, 0)).toBeNull();
  });

  it.each([
    ['digits=0'],
    ['digits=11'],
    ['digits=-6'],
    ['digits=6.5'],
    ['digits=six'],
    ['digits='],
    ['period=0'],
    ['period=-30'],
    ['period=0.5'],
    ['period=NaN'],
    ['period=Infinity'],
    ['period=1e400'],
  ])('reports failure instead of computing with %s', (param) => {
    expect(currentTotp(`otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&${param}`, 1_700_000_000_000)).toBeNull();
  });

  it('accepts the extremes of the meaningful range', () => {
    const r = currentTotp('otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=10&period=1', 1_700_000_000_500);
    expect(r).toMatchObject({ digits: 10, period: 1, remaining: 1 });
    expect(r?.code).toMatch(/^\d{10}$/);
    expect(currentTotp('otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=1', 0)?.code).toMatch(/^\d$/);
  });

  it('reports failure for a clock it cannot use', () => {
    expect(currentTotp('JBSWY3DPEHPK3PXP', -1000)).toBeNull();
    expect(currentTotp('JBSWY3DPEHPK3PXP', Number.NaN)).toBeNull();
  });

  it('uses the current time by default', () => {
    const r = currentTotp('JBSWY3DPEHPK3PXP');
    const t = Math.floor(Date.now() / 1000);
    expect(r?.remaining).toBeGreaterThanOrEqual(1);
    expect(r?.remaining).toBeLessThanOrEqual(30);
    expect([t, t - 1, t + 1].some((s) => currentTotp('JBSWY3DPEHPK3PXP', s * 1000)?.code === r?.code)).toBe(true);
  });
});

describe('decodeBase32', () => {
  it.each([
    ['', 0],
    ['A', 0],
    ['AB', 1],
    ['ABCD', 2],
    ['ABCDEFGHIJKLMNOP', 10],
    ['ABCDEFGH ijklmnop', 10],
    ['0189-=', 0],
  ])('decodes %j to %i bytes', (text, length) => {
    expect(decodeBase32(text)).toHaveLength(length);
  });

  it('decodes the RFC 4648 examples', () => {
    const dec = (t: string) => new TextDecoder().decode(decodeBase32(t));
    expect(dec('MZXW6YTBOI======')).toBe('foobar');
    expect(dec('mzxw6ytb')).toBe('fooba');
    expect(dec('MY')).toBe('f');
    expect(encodeBase32(decodeBase32(encodeBase32(ascii(seeds64))))).toBe(encodeBase32(ascii(seeds64)));
  });
});
const seeds64 = 'any sixty-four bytes of text will do for a round trip check....';

describe('parseOtpauthUri', () => {
  it('reads the parameters with their defaults', () => {
    expect(parseOtpauthUri('otpauth://totp/ACME:me?secret=JBSW&issuer=ACME')).toEqual({
      secret: 'JBSW',
      algorithm: 'SHA1',
      digits: 6,
      period: 30,
    });
    expect(parseOtpauthUri('otpauth://totp/x?secret=A+B%3D&algorithm=sha512&digits=8&period=60&counter=9')).toEqual({
      secret: 'A B=',
      algorithm: 'SHA512',
      digits: 8,
      period: 60,
    });
    expect(parseOtpauthUri('otpauth://totp/x?secret=A&algorithm=SHA-256')?.algorithm).toBe('SHA1');
    expect(parseOtpauthUri('otpauth://totp/x?secret=A&secret=B')?.secret).toBe('A');
  });

  it('gives nothing for other texts', () => {
    for (const text of ['JBSWY3DP', 'http://x?secret=A', 'otpauth://hotp/x?secret=A', 'otpauth:/totp?secret=A', 'otpauth://totp/x?secret=', 'otpauth://totp/x', 'otpauth://[::1/?secret=A']) {
      expect(parseOtpauthUri(text)).toBeNull();
    }
  });
});
