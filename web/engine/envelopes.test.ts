import { afterEach, expect, test, vi } from 'vitest';
import type { VaultItem } from '../items';

// Records are opened in the engine's worker where there is one. A stand-in worker runs the
// worker's own opening on what a real one would receive (a structured clone) and answers in
// whatever order it is told to; the engine must still give the items in record order.
type Posted = { id: number; kind: string; key: Uint8Array; envelopes: unknown[] };

async function freshEngine() {
  vi.resetModules();
  return import('./index');
}

function login(n: number): VaultItem {
  return { id: `id-${n}`, type: 'login', name: `Site ${n}`, username: `u${n}`, uris: [], createdAt: 1000, updatedAt: 1000 + n };
}

async function vaultOf(count: number) {
  const engine = await freshEngine();
  const made = await engine.createVault('a@example.org', 'pw', { kdf: { ...engine.newKdfParams(), t: 1, m: 64, p: 1 } });
  const doc = await engine.encryptVault({ ...made.unlocked, items: Array.from({ length: count }, (_, i) => login(i)) });
  return { vaultKey: made.unlocked.vaultKey.slice(), records: doc.records };
}

afterEach(() => vi.unstubAllGlobals());

test('a vault opened in the worker gives every item in record order, whatever order the answers come in; the key sent is a copy, handed over', async () => {
  const { vaultKey, records } = await vaultOf(700); // three batches
  const posted: Posted[] = [];
  vi.stubGlobal('Worker', class {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror = null;
    async postMessage(message: Posted, transfer: Transferable[]) {
      expect(transfer).toEqual([message.key.buffer]);
      const m = structuredClone(message, { transfer: transfer as Transferable[] }); // detaches the sent copy
      posted.push(m);
      const { openEnvelopes } = await import('./envelopes');
      const result = await openEnvelopes(m.key, m.envelopes);
      // The first batch answers last.
      setTimeout(() => this.onmessage?.({ data: { id: m.id, result } }), m.id === 1 ? 30 : 0);
    }
    terminate() {}
  });
  const engine = await freshEngine();
  const { items } = await engine.decryptRecords({ vaultKey, records: new engine.RecordCache() }, records);
  expect(items.map((i) => i.id)).toEqual(Array.from({ length: 700 }, (_, i) => `id-${i}`));
  expect(posted.map((p) => [p.kind, p.envelopes.length])).toEqual([['open', 256], ['open', 256], ['open', 188]]);
  expect(posted.every((p) => p.key.every((b, i) => b === vaultKey[i]))).toBe(true);
  expect(vaultKey.some((b) => b !== 0)).toBe(true); // the caller's key is left as it was
});

test('a large vault is handed to the worker a few batches ahead of the one being read, never all in one task', async () => {
  const { vaultKey, records } = await vaultOf(12 * 256);
  let asked = 0;
  let answered = 0;
  let mostOutstanding = 0;
  vi.stubGlobal('Worker', class {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror = null;
    async postMessage(message: Posted, transfer: Transferable[]) {
      asked++;
      mostOutstanding = Math.max(mostOutstanding, asked - answered);
      const m = structuredClone(message, { transfer: transfer as Transferable[] });
      const { openEnvelopes } = await import('./envelopes');
      const result = await openEnvelopes(m.key, m.envelopes);
      setTimeout(() => {
        answered++;
        this.onmessage?.({ data: { id: m.id, result } });
      }, 1);
    }
    terminate() {}
  });
  const engine = await freshEngine();
  const { items } = await engine.decryptRecords({ vaultKey, records: new engine.RecordCache() }, records);
  expect(items.map((i) => i.id)).toEqual(Array.from({ length: 12 * 256 }, (_, i) => `id-${i}`));
  expect(asked).toBe(12);
  expect(mostOutstanding).toBeGreaterThan(1); // the worker works ahead of this thread
  expect(mostOutstanding).toBeLessThan(12);
});

test('a damaged record is named by its place, and a worker that fails to load leaves the opening to this thread', async () => {
  const { vaultKey, records } = await vaultOf(300);
  const flip = (ct: string) => `${ct.slice(0, 10)}${ct[10] === 'A' ? 'B' : 'A'}${ct.slice(11)}`;
  const damaged = records.map((r, i) => (i === 270 ? { ...r, cipher: { ...r.cipher, ct: flip(r.cipher.ct) } } : r));

  vi.stubGlobal('Worker', class {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror = null;
    async postMessage(message: Posted) {
      const m = structuredClone(message);
      const { openEnvelopes } = await import('./envelopes');
      const result = await openEnvelopes(m.key, m.envelopes);
      setTimeout(() => this.onmessage?.({ data: { id: m.id, result } }), 0);
    }
    terminate() {}
  });
  let engine = await freshEngine();
  await expect(engine.decryptRecords({ vaultKey, records: new engine.RecordCache() }, damaged)).rejects.toThrow(
    /^Item 271 of the vault could not be decrypted\. The encrypted data does not verify/,
  );

  let made = 0;
  vi.stubGlobal('Worker', class {
    onmessage = null;
    onerror: ((e: { preventDefault(): void }) => void) | null = null;
    constructor() {
      made++;
    }
    postMessage() {
      setTimeout(() => this.onerror?.({ preventDefault() {} }), 0);
    }
    terminate() {}
  });
  engine = await freshEngine();
  const { items } = await engine.decryptRecords({ vaultKey, records: new engine.RecordCache() }, records);
  expect(items).toHaveLength(300);
  expect(made).toBe(1);
});
