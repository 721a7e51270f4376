import { afterEach, expect, test, vi } from 'vitest';
import type { Argon2Input } from '../crypto';

// Small costs: these tests are about where the derivation runs, not about Argon2 itself.
const input = (): Argon2Input => ({ password: new TextEncoder().encode('pw'), salt: new Uint8Array(16).fill(7), t: 1, m: 64, p: 1, dkLen: 32 });

async function freshKdf() {
  vi.resetModules();
  const kdf = await import('./kdf');
  const { argon2idSync } = await import('../crypto');
  return { runArgon2id: kdf.runArgon2id, expected: argon2idSync(input()) };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

test('without workers the derivation runs on the calling thread and wipes the password bytes', async () => {
  const { runArgon2id, expected } = await freshKdf();
  const args = input();
  expect(await runArgon2id(args)).toEqual(expected);
  expect(args.password.every((b) => b === 0)).toBe(true);
});

test('a worker that cannot be made, or fails to load, hands its work to the calling thread', async () => {
  vi.stubGlobal('Worker', class {
    constructor() {
      throw new Error('refused by policy');
    }
  });
  let { runArgon2id, expected } = await freshKdf();
  expect(await runArgon2id(input())).toEqual(expected);

  const made: Array<{ onerror: ((e: { preventDefault(): void }) => void) | null; posted: unknown[] }> = [];
  vi.stubGlobal('Worker', class {
    onmessage = null;
    onerror: ((e: { preventDefault(): void }) => void) | null = null;
    posted: unknown[] = [];
    constructor() {
      made.push(this);
    }
    postMessage(m: unknown) {
      this.posted.push(m);
      // The script does not load: the error arrives after the request was posted.
      setTimeout(() => this.onerror?.({ preventDefault() {} }), 0);
    }
    terminate() {}
  });
  ({ runArgon2id, expected } = await freshKdf());
  const args = input();
  const [a, b] = await Promise.all([runArgon2id(args), runArgon2id(input())]);
  expect(a).toEqual(expected);
  expect(b).toEqual(expected);
  expect(made).toHaveLength(1);
  expect(args.password.every((x) => x === 0)).toBe(true);
  // Later derivations do not try the broken worker again.
  expect(await runArgon2id(input())).toEqual(expected);
  expect(made).toHaveLength(1);
});

test('a worker answers each request by its id', async () => {
  vi.stubGlobal('Worker', class {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror = null;
    async postMessage(message: { id: number; kind: 'derive'; input: Argon2Input }) {
      const m = structuredClone(message); // as a real worker receives it
      const { argon2idSync } = await import('../crypto');
      const key = argon2idSync(m.input);
      // Answer out of order, with an error for odd ids.
      setTimeout(() => this.onmessage?.({ data: m.id % 2 ? { id: m.id, error: 'out of memory' } : { id: m.id, result: key } }), m.id % 2 ? 20 : 0);
    }
    terminate() {}
  });
  const { runArgon2id, expected } = await freshKdf();
  const [first, second] = await Promise.allSettled([runArgon2id(input()), runArgon2id(input())]);
  expect(first).toMatchObject({ status: 'rejected', reason: { name: 'KdfError', message: 'Key derivation failed: out of memory' } });
  expect(second).toEqual({ status: 'fulfilled', value: expected });
});
