// Whatever a user does (edits, deletions, imports, merges with another device, a change of master
// password, lock and unlock), the document the device stores opens to exactly the items it holds,
// and no nonce ever serves two plaintexts.
import fc from 'fast-check';
import { describe, expect, test } from 'vitest';
import {
  VaultSession, VAULT_KEY, SETTINGS_KEY, newKdfParams, newItemId, unlockVault, encryptVault, encryptItem, decryptItem,
  makeTombstone, isTombstone, MemoryStorage, KnownRecords, decryptMerged, type EncryptedVault, type UnlockedVault, type VaultRecord, type SyncFunctions,
  type Clock,
} from '../engine';
import type { VaultItem } from '../items';
import { mergeVaults } from './merge';
import { verifyPulledRecords } from './verify';

const cheapKdf = () => ({ ...newKdfParams(), t: 1, m: 64, p: 1 });

type RemoteChange = { kind: 'edit' | 'delete' | 'add'; pick: number; text: string };
type Op =
  | { kind: 'add'; text: string }
  | { kind: 'edit'; pick: number; text: string }
  | { kind: 'delete'; pick: number }
  | { kind: 'import'; count: number }
  | { kind: 'reimport'; pick: number }
  | { kind: 'sync'; remote: RemoteChange[] }
  | { kind: 'password'; text: string }
  | { kind: 'relock' };

const text = fc.string({ maxLength: 12 });
const pick = fc.nat(50);
const op: fc.Arbitrary<Op> = fc.oneof(
  fc.record({ kind: fc.constant('add' as const), text }),
  fc.record({ kind: fc.constant('edit' as const), pick, text }),
  fc.record({ kind: fc.constant('delete' as const), pick }),
  fc.record({ kind: fc.constant('import' as const), count: fc.integer({ min: 1, max: 4 }) }),
  fc.record({ kind: fc.constant('reimport' as const), pick }),
  fc.record({
    kind: fc.constant('sync' as const),
    remote: fc.array(fc.record({ kind: fc.constantFrom('edit' as const, 'delete' as const, 'add' as const), pick, text }), { maxLength: 3 }),
  }),
  fc.record({ kind: fc.constant('password' as const), text: fc.string({ minLength: 1, maxLength: 8 }) }),
  fc.record({ kind: fc.constant('relock' as const) }),
);

const wire = <T,>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

/** A device, a server that keeps what it is sent as text, and another device writing to it. */
class World {
  readonly storage = new MemoryStorage();
  // Time moves only when the test says; timers (the debounced sync) never fire.
  readonly clock: Clock & { time: number } = {
    time: 1_700_000_000_000,
    now: () => this.clock.time,
    setTimeout: () => 0,
    clearTimeout: () => {},
  };
  password = 'first password';
  server: EncryptedVault | null = null;
  // The other device holds the same vault key, in an object of its own.
  otherKey: Uint8Array | null = null;
  readonly session: VaultSession;
  // Every nonce seen in any stored document, with the ciphertext it sealed.
  private readonly sealedBy = new Map<string, string>();

  constructor() {
    this.storage.setItem(SETTINGS_KEY, JSON.stringify({ syncUrl: 'http://sync.test', autoLockMinutes: 0 }));
    const sync: SyncFunctions = {
      cycle: async (ctx) => {
        const local = await encryptVault(ctx.vault);
        const pulled = this.server ? wire(this.server) : { ...local, records: [] };
        const opened = await verifyPulledRecords(ctx.vault, pulled.records, new Map(), new KnownRecords(ctx.vault));
        const merged = mergeVaults(local, pulled);
        this.server = wire(merged);
        const result = { merged, vault: await decryptMerged(ctx.vault, merged, opened) };
        return { status: 'succeeded', result, proof: { kind: 'unchanged' } };
      },
      restore: () => Promise.reject(new Error('not used')),
    };
    this.session = new VaultSession({ storage: this.storage, clock: this.clock, sync, kdfParams: cheapKdf });
  }

  held(): UnlockedVault {
    return (this.session as unknown as { vault: UnlockedVault }).vault;
  }

  private tick(): number {
    this.clock.time += 1000;
    return this.clock.time;
  }

  private item(name: string): VaultItem {
    return { id: newItemId(), type: 'login', name, createdAt: this.clock.time, updatedAt: this.clock.time, uris: [] };
  }

  async apply(o: Op): Promise<void> {
    this.tick();
    const items = this.held().items;
    const at = (n: number) => items[n % items.length];
    switch (o.kind) {
      case 'add':
        return this.session.upsertItem(this.item(o.text));
      case 'edit':
        if (items.length > 0) await this.session.upsertItem({ ...at(o.pick), name: o.text, notes: o.text });
        return;
      case 'delete':
        if (items.length > 0) await this.session.deleteForever(at(o.pick).id);
        return;
      case 'import':
        await this.session.importItems(Array.from({ length: o.count }, (_, i) => this.item(`imported ${i}`)));
        return;
      case 'reimport':
        // The very objects already held, handed in again.
        if (items.length > 0) await this.session.importItems([at(o.pick)]);
        return;
      case 'sync':
        await this.otherDevice(o.remote);
        return this.session.syncNow();
      case 'password':
        this.password = o.text;
        return this.session.changePassword(o.text);
      case 'relock':
        this.session.lock();
        return this.session.unlock(this.password);
    }
  }

  private async otherDevice(changes: RemoteChange[]): Promise<void> {
    if (!this.server || !this.otherKey) return;
    const records: VaultRecord[] = [...this.server.records];
    for (const c of changes) {
      const when = this.tick();
      const live = records.filter((r) => !isTombstone(r));
      if (c.kind === 'add' || live.length === 0) {
        records.push(await encryptItem(this.otherKey, { ...this.item(c.text), updatedAt: when }));
        continue;
      }
      const target = live[c.pick % live.length];
      const item = await decryptItem(this.otherKey, target);
      const next = c.kind === 'edit'
        ? await encryptItem(this.otherKey, { ...item, name: c.text, updatedAt: when })
        : await makeTombstone(this.otherKey, item, when);
      records[records.indexOf(target)] = next;
    }
    this.server = wire({ ...this.server, records });
  }

  async start(): Promise<void> {
    await this.session.create('me@example.org', this.password);
    this.otherKey = new Uint8Array(this.held().vaultKey);
  }

  /** The stored document opens, with the current password, to exactly what the device holds. */
  async check(): Promise<void> {
    const text = this.storage.getItem(VAULT_KEY)!;
    const doc = JSON.parse(text) as EncryptedVault;
    const ivs = new Set<string>();
    for (const r of doc.records) {
      expect(ivs.has(r.cipher.iv), `nonce ${r.cipher.iv} used twice in one document`).toBe(false);
      ivs.add(r.cipher.iv);
      const before = this.sealedBy.get(r.cipher.iv);
      expect(before === undefined || before === r.cipher.ct, `nonce ${r.cipher.iv} sealed two ciphertexts`).toBe(true);
      this.sealedBy.set(r.cipher.iv, r.cipher.ct);
    }
    const held = this.held();
    const { unlocked } = await unlockVault(doc, this.password);
    expect(JSON.stringify(unlocked.items)).toBe(JSON.stringify(held.items));
    expect(JSON.stringify(unlocked.deletedRecords)).toBe(JSON.stringify(held.deletedRecords));
    // Each item record carries its item's clear fields, as sealing it afresh would write them.
    const itemRecords = doc.records.filter((r) => !isTombstone(r));
    itemRecords.forEach((r, i) => {
      expect(Object.keys(r)).toEqual(['id', 'type', 'cipher', 'updatedAt']);
      expect([r.id, r.type, r.updatedAt]).toEqual([held.items[i].id, held.items[i].type, held.items[i].updatedAt]);
    });
    expect(doc.header).toEqual(held.header);
  }
}

describe('the stored vault', () => {
  test('opens to exactly the held items after any sequence of changes, and no nonce seals two plaintexts', async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(op, { minLength: 1, maxLength: 14 }), async (ops) => {
        const world = new World();
        await world.start();
        for (const o of ops) {
          await world.apply(o);
          await world.check();
        }
      }),
      { numRuns: 60 },
    );
  }, 120_000);
});
