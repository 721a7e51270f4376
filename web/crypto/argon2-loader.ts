// The fast Argon2id and its two WebAssembly modules (about 60 KB of script) come in a chunk of
// their own, fetched by whoever derives first; a page whose worker derives never loads them.
import type { Argon2Input } from './argon2';

export type Argon2id = (input: Argon2Input) => Promise<Uint8Array>;

let loading: Promise<Argon2id> | null = null;

export function loadArgon2idFast(): Promise<Argon2id> {
  if (!loading) {
    loading = import('./argon2-fast').then((m) => m.argon2idFast);
    // A chunk that failed to load is asked for again next time.
    loading.catch(() => { loading = null; });
  }
  return loading;
}
