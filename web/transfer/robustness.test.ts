// Random and mutated import files: parseImportFile must always answer with items the screens can show.
import { readdirSync, readFileSync } from 'node:fs';
import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { COLUMN_ALIASES, isDisplayableItem, parseImportFile } from './index';

const RUNS_PER_KIND = 25_000; // four kinds: 100,000 inputs in all

function sound(text: string): boolean {
  const r = parseImportFile(text);
  if (!r || !Array.isArray(r.items) || typeof r.format !== 'string' || r.count !== r.items.length) return false;
  if (!r.items.every(isDisplayableItem)) return false;
  JSON.stringify(r.items); // throws (and fails the property) if the items cannot be stored
  return true;
}

const check = (arb: fc.Arbitrary<string>, seed: number) =>
  fc.assert(fc.property(arb, sound), { numRuns: RUNS_PER_KIND, seed, endOnFailure: false });

const special = fc.constantFrom('"', ',', '\r', '\n', ' ', '\t', '{', '}', '[', ']', ':', '\uFEFF', '/', '-', '\\', '\u2028');
const plain = fc.constantFrom('a', 'Z', '7', 'é', '😀', 'http://sn', 'card', 'note', '12 / 2027', '\ud800');
const cellText = fc.string({ unit: fc.oneof(special, plain), maxLength: 12 });

const headerWords = [
  ...COLUMN_ALIASES.flatMap(([, aliases]) => aliases),
  'grouping', 'extra', 'archived', 'group', 'grouptitle', 'Login URI', 'login_password', 'Card Number',
];
const headerCell = fc.oneof(fc.constantFrom(...headerWords), cellText);

const csvText = fc
  .tuple(
    fc.array(headerCell, { minLength: 0, maxLength: 10 }),
    fc.array(fc.array(cellText, { maxLength: 12 }), { maxLength: 8 }),
    fc.constantFrom('\n', '\r\n', '\r'),
    fc.boolean(),
  )
  .map(([header, rows, eol, bom]) => (bom ? '\uFEFF' : '') + [header, ...rows].map((r) => r.join(',')).join(eol));

const anyJson = fc.jsonValue({ maxDepth: 2 });
const text = fc.oneof(fc.string({ maxLength: 10 }), cellText);
const loose = <T>(arb: fc.Arbitrary<T>) => fc.oneof({ weight: 4, arbitrary: arb }, { weight: 1, arbitrary: anyJson });

const bitwardenEntry = fc.record(
  {
    type: loose(fc.constantFrom(1, 2, 3, 4, 5, 0, -1)),
    name: loose(text),
    notes: loose(text),
    login: loose(
      fc.record(
        {
          username: loose(text),
          password: loose(text),
          totp: loose(text),
          uris: loose(fc.array(loose(fc.record({ uri: loose(text), match: loose(fc.integer()) }, { requiredKeys: [] })))),
        },
        { requiredKeys: [] },
      ),
    ),
    card: loose(fc.dictionary(fc.constantFrom('cardholderName', 'number', 'code', 'brand', 'expMonth', 'expYear'), loose(text))),
    identity: loose(fc.dictionary(fc.constantFrom('firstName', 'email', 'city', 'country', 'title'), loose(text))),
  },
  { requiredKeys: [] },
);

const typeKeys = ['login', 'apiKey', 'cryptoKey', 'server', 'database', 'secureNote', 'identity', 'card', 'wifi'];
const ownItem = fc.record(
  {
    id: loose(fc.oneof(fc.constantFrom('dup', ''), fc.string({ minLength: 22, maxLength: 22 }))),
    type: loose(fc.oneof(fc.constantFrom(...typeKeys), text)),
    name: loose(text),
    createdAt: loose(fc.oneof(fc.integer(), fc.double(), fc.constantFrom(8.64e15, 8.64e15 + 1, -1))),
    updatedAt: loose(fc.oneof(fc.integer(), fc.double())),
    favorite: loose(fc.boolean()),
    notes: loose(text),
    tags: loose(fc.array(loose(text))),
    uris: loose(fc.array(loose(fc.oneof(text, fc.record({ uri: loose(text), match: loose(text) }, { requiredKeys: [] }))))),
    username: loose(text),
    password: loose(text),
    content: loose(text),
    number: loose(text),
    ssid: loose(text),
    extra: anyJson,
    __proto__: anyJson,
  },
  { requiredKeys: [] },
);

const jsonText = fc
  .tuple(
    fc.record(
      {
        exportedAt: loose(fc.constant('2026-01-01T00:00:00.000Z')),
        items: loose(fc.array(fc.oneof(bitwardenEntry, ownItem, anyJson), { maxLength: 6 })),
      },
      { requiredKeys: [] },
    ),
    fc.constantFrom(0, 2),
    fc.constantFrom('', ' \n', '\uFEFF'),
  )
  .map(([doc, indent, lead]) => lead + JSON.stringify(doc, null, indent));

// Valid files of every kind, cut and spliced at random.
const fixtureDir = new URL('./testing/fixtures/', import.meta.url);
const seeds = readdirSync(fixtureDir).map((f) => readFileSync(new URL(f, fixtureDir), 'utf8'));
seeds.push(
  JSON.stringify(
    {
      exportedAt: '2026-01-01T00:00:00.000Z',
      items: [
        { id: 'AAAAAAAAAAAAAAAAAAAAAA', name: 'n', createdAt: 1, updatedAt: 2, type: 'login', uris: [{ uri: 'x', match: 'domain' }], tags: ['t'], favorite: true },
        { id: 'BBBBBBBBBBBBBBBBBBBBBB', name: 'w', createdAt: 1, updatedAt: 2, type: 'wifi', security: 'WPA2' },
      ],
    },
    null,
    2,
  ),
);

const mutation = fc.tuple(fc.nat(), fc.nat(), fc.integer({ min: 0, max: 4 }), fc.string({ unit: fc.oneof(special, plain), maxLength: 6 }));
const mutatedText = fc.tuple(fc.constantFrom(...seeds), fc.array(mutation, { minLength: 1, maxLength: 5 })).map(([seed, steps]) => {
  let s = seed;
  for (const [a, b, kind, insert] of steps) {
    const i = s.length === 0 ? 0 : a % s.length;
    const j = Math.min(s.length, i + (b % 16));
    if (kind === 0) s = s.slice(0, i) + s.slice(j); // delete
    else if (kind === 1) s = s.slice(0, i) + insert + s.slice(i); // insert
    else if (kind === 2) s = s.slice(0, j) + s.slice(i, j) + s.slice(j); // duplicate
    else if (kind === 3) s = s.slice(0, i); // truncate
    else s = s.slice(0, i) + insert + s.slice(j); // replace
  }
  return s;
});

const randomText = fc.oneof(
  fc.string({ unit: 'binary', maxLength: 40 }),
  fc.string({ unit: fc.oneof(special, plain), maxLength: 60 }),
  fc.tuple(fc.constantFrom('{', '[', ' {"items":', '{"items":['), fc.string({ unit: fc.oneof(special, plain), maxLength: 40 })).map(
    ([a, b]) => a + b,
  ),
);

describe('parseImportFile on random and damaged files', () => {
  // Generous limits: they only catch a hang on a busy machine, they time nothing.
  it('survives random CSV tables', () => check(csvText, 101), 180_000);
  it('survives random JSON documents', () => check(jsonText, 202), 180_000);
  it('survives damaged fixture files', () => check(mutatedText, 303), 180_000);
  it('survives random text', () => check(randomText, 404), 180_000);

  it('reads every seed file to sound items', () => {
    for (const s of seeds) expect(sound(s)).toBe(true);
  });
});
