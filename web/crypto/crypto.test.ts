import { describe, expect, test, vi } from 'vitest';
import { createDecipheriv } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import {
  aesGcmOpen, aesGcmSeal, aesGcmSealMany, argon2idSync, fillRandom, GCM_IV_BYTES, GCM_TAG_BYTES, hkdfSha256, hmacSync,
  randomBytes, sha256, type HmacAlgorithm,
} from './index';
import { argon2idFast } from './argon2-fast';
import { argon2idSimd } from './argon2-simd';
import { argon2idWasm } from './argon2-wasm';

const hex = (b: Uint8Array) => Buffer.from(b).toString('hex');
const unhex = (h: string) => new Uint8Array(Buffer.from(h, 'hex'));
const fill = (n: number, v: number) => new Uint8Array(n).fill(v);
const ascii = (s: string) => new TextEncoder().encode(s);
const range = (from: number, to: number) => Uint8Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe('key derivation and digests', () => {
  const rfc9106 = {
    password: fill(32, 1), salt: fill(16, 2), secret: fill(8, 3), associatedData: fill(12, 4),
    t: 3, m: 32, p: 4, dkLen: 32,
  };
  const rfc9106Tag = '0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659';

  test('Argon2id matches the RFC 9106 test vector (secret and associated data set)', async () => {
    expect(hex(argon2idSync(rfc9106))).toBe(rfc9106Tag);
    expect(hex(await argon2idSimd(rfc9106))).toBe(rfc9106Tag);
    // The hash-wasm module cannot take associated data: it says so, and the front that
    // picks an implementation hands such an input to JavaScript.
    await expect(argon2idWasm(rfc9106)).rejects.toThrow(RangeError);
    expect(hex(await argon2idFast(rfc9106))).toBe(rfc9106Tag);
  });

  // libargon2's own command-line tool is the witness: both implementations must give its tag.
  test.each([
    ['the vault default shape', 'correct horse battery staple', 'saltsaltsaltsalt', 2, 1024, 1, 32],
    ['four lanes, odd memory', 'pässwörd', 'somesaltvalue!', 1, 1000, 4, 32],
    ['long tag, short salt', 'x', '12345678', 3, 64, 2, 100],
    ['short tag', 'password', 'saltsaltsalt', 2, 256, 1, 16],
    ['the smallest memory, a tag over 64 bytes', 'pw', 'saltsaltsalt', 1, 8, 1, 65],
    ['more passes than lanes', 'pw', 'saltsaltsalt', 5, 96, 3, 32],
  ])('Argon2id in both WebAssembly builds and in JavaScript agrees with native libargon2: %s', async (_n, pw, salt, t, m, p, dkLen) => {
    const native = execFileSync('argon2', [salt, '-id', '-t', String(t), '-k', String(m), '-p', String(p), '-l', String(dkLen), '-r'],
      { input: pw }).toString().trim();
    const input = () => ({ password: ascii(pw), salt: ascii(salt), t, m, p, dkLen });
    expect(hex(await argon2idSimd(input()))).toBe(native);
    expect(hex(await argon2idWasm(input()))).toBe(native);
    expect(hex(argon2idSync(input()))).toBe(native);
  });

  test('WebAssembly and JavaScript agree when a secret is set', async () => {
    const input = () => ({ password: ascii('pw'), salt: fill(16, 9), secret: fill(32, 5), t: 2, m: 128, p: 2, dkLen: 32 });
    expect(hex(await argon2idWasm(input()))).toBe(hex(argon2idSync(input())));
  });

  test('an empty password derives (as the JavaScript path does) instead of failing', async () => {
    const input = () => ({ password: new Uint8Array(0), salt: fill(16, 3), t: 2, m: 64, p: 1, dkLen: 32 });
    expect(hex(await argon2idFast(input()))).toBe(hex(argon2idSync(input())));
    expect(hex(await argon2idSimd(input()))).toBe(hex(argon2idSync(input())));
  });

  test('the SIMD build leaves nothing of the password or the blocks in its memory', async () => {
    const instantiate = vi.spyOn(WebAssembly, 'instantiate');
    try {
      const password = ascii('a password to find again');
      await argon2idSimd({ password, salt: fill(16, 7), t: 1, m: 256, p: 1, dkLen: 32 });
      const made = (await instantiate.mock.results[0].value) as WebAssembly.Instance;
      const memory = new Uint8Array((made.exports.memory as WebAssembly.Memory).buffer);
      expect(memory.length).toBeGreaterThan(256 * 1024);
      expect(memory.every((b) => b === 0)).toBe(true);
    } finally {
      instantiate.mockRestore();
    }
  });

  test.each([
    ['no pass', { t: 0, m: 64, p: 1, dkLen: 32 }],
    ['less memory than 8 blocks a lane', { t: 1, m: 15, p: 2, dkLen: 32 }],
    ['a tag under 4 bytes', { t: 1, m: 64, p: 1, dkLen: 3 }],
    ['more memory than 32-bit WebAssembly holds', { t: 1, m: 2 ** 22, p: 1, dkLen: 32 }],
  ])('the SIMD build refuses costs outside Argon2 or its memory: %s', async (_n, costs) => {
    await expect(argon2idSimd({ password: ascii('pw'), salt: fill(16, 1), ...costs })).rejects.toThrow(RangeError);
  });

  test.each([
    ['case 1 (salt and info)', range(0x00, 0x0c), range(0xf0, 0xf9),
      '3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865'],
    ['case 3 (no salt, no info)', new Uint8Array(0), new Uint8Array(0),
      '8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8'],
  ])('HKDF-SHA-256 follows RFC 5869 %s', async (_name, salt, info, okm) => {
    expect(hex(await hkdfSha256(fill(22, 0x0b), salt, info, 42))).toBe(okm);
  });

  test('SHA-256 of "abc" is the FIPS 180-2 value', async () => {
    expect(hex(await sha256(ascii('abc')))).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });

  // Key "Jefe", message "what do ya want for nothing?": RFC 2202 (SHA-1) and RFC 4231 case 2.
  test.each<[HmacAlgorithm, string]>([
    ['SHA1', 'effcdf6ae5eb2fa2d27416d5f184df9c259a7c79'],
    ['SHA256', '5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843'],
    ['SHA512', '164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737'],
  ])('HMAC-%s answers at once with the RFC value', (algorithm, mac) => {
    expect(hex(hmacSync(algorithm, ascii('Jefe'), ascii('what do ya want for nothing?')))).toBe(mac);
  });

  test('HMAC refuses an algorithm outside the closed set', () => {
    expect(() => hmacSync('MD5' as HmacAlgorithm, ascii('k'), ascii('m'))).toThrow(RangeError);
  });
});

describe('AES-256-GCM', () => {
  const key = range(1, 32);

  test('a sealed text is standard AES-256-GCM (ciphertext then 16-byte tag) and opens again', async () => {
    const plain = ascii('the vault key');
    const { iv, ct } = await aesGcmSeal(key, plain);
    expect(iv).toHaveLength(GCM_IV_BYTES);
    expect(ct).toHaveLength(plain.length + GCM_TAG_BYTES);
    const decipher = createDecipheriv('aes-256-gcm', key, iv);
    decipher.setAuthTag(ct.subarray(-GCM_TAG_BYTES));
    expect(Buffer.concat([decipher.update(ct.subarray(0, -GCM_TAG_BYTES)), decipher.final()]).toString()).toBe('the vault key');
    expect(await aesGcmOpen(key, iv, ct)).toEqual(plain);
  });

  test('opening refuses a changed byte, a wrong key and a wrong nonce', async () => {
    const { iv, ct } = await aesGcmSeal(key, ascii('secret'));
    const flipped = ct.slice();
    flipped[0] ^= 1;
    const otherIv = iv.slice();
    otherIv[0] ^= 1;
    await expect(aesGcmOpen(key, iv, flipped)).rejects.toThrow();
    await expect(aesGcmOpen(fill(32, 9), iv, ct)).rejects.toThrow();
    await expect(aesGcmOpen(key, otherIv, ct)).rejects.toThrow();
  });

  test('keys other than 32 bytes are refused', async () => {
    await expect(aesGcmSeal(fill(16, 1), ascii('x'))).rejects.toThrow('AES-256 needs a 32-byte key');
    await expect(aesGcmOpen(fill(33, 1), fill(12, 0), fill(16, 0))).rejects.toThrow('AES-256 needs a 32-byte key');
  });

  test('sealing many keeps the order and gives every text its own nonce', async () => {
    const texts = ['a', 'b', 'a', ''].map(ascii);
    const sealed = await aesGcmSealMany(key, texts);
    expect(new Set(sealed.map((s) => hex(s.iv))).size).toBe(texts.length);
    for (const [i, s] of sealed.entries()) expect(await aesGcmOpen(key, s.iv, s.ct)).toEqual(texts[i]);
    expect(hex(sealed[0].ct)).not.toBe(hex(sealed[2].ct));
  });

  test('views over a larger buffer are sealed by their own bytes only', async () => {
    const backing = unhex('ff'.repeat(8) + hex(ascii('inner')) + 'ff'.repeat(8));
    const view = backing.subarray(8, 13);
    const { iv, ct } = await aesGcmSeal(key, view);
    expect(await aesGcmOpen(key, iv, ct)).toEqual(ascii('inner'));
  });
});

describe('randomness', () => {
  test('fills more than one platform call can (64 KiB) and any integer view', () => {
    const big = randomBytes(65536 * 2 + 5);
    expect(big.subarray(65536 * 2).some((b) => b !== 0)).toBe(true);
    const words = fillRandom(new Uint32Array(8));
    expect(words.some((w) => w !== 0)).toBe(true);
  });
});
