// Builds a stored vault document with many items for the list benchmark, through the
// engine's own create and encrypt operations. Usage (after bundling to JS):
//   node vault-seed.mjs <count> <password> > vault.json
import { createVault, encryptVault, newItemId } from '../engine';
import { makeBlankItem, TYPE_ORDER, type VaultItem } from '../items';

const WORDS = ['alpha', 'bravo', 'cobalt', 'delta', 'ember', 'falcon', 'garnet', 'harbor', 'ivory', 'jasper',
  'kernel', 'lunar', 'maple', 'nebula', 'onyx', 'prism', 'quartz', 'raven', 'summit', 'tundra'];

export function seedItems(count: number, now: number): VaultItem[] {
  const items: VaultItem[] = [];
  for (let i = 0; i < count; i++) {
    const type = TYPE_ORDER[i % TYPE_ORDER.length];
    const w = WORDS[i % WORDS.length];
    const w2 = WORDS[Math.floor(i / WORDS.length) % WORDS.length];
    const item = makeBlankItem(type, newItemId(), now - i * 60_000);
    item.name = `${w} ${w2} ${i}`;
    const sub: Record<string, string> = {
      login: 'username', apiKey: 'provider', cryptoKey: 'keyType', server: 'host', database: 'host',
      identity: 'email', card: 'brand', wifi: 'ssid',
    };
    const key = sub[type];
    if (key) item[key] = `${w2}.${w}@host${i % 97}.example`;
    if (type === 'login') item.password = `pw-${i}-${w}${w2}`;
    if (i % 7 === 0) item.notes = `note ${i} about ${w}`;
    if (i % 11 === 0) item.tags = [w, 'bench'];
    if (i % 50 === 0) item.favorite = true;
    items.push(item);
  }
  return items;
}

async function main(): Promise<void> {
  const count = Number(process.argv[2] ?? 1000);
  const password = process.argv[3] ?? 'bench-password-1';
  const created = await createVault('bench@example.com', password);
  created.unlocked.items = seedItems(count, Date.now());
  const doc = await encryptVault(created.unlocked);
  process.stdout.write(JSON.stringify(doc));
}

void main();
