// Argon2id built from this repository's C source to WebAssembly with 128-bit SIMD (see
// argon2-simd/argon2id.c): about as fast as native libargon2 in JavaScriptCore and V8. The
// module is compiled once; each hash gets a fresh instance, whose whole memory (password,
// salt, every block) is wiped before it is let go.
import wasmBase64 from 'virtual:argon2id-simd';
import type { Argon2Input } from './argon2';

interface Argon2idExports {
  memory: WebAssembly.Memory;
  __heap_base: WebAssembly.Global;
  argon2id(
    t: number, m: number, p: number, pwd: number, pwdLen: number, salt: number, saltLen: number,
    secret: number, secretLen: number, ad: number, adLen: number, out: number, outLen: number, blocks: number,
  ): number;
}

const PAGE = 65536;
const BLOCK = 1024;
// 32-bit linear memory: 4 GiB less room for the stack and the inputs.
const MAX_MEMORY = 2 ** 32 - 16 * PAGE;

let compiled: Promise<WebAssembly.Module> | null = null;
let decoded: Uint8Array<ArrayBuffer> | null = null;

// The module's bytes, decoded from the script's text once.
function moduleBytes(): Uint8Array<ArrayBuffer> {
  if (!decoded) {
    const text = atob(wasmBase64);
    decoded = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) decoded[i] = text.charCodeAt(i);
  }
  return decoded;
}

/** True where the engine can run 128-bit SIMD WebAssembly at all (validation compiles nothing). */
export function simdSupported(): boolean {
  try {
    return typeof WebAssembly !== 'undefined' && WebAssembly.validate(moduleBytes());
  } catch {
    return false;
  }
}

function module(): Promise<WebAssembly.Module> {
  if (!compiled) {
    compiled = WebAssembly.compile(moduleBytes());
    // A refusal is reported to this caller; the next one tries again.
    compiled.catch(() => { compiled = null; });
  }
  return compiled;
}

/**
 * Argon2id (RFC 9106, version 0x13) in SIMD WebAssembly, for every input Argon2id defines
 * (secret, associated data, empty password included). Rejects when WebAssembly is missing or
 * the policy refuses to instantiate it, and with a RangeError for costs the 32-bit memory
 * cannot hold or Argon2 does not define.
 */
export async function argon2idSimd(input: Argon2Input): Promise<Uint8Array> {
  const { password, salt, t, m, p, dkLen } = input;
  const secret = input.secret ?? new Uint8Array(0);
  const ad = input.associatedData ?? new Uint8Array(0);
  if (!(t >= 1 && p >= 1 && p <= 0xffffff && m >= 8 * p && dkLen >= 4) || ![t, m, p, dkLen].every(Number.isSafeInteger)) {
    throw new RangeError('Argon2id costs out of range');
  }
  const blockBytes = Math.floor(m / (4 * p)) * 4 * p * BLOCK;
  const inputBytes = password.length + salt.length + secret.length + ad.length + dkLen;
  if (blockBytes + inputBytes + 2 * BLOCK > MAX_MEMORY) throw new RangeError('Argon2id memory cost too large for WebAssembly');

  const instance = await WebAssembly.instantiate(await module(), {});
  const x = instance.exports as unknown as Argon2idExports;
  const memory = x.memory;
  let at = x.__heap_base.value as number;
  const blocksAt = Math.ceil((at + inputBytes) / BLOCK) * BLOCK;
  const end = blocksAt + blockBytes;
  if (end > memory.buffer.byteLength) memory.grow(Math.ceil((end - memory.buffer.byteLength) / PAGE));
  try {
    const heap = new Uint8Array(memory.buffer);
    const place = (bytes: Uint8Array) => {
      const ptr = at;
      heap.set(bytes, ptr);
      at += bytes.length;
      return ptr;
    };
    const pwdAt = place(password);
    const saltAt = place(salt);
    const secretAt = place(secret);
    const adAt = place(ad);
    const outAt = at;
    const rc = x.argon2id(t, m, p, pwdAt, password.length, saltAt, salt.length, secretAt, secret.length,
      adAt, ad.length, outAt, dkLen, blocksAt);
    if (rc !== 0) throw new RangeError('Argon2id costs out of range');
    return heap.slice(outAt, outAt + dkLen);
  } finally {
    new Uint8Array(memory.buffer).fill(0);
  }
}
