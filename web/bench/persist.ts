// Persisting the open vault: encryptVault + JSON.stringify + the store write, against
// JSON.stringify of the plaintext items alone.
import {
  createVault, encryptVault, VaultStore, newItemId, randomBytes, base64urlEncode, type KeyValueStorage, type UnlockedVault,
} from '../engine';
import { makeBlankItem, type VaultItem } from '../items';

const WORDS = ['mail', 'bank', 'cloud', 'shop', 'forum', 'work', 'vpn', 'router', 'git', 'photo', 'news', 'travel'];

/** A mix like a real vault: mostly logins, some notes, cards, servers and keys. */
export function realisticItems(n: number): VaultItem[] {
  const items: VaultItem[] = [];
  const now = 1_700_000_000_000;
  for (let i = 0; i < n; i++) {
    const word = WORDS[i % WORDS.length];
    const kind = i % 10;
    const type = kind < 6 ? 'login' : kind === 6 ? 'secureNote' : kind === 7 ? 'card' : kind === 8 ? 'server' : 'apiKey';
    const item = makeBlankItem(type, newItemId(), now - i * 60_000);
    item.name = `${word[0].toUpperCase()}${word.slice(1)} account ${i}`;
    if (type === 'login') {
      item.username = `user${i}@example.org`;
      item.password = base64urlEncode(randomBytes(15));
      item.uris = [{ uri: `https://${word}${i}.example.com/login`, match: 'domain' }];
      if (i % 5 === 0) item.totp = 'JBSWY3DPEHPK3PXP';
    } else if (type === 'secureNote') {
      item.content = `Recovery codes for ${word}:\n${Array.from({ length: 8 }, () => base64urlEncode(randomBytes(6))).join('\n')}`;
    } else if (type === 'card') {
      Object.assign(item, { cardholder: 'Alex Example', number: '4111111111111111', brand: 'Visa', expMonth: '08', expYear: '2029', cvv: '123' });
    } else if (type === 'server') {
      Object.assign(item, { host: `10.0.${i % 255}.${(i * 7) % 255}`, port: '22', username: 'deploy', password: base64urlEncode(randomBytes(18)) });
    } else {
      Object.assign(item, { provider: 'Stripe', key: `sk_live_${base64urlEncode(randomBytes(24))}`, endpoint: 'https://api.example.com/v1' });
    }
    if (i % 3 === 0) item.notes = `Created for the ${word} project; rotate yearly.`;
    if (i % 4 === 0) item.tags = [word, 'personal'];
    if (i % 7 === 0) item.favorite = true;
    items.push(item);
  }
  return items;
}

export interface PersistFigures {
  items: number;
  runs: number;
  persistMs: number[];
  encryptMs: number[];
  stringifyMs: number[];
  documentChars: number;
  plaintextChars: number;
  writeError: string | null;
}

export async function benchPersist(storage: KeyValueStorage, n: number, runs: number): Promise<PersistFigures> {
  const made = await createVault('bench@example.org', 'bench', { kdf: { alg: 'argon2id', t: 1, m: 64, p: 1, salt: base64urlEncode(randomBytes(16)) } });
  const items = realisticItems(n);
  const vault: UnlockedVault = { ...made.unlocked, items };
  const store = new VaultStore(storage);
  const persistMs: number[] = [];
  const encryptMs: number[] = [];
  const stringifyMs: number[] = [];
  let documentChars = 0;
  let plaintextChars = 0;
  let writeError: string | null = null;
  for (let r = 0; r < runs; r++) {
    let t = performance.now();
    const text = JSON.stringify(items);
    stringifyMs.push(performance.now() - t);
    plaintextChars = text.length;

    t = performance.now();
    const doc = await encryptVault(vault);
    encryptMs.push(performance.now() - t);
    try {
      store.saveVault(doc);
    } catch (e) {
      writeError = e instanceof Error ? e.message : String(e);
    }
    persistMs.push(performance.now() - t);
    documentChars = JSON.stringify(doc).length;
  }
  storage.removeItem('qorv-vault:v1');
  return { items: n, runs, persistMs, encryptMs, stringifyMs, documentChars, plaintextChars, writeError };
}
