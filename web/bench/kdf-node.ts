// Key derivation at new-vault costs through the engine, in Node (the main-thread path).
import { deriveMasterKey, base64urlEncode, utf8Encode } from '../engine';

export async function run(password: string, salt: string, runs: number): Promise<{ tag: string; ms: number[] }> {
  const kdf = { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: base64urlEncode(utf8Encode(salt)) };
  const ms: number[] = [];
  let tag = '';
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const key = await deriveMasterKey(password, kdf);
    ms.push(performance.now() - start);
    tag = Array.from(key, (b) => b.toString(16).padStart(2, '0')).join('');
  }
  return { tag, ms };
}
