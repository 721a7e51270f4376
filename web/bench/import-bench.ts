// Import speed: our CSV and JSON importers against Papa Parse and JSON.parse on the same files.
import Papa from 'papaparse';
import { newItemId } from '../engine';
import { importCsv, parseImportFile, readCsv } from '../transfer';

const CSV_ROWS = Number(process.env.CSV_ROWS ?? 100_000);
const JSON_ENTRIES = Number(process.env.JSON_ENTRIES ?? 20_000);
const REPEATS = Number(process.env.REPEATS ?? 5);

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function time(fn: () => unknown): number {
  const samples: number[] = [];
  fn(); // warm-up
  for (let i = 0; i < REPEATS; i++) {
    const t0 = performance.now();
    fn();
    samples.push(performance.now() - t0);
  }
  return median(samples);
}

function csvFile(rows: number): string {
  const lines = ['folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp'];
  for (let i = 0; i < rows; i++) {
    if (i % 10 === 9) lines.push(`,,note,Note ${i},"Line one of ${i}\nline two, with ""quotes""",,0,,,,`);
    else lines.push(`Work,${i % 2},login,Site ${i},,,0,https://site${i}.example.com/login,user${i}@example.com,"p@ss,${i}""x",JBSWY3DPEHPK3PXP`);
  }
  return lines.join('\r\n') + '\r\n';
}

function bitwardenFile(entries: number): string {
  const items: unknown[] = [];
  for (let i = 0; i < entries; i++) {
    const kind = i % 4;
    const base = { id: `id-${i}`, organizationId: null, folderId: null, type: [1, 2, 3, 4][kind], reprompt: 0, name: `Entry ${i}`, notes: i % 3 ? null : `notes ${i}`, favorite: false };
    if (kind === 0) items.push({ ...base, login: { uris: [{ match: null, uri: `https://s${i}.example.com` }, { match: null, uri: null }], username: `u${i}`, password: `pw-${i}-xyz`, totp: null } });
    else if (kind === 1) items.push({ ...base, secureNote: { type: 0 } });
    else if (kind === 2) items.push({ ...base, card: { cardholderName: 'A B', brand: 'Visa', number: '4111111111111111', expMonth: '12', expYear: '2030', code: '123' } });
    else items.push({ ...base, identity: { firstName: 'A', lastName: 'B', email: `a${i}@example.com`, city: 'X', country: 'Y' } });
  }
  return JSON.stringify({ encrypted: false, folders: [], items }, null, 2);
}

const ratio = (a: number, b: number) => (b > 0 ? (a / b).toFixed(2) : 'n/a');
const ms = (v: number) => v.toFixed(1).padStart(9);

const csv = csvFile(CSV_ROWS);
let imported = 0;
const tCsv = time(() => (imported = importCsv(csv).count));
const tRead = time(() => readCsv(csv));
const tIds = time(() => {
  for (let i = 0; i < CSV_ROWS; i++) newItemId();
});
const tPapa = time(() => Papa.parse<string[]>(csv, { header: false, skipEmptyLines: 'greedy' }));

const json = bitwardenFile(JSON_ENTRIES);
let jsonImported = 0;
const tJson = time(() => (jsonImported = parseImportFile(json).count));
const tParse = time(() => JSON.parse(json));

console.log(`CSV: ${CSV_ROWS} rows, ${(csv.length / 1e6).toFixed(1)} MB, ${imported} items; median of ${REPEATS} runs`);
console.log(`  importCsv          ${ms(tCsv)} ms   ${ratio(tCsv, tPapa)} × Papa Parse`);
console.log(`  readCsv (rows)     ${ms(tRead)} ms   ${ratio(tRead, tPapa)} × Papa Parse`);
console.log(`  Papa.parse (rows)  ${ms(tPapa)} ms   1.00`);
console.log(`  of which ids: ${CSV_ROWS} × newItemId ${ms(tIds)} ms`);
console.log(`JSON: ${JSON_ENTRIES} Bitwarden entries, ${(json.length / 1e6).toFixed(1)} MB, ${jsonImported} items`);
console.log(`  parseImportFile    ${ms(tJson)} ms   ${ratio(tJson, tParse)} × JSON.parse`);
console.log(`  JSON.parse         ${ms(tParse)} ms   1.00`);
