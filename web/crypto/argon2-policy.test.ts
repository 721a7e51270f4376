// A file of its own: the WebAssembly modules that load under the refusing stub keep the
// refusal for as long as their process lives (hash-wasm remembers a failed instantiation), so
// no other test may share this file's modules.
import { expect, test, vi } from 'vitest';
import { argon2idSync } from './argon2';

const hex = (b: Uint8Array) => Buffer.from(b).toString('hex');

test('where the policy refuses to instantiate WebAssembly the derivation falls back to JavaScript', async () => {
  const real = WebAssembly;
  const refuse = () => Promise.reject(new real.CompileError("Refused to create a WebAssembly object because 'unsafe-eval' or 'wasm-unsafe-eval' is not an allowed source of script"));
  vi.stubGlobal('WebAssembly', { ...real, CompileError: real.CompileError, compile: refuse, instantiate: refuse });
  try {
    const fresh = { ...(await import('./argon2-fast')), ...(await import('./argon2-simd')), ...(await import('./argon2-wasm')) };
    const input = () => ({ password: new TextEncoder().encode('pw'), salt: new Uint8Array(16).fill(9), t: 1, m: 64, p: 1, dkLen: 32 });
    await expect(fresh.argon2idSimd(input())).rejects.toThrow(/Refused/);
    await expect(fresh.argon2idWasm(input())).rejects.toThrow(/Refused/);
    expect(hex(await fresh.argon2idFast(input()))).toBe(hex(argon2idSync(input())));
  } finally {
    vi.unstubAllGlobals();
  }
});
