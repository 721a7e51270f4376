// The vault the sync benches move: logins of a fixed shape, sealed with key-derivation costs
// kept small because derivation is not part of what they measure.
import type { KdfParams } from '../engine';
import type { VaultItem } from '../items';

export const BENCH_KDF = (): KdfParams => ({ alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'YmVuY2gtc2FsdC0xMjM0NQ' });

export function makeItem(i: number, now: number): VaultItem {
  return {
    id: `item-${String(i).padStart(17, '0')}`,
    name: `Account ${i}`,
    createdAt: now,
    updatedAt: now,
    type: 'login',
    username: `user${i}@example.com`,
    password: `pw-${i}-${'x'.repeat(20)}`,
    uris: [{ uri: `https://site${i}.example.com/login`, match: 'domain' }],
    notes: `Note for item ${i}. `.repeat(3),
  };
}
