// Import speed: our CSV and JSON importers against Papa Parse and JSON.parse on the same files.
import Papa from 'papaparse';
import { newItemId } from '../engine';
import { importCsv, parseImportFile, readCsv } from '../transfer';

const CSV_ROWS = Number(process.env.CSV_ROWS ?? 100_000);
const JSON_ENTRIES = Number(process.env.JSON_ENTRIES ?? 20_000);
const REPEATS = Number(process.env.REPEATS ?? 7);

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

// The machine may be shared: the contenders take turns, one run each per round, so that a busy
// moment weighs on all of them alike. One warm-up round first.
function timeTogether(fns: Record<string, () => unknown>): Record<string, number> {
  const samples: Record<string, number[]> = {};
  for (const name of Object.keys(fns)) samples[name] = [];
  for (let round = 0; round <= REPEATS; round++) {
    for (const [name, fn] of Object.entries(fns)) {
      const t0 = performance.now();
      fn();
      if (round > 0) samples[name].push(performance.now() - t0);
    }
  }
  const out: Record<string, number> = {};
  for (const [name, xs] of Object.entries(samples)) out[name] = median(xs);
  return out;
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
const csvTimes = timeTogether({
  importCsv: () => (imported = importCsv(csv).count),
  readCsv: () => readCsv(csv),
  papa: () => Papa.parse<string[]>(csv, { header: false, skipEmptyLines: 'greedy' }),
  ids: () => {
    for (let i = 0; i < CSV_ROWS; i++) newItemId();
  },
});
const { importCsv: tCsv, readCsv: tRead, papa: tPapa, ids: tIds } = csvTimes;

const json = bitwardenFile(JSON_ENTRIES);
let jsonImported = 0;
const jsonTimes = timeTogether({
  parseImportFile: () => (jsonImported = parseImportFile(json).count),
  parse: () => JSON.parse(json),
});
const { parseImportFile: tJson, parse: tParse } = jsonTimes;

console.log(`CSV: ${CSV_ROWS} rows, ${(csv.length / 1e6).toFixed(1)} MB, ${imported} items; median of ${REPEATS} runs`);
console.log(`  importCsv          ${ms(tCsv)} ms   ${ratio(tCsv, tPapa)} × Papa Parse`);
console.log(`  readCsv (rows)     ${ms(tRead)} ms   ${ratio(tRead, tPapa)} × Papa Parse`);
console.log(`  Papa.parse (rows)  ${ms(tPapa)} ms   1.00`);
console.log(`  of which ids: ${CSV_ROWS} × newItemId ${ms(tIds)} ms`);
console.log(`JSON: ${JSON_ENTRIES} Bitwarden entries, ${(json.length / 1e6).toFixed(1)} MB, ${jsonImported} items`);
console.log(`  parseImportFile    ${ms(tJson)} ms   ${ratio(tJson, tParse)} × JSON.parse`);
console.log(`  JSON.parse         ${ms(tParse)} ms   1.00`);
