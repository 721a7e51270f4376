// What the sync tests against the real server share: Argon2 costs and a clock for sessions.
import { base64urlEncode, randomBytes, type Clock, type KdfParams } from '../../engine';

// Small costs keep derivations fast where the protocol does not care; a vault that a test
// restores from the server needs the real costs, since a restore refuses weaker ones.
export const smallKdf = (): KdfParams => ({ alg: 'argon2id', t: 1, m: 256, p: 1, salt: base64urlEncode(randomBytes(16)) });
export const realKdf = (): KdfParams => ({ alg: 'argon2id', t: 2, m: 32768, p: 1, salt: base64urlEncode(randomBytes(16)) });

// Strictly increasing times, so "later" is unambiguous between devices sharing the clock. Timers
// are recorded but never fire: the tests run cycles with syncNow.
export function steppingClock(): Clock {
  let tick = Date.now();
  return { now: () => (tick += 7), setTimeout: () => ({}), clearTimeout: () => undefined };
}
