import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { earlierPasswords, historyOf, type VaultItem } from '../items';
import {
  ENCRYPTED_EXPORT_ERROR, exportFileName, importBitwardenJson, isDisplayableItem, parseImportFile, repairOwnItem,
} from './index';

const fixture = (name: string) => readFileSync(new URL(`./testing/fixtures/${name}`, import.meta.url), 'utf8');

function strip(items: Record<string, unknown>[]) {
  return items.map(({ id, createdAt, updatedAt, ...rest }) => {
    expect(id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(updatedAt).toBe(createdAt);
    return rest;
  });
}

/** The export document as the vault writes it: two members, two-space indentation. */
const exportText = (items: unknown[], exportedAt = '2026-03-31T22:15:00.000Z') =>
  JSON.stringify({ exportedAt, items }, null, 2);

afterEach(() => {
  vi.restoreAllMocks();
});

describe('a Bitwarden export keeps what its entries hold', () => {
  const entry = {
    type: 1, name: 'Bank', favorite: true, reprompt: 1,
    creationDate: '2024-01-02T03:04:05.000Z', revisionDate: '2025-06-07T08:09:10.000Z', deletedDate: '2025-07-01T00:00:00.000Z',
    fields: [
      { name: 'Recovery PIN', value: '8812', type: 1 }, { name: 'Branch', value: 'Main St', type: 0 },
      { name: 'Business', value: 'true', type: 2 }, { name: 'Login name', value: null, type: 3, linkedId: 100 },
    ],
    login: {
      username: 'ann', password: 'now', fido2Credentials: [{}, {}],
      uris: [null, 0, 1, 2, 3, 4, 5, 9, '3'].map((match, k) => ({ uri: `site${k}.example`, match })),
    },
    passwordHistory: [
      { lastUsedDate: '2025-05-01T00:00:00.000Z', password: 'before' },
      { lastUsedDate: '2024-02-01T00:00:00.000Z', password: 'first' },
    ],
  };

  it('favourite, dates, custom fields, website match modes, earlier passwords as earlier versions and the trash; the rest counted by kind', () => {
    const r = importBitwardenJson({ items: [entry] });
    const [item] = r.items;
    expect(item).toMatchObject({
      favorite: true, username: 'ann', password: 'now',
      createdAt: Date.parse(entry.creationDate), updatedAt: Date.parse(entry.revisionDate), trashedAt: Date.parse(entry.deletedDate),
      customFields: [
        { name: 'Recovery PIN', value: '8812', hidden: true }, { name: 'Branch', value: 'Main St' }, { name: 'Business', value: 'true' },
      ],
    });
    expect(historyOf(item).map((v) => [v.password, new Date(v.updatedAt).toISOString(), v.username])).toEqual([
      ['before', '2025-05-01T00:00:00.000Z', 'ann'],
      ['first', '2024-02-01T00:00:00.000Z', 'ann'],
    ]);
    expect(earlierPasswords(item).map((p) => p.password)).toEqual(['before', 'first']);
    // Each website keeps its match mode; "never" and numbers that mean nothing match by domain.
    expect((item.uris as { match: string }[]).map((u) => u.match)).toEqual([
      'domain', 'domain', 'host', 'startsWith', 'exact', 'regex', 'domain', 'domain', 'domain',
    ]);
    expect(r.unplaced).toEqual({
      'linked custom fields': 1, 'master password re-prompts': 1, passkeys: 2, 'website "never" match settings': 1,
    });
  });

  it('times that do not read are the moment of import; an entry with nothing extra counts nothing', () => {
    const r = importBitwardenJson({ items: [{ type: 2, name: 'n', creationDate: 'soon', notes: 'x', passwordHistory: 'none' }] });
    expect(r.items[0].createdAt).toBe(r.items[0].updatedAt);
    expect(Math.abs(r.items[0].updatedAt - Date.now())).toBeLessThan(5_000);
    expect(r.unplaced).toBeUndefined();
    expect(r.items[0].history).toBeUndefined();
  });
});

describe('field length limits on import', () => {
  it('refuses a file whole when an item holds a field longer than a person could type, and says which', () => {
    const csv = (name: string, notes = '') => `name,url,username,password,note\n${name},,bob,pw,${notes}\nOther,,al,pw2,\n`;
    expect(parseImportFile(csv('n'.repeat(300))).count).toBe(2);
    const refused = parseImportFile(csv('n'.repeat(301)));
    expect(refused).toMatchObject({ count: 0, items: [] });
    expect(refused.error).toMatch(/^One item holds a field longer than Ferrolith accepts: "n{40}…" \(name, more than 300 characters\)\. Nothing was imported\.$/);
    expect(parseImportFile(csv('Big notes', 'x'.repeat(256 * 1024 + 1))).error).toMatch(/"Big notes" \(notes, more than 262,144 characters\)/);
    const own = { exportedAt: 1, items: [1, 2].map((k) => ({ id: `i${k}`, type: 'login', name: `L${k}`, username: 'u'.repeat(9000), createdAt: 1, updatedAt: 1 })) };
    expect(parseImportFile(JSON.stringify(own)).error).toMatch(/^2 items hold a field longer than Ferrolith accepts: "L1" \(username, more than 8,192 characters\)/);
  });
});

describe('Bitwarden JSON', () => {
  it('keeps folders as tags, one per segment of a nested folder; a missing or unknown folder adds none', () => {
    const tagsOf = (document: unknown) => importBitwardenJson(document).items.map((i) => i.tags ?? []);
    const items = [
      { type: 2, name: 'nested', folderId: 'f2', notes: '' },
      { type: 2, name: 'unknown folder', folderId: 'nope', notes: '' },
      { type: 2, name: 'no folder', folderId: null, notes: '' },
    ];
    expect(tagsOf({ folders: [{ id: 'f2', name: 'Dev/Cloud/Dev' }], items })).toEqual([['Dev', 'Cloud'], [], []]);
    for (const folders of [null, 'Work', [null, 7, { id: 'f2' }]]) expect(tagsOf({ folders, items })).toEqual([[], [], []]);
  });

  it('makes one item per entry: login, note, card, identity, SSH key, bare login', () => {
    const r = parseImportFile(fixture('bitwarden.json'));
    expect(r.format).toBe('Bitwarden (JSON)');
    expect(r.count).toBe(6);
    expect(strip(r.items)).toEqual([
      {
        type: 'login',
        name: 'Mail',
        username: 'alice@example.com',
        password: 'correct horse',
        uris: [
          { uri: 'https://mail.example.com', match: 'exact' },
          { uri: 'mail.example.net', match: 'domain' },
        ],
        notes: 'Main account',
        favorite: true,
        customFields: [{ name: 'pin', value: '1234' }],
        tags: ['Work'],
      },
      { type: 'secureNote', name: 'Alarm code', content: '4711' },
      { type: 'card', name: 'Visa', cardholder: 'Alice Example', number: '4111111111111111', cvv: '123', brand: 'Visa', expMonth: '12', expYear: '2027' },
      {
        type: 'identity',
        name: 'Me',
        firstName: 'Alice',
        middleName: '',
        lastName: 'Example',
        company: '',
        email: 'alice@example.com',
        phone: '+1 555 0100',
        address1: '1 Main St',
        address2: '',
        city: 'Springfield',
        state: 'OR',
        postalCode: '97403',
        country: 'US',
        customFields: [
          { name: 'Title', value: 'Ms' },
          { name: 'Username', value: 'alice' },
          { name: 'Social Security Number', value: '000-00-0000', hidden: true },
          { name: 'Passport Number', value: 'X1234567', hidden: true },
          { name: 'License Number', value: 'D-9876', hidden: true },
        ],
      },
      {
        type: 'cryptoKey',
        name: 'Deploy key',
        keyType: 'ssh',
        publicKey: 'ssh-ed25519 AAAA',
        privateKey: '-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----',
        fingerprint: 'SHA256:xyz',
        notes: 'for the build server',
      },
      { type: 'login', name: 'Imported', uris: [] },
    ]);
    // New ids, never the source's; the favourite flag carried over.
    expect(r.items.map((i) => i.id)).not.toContain('a1');
    expect(r.items.filter((i) => 'favorite' in i).map((i) => i.name)).toEqual(['Mail']);
  });

  it('is recognised after leading white space and a byte-order mark', () => {
    const text = fixture('bitwarden.json');
    expect(parseImportFile('\n\n \t' + text).count).toBe(6);
    expect(parseImportFile('\uFEFF' + text).format).toBe('Bitwarden (JSON)');
  });

  it('never skips an entry, whatever its members hold', () => {
    const r = importBitwardenJson({
      items: [
        null,
        7,
        { type: 1, name: 42, notes: ['x'], login: { username: 5, password: {}, totp: true, uris: 'https://x' } },
        { type: 1, login: { uris: [null, 3, { uri: 12 }, { uri: { deep: 1 } }] } },
        { type: 3, name: '', card: 'not an object' },
        { type: 4, identity: { firstName: ['a'], email: 'e@x' } },
        { type: '1', name: 'text type' },
      ],
    });
    expect(r.count).toBe(7);
    expect(strip(r.items)).toEqual([
      { type: 'secureNote', name: 'Imported', content: '' },
      { type: 'secureNote', name: 'Imported', content: '' },
      { type: 'login', name: '42', username: '5', totp: 'true', uris: [] },
      { type: 'login', name: 'Imported', uris: [{ uri: '12', match: 'domain' }] },
      { type: 'card', name: 'Imported', cardholder: '', number: '', cvv: '', brand: '', expMonth: '', expYear: '' },
      expect.objectContaining({ type: 'identity', firstName: '', email: 'e@x', country: '' }),
      { type: 'secureNote', name: 'text type', content: '' },
    ]);
    expect(r.items.every(isDisplayableItem)).toBe(true);
  });

  it.each([
    ['all three key members', { privateKey: 'PRIV', publicKey: 'PUB', keyFingerprint: 'FP' },
      { privateKey: 'PRIV', publicKey: 'PUB', fingerprint: 'FP' }],
    ['only a private key', { privateKey: 'PRIV', publicKey: null }, { privateKey: 'PRIV' }],
    ['empty members', { privateKey: '', publicKey: '', keyFingerprint: '' }, {}],
    ['no sshKey object', undefined, {}],
    ['an sshKey that is not an object', 'PRIV', {}],
  ])('reads an SSH key entry with %s as an ssh crypto key', (_label, sshKey, members) => {
    const [item] = importBitwardenJson({ items: [{ type: 5, name: 'k', notes: 'n', sshKey }] }).items;
    const { id: _id, createdAt: _c, updatedAt: _u, ...rest } = item;
    expect(rest).toEqual({ type: 'cryptoKey', name: 'k', keyType: 'ssh', ...members, notes: 'n' });
    expect(isDisplayableItem(item)).toBe(true);
  });

  it.each([
    ['encrypted true, with entries', '{"encrypted": true, "items": [{"type": 1, "name": "2.abc|def"}]}'],
    ['encrypted true, no entries', '{"encrypted": true, "items": []}'],
    ['encrypted true after white space', '\n  {"encrypted": true, "encKeyValidation_DO_NOT_EDIT": "2.x", "items": [{"type": 2}]}'],
  ])('refuses an encrypted export (%s) and says to export unencrypted', (_label, text) => {
    const r = parseImportFile(text);
    expect(r).toEqual({ items: [], format: 'Bitwarden (JSON)', count: 0, error: ENCRYPTED_EXPORT_ERROR });
    expect(r.error).toMatch(/unencrypted/);
  });

  it.each([
    ['encrypted false', { encrypted: false }],
    ['encrypted as the text "true"', { encrypted: 'true' }],
    ['no encrypted member', {}],
  ])('reads a plain export (%s)', (_label, extra) => {
    const r = parseImportFile(JSON.stringify({ ...extra, items: [{ type: 2, name: 'n', notes: 'x' }] }));
    expect(r).toMatchObject({ format: 'Bitwarden (JSON)', count: 1 });
    expect(r.error).toBeUndefined();
  });
});

describe('parseImportFile', () => {
  it.each([
    ['a top-level array', '[\n{"name":"x","url":"y"}\n]'],
    ['an object without items', '{\n"entries": []\n}'],
    ['items that are not an array', '{"items": {"a": 1}}'],
    ['malformed JSON', '{"items": [ {"type": 1, '],
    ['a bare number', '12345'],
    ['nothing', ''],
    ['a lone brace', '{'],
  ])('reads %s as CSV and finds nothing', (_label, text) => {
    const r = parseImportFile(text);
    expect(r.count).toBe(0);
    expect(r.items).toEqual([]);
    expect(r.format).not.toMatch(/JSON/);
  });

  it('reads CSV text through the CSV importer', () => {
    expect(parseImportFile(fixture('lastpass.csv'))).toMatchObject({ format: 'LastPass', count: 3 });
  });

  it('gives count 0 for an empty items array either way', () => {
    expect(parseImportFile('{"items": []}').count).toBe(0);
    expect(parseImportFile(exportText([]))).toEqual({ items: [], format: 'Ferrolith (JSON)', count: 0 });
  });

  it.each([
    ['deeply nested arrays', '['.repeat(500000)],
    ['deeply nested arrays, closed', '['.repeat(200000) + ']'.repeat(200000)],
    ['deeply nested items', '{"items":[' + '['.repeat(100000) + ']'.repeat(100000) + ']}'],
    ['huge numbers', '{"items":[{"type":1e999,"name":-1e999,"login":{"username":1e308}}]}'],
    ['a null document', 'null'],
    ['non-string input', 42 as unknown as string],
    ['lone surrogates', '{"items":[{"type":1,"name":"\\ud800"}]}'],
  ])('never throws on %s', (_label, text) => {
    const r = parseImportFile(text);
    expect(r.count).toBe(r.items.length);
    expect(r.items.every(isDisplayableItem)).toBe(true);
  });
});

describe('own export', () => {
  const items: VaultItem[] = [
    {
      id: 'AAAAAAAAAAAAAAAAAAAAAA',
      name: 'Mail',
      createdAt: 1700000000000,
      updatedAt: 1700000500000,
      type: 'login',
      uris: [{ uri: 'mail.example.com', match: 'exact' }],
      username: 'alice',
      favorite: true,
      tags: ['work', 'mail'],
      totp: 'otpauth://totp/x?secret=JBSW',
      futureMember: { kept: [1, 2, 3] },
    },
    { id: 'BBBBBBBBBBBBBBBBBBBBBB', name: '', createdAt: 1, updatedAt: 2, type: 'wifi', security: 'WPA2', ssid: 'Home ✓' },
    { id: 'CCCCCCCCCCCCCCCCCCCCCC', name: 'Notes', createdAt: 5, updatedAt: 5, type: 'secureNote', content: 'x', notes: 'y' },
  ];

  it('re-imports the same items with ids, times, favourites, tags and member order unchanged', () => {
    const r = parseImportFile(exportText(items));
    expect(r.format).toBe('Ferrolith (JSON)');
    expect(r.count).toBe(3);
    expect(r.items).toEqual(items);
    expect(r.items.map((i) => Object.keys(i))).toEqual(items.map((i) => Object.keys(i)));
  });

  it.each([
    ['exportedAt and text types', { exportedAt: 'x', items }, 'Ferrolith (JSON)'],
    ['exportedAt and one element with a numeric type', { exportedAt: 'x', items: [...items, { type: 1, name: 'odd' }] }, 'Ferrolith (JSON)'],
    ['exportedAt that is not text', { exportedAt: null, items }, 'Ferrolith (JSON)'],
    ['text types without exportedAt', { items }, 'Ferrolith (JSON)'],
    ['numeric types without exportedAt', { items: [{ type: 1, name: 'a' }] }, 'Bitwarden (JSON)'],
    ['mixed types without exportedAt', { items: [...items, { type: 1, name: 'a' }] }, 'Bitwarden (JSON)'],
    ['no types and no exportedAt', { items: [{ name: 'a' }] }, 'Bitwarden (JSON)'],
  ])('reads a document with %s as %s', (_label, document, format) => {
    expect(parseImportFile(JSON.stringify(document)).format).toBe(format);
  });

  it('reads a whole backup by its own reader even when one element holds a numeric type', () => {
    const r = parseImportFile(exportText([...items, { id: 'DDDDDDDDDDDDDDDDDDDDDD', type: 3, name: 'Odd', createdAt: 9, updatedAt: 9 }]));
    expect(r.format).toBe('Ferrolith (JSON)');
    // The sound items keep every secret; the odd one is kept as a note that remembers its type.
    expect(r.items.slice(0, 3)).toEqual(items);
    expect(r.items[3]).toEqual({ id: 'DDDDDDDDDDDDDDDDDDDDDD', type: 'secureNote', name: 'Odd', createdAt: 9, updatedAt: 9, originalType: '3' });
  });

  it.each([
    ['an unknown text type', 'bankAccount', 'bankAccount'],
    ['a number', 7, '7'],
    ['a type in the wrong case', 'Login', 'Login'],
    ['a type that is an object', { k: 1 }, undefined],
    ['no type at all', undefined, undefined],
  ])('keeps %s as originalType of the mended note', (_label, type, originalType) => {
    const mended = repairOwnItem({ id: 'x', type, name: 'n', createdAt: 1, updatedAt: 1 });
    expect(mended?.type).toBe('secureNote');
    expect(mended?.originalType).toBe(originalType);
  });

  it('mends broken elements one by one and drops those that are no item at all', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1234);
    const text = exportText([
      null,
      5,
      'text',
      [],
      { id: 'i1', type: 'bankAccount', name: 'Future', createdAt: 10, updatedAt: 20, content: 'hello', iban: 'DE00' },
      { name: 'No id', type: 'login' },
      { id: 'i1', type: 'card', name: 'Same id', createdAt: 1, updatedAt: 1, number: 4111, cvv: { x: 1 }, brand: null },
      { id: 'i3', type: 'login', name: 7, createdAt: 'yesterday', updatedAt: 1e300, favorite: 'yes', tags: [1, 'a', null], uris: 'x' },
      { id: 'i4', type: 'login', name: null, createdAt: 3.7, updatedAt: 99, notes: 12, tags: 'a,b', uris: [{ uri: 'x' }, null, 'y.example', { uri: 5, match: 'exact' }, { match: 'host' }] },
      { id: '', type: 'secureNote', updatedAt: 50 },
    ]);
    const r = parseImportFile(text);
    expect(r.format).toBe('Ferrolith (JSON)');
    expect(r.count).toBe(6);
    const [future, noId, sameId, i3, i4, emptyId] = r.items;
    expect(future).toEqual({ id: 'i1', type: 'secureNote', name: 'Future', createdAt: 10, updatedAt: 20, content: 'hello', iban: 'DE00', originalType: 'bankAccount' });
    expect(noId).toMatchObject({ name: 'No id', type: 'login', createdAt: 1234, updatedAt: 1234, uris: [] });
    expect(noId.id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(sameId).toEqual({ id: expect.not.stringMatching(/^i1$/), type: 'card', name: 'Same id', createdAt: 1, updatedAt: 1, number: '4111' });
    expect(i3).toEqual({ id: 'i3', type: 'login', name: '7', createdAt: 1234, updatedAt: 1234, tags: ['a'], uris: [] });
    expect(i4).toEqual({
      id: 'i4',
      type: 'login',
      name: 'Imported',
      createdAt: 99,
      updatedAt: 99,
      notes: '12',
      uris: [
        { uri: 'x', match: 'domain' },
        { uri: 'y.example', match: 'domain' },
        { uri: '5', match: 'exact' },
      ],
    });
    expect(emptyId).toMatchObject({ type: 'secureNote', name: 'Imported', createdAt: 50, updatedAt: 50 });
    expect(emptyId.id).toHaveLength(22);
    expect(new Set(r.items.map((i) => i.id)).size).toBe(6);
    expect(r.items.every(isDisplayableItem)).toBe(true);
  });

  it('keeps a member named __proto__ as an ordinary member', () => {
    const r = parseImportFile('{"exportedAt":"x","items":[{"id":"p","type":"nope","name":"n","createdAt":1,"updatedAt":1,"__proto__":{"polluted":true}}]}');
    expect(r.count).toBe(1);
    expect(Object.getPrototypeOf(r.items[0])).toBe(Object.prototype);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.keys(r.items[0])).toContain('__proto__');
  });

  it('drops a carried member nested too deeply to be stored again', () => {
    const deep = '['.repeat(100000) + ']'.repeat(100000);
    const r = parseImportFile(`{"exportedAt":"x","items":[{"id":"d","type":"login","name":"n","createdAt":1,"updatedAt":1,"uris":[],"deep":${deep},"ok":[[1]]}]}`);
    expect(r.items).toEqual([{ id: 'd', type: 'login', name: 'n', createdAt: 1, updatedAt: 1, uris: [], ok: [[1]] }]);
    expect(() => JSON.stringify(r.items)).not.toThrow();
  });

  it('returns a sound item unchanged', () => {
    const item = { ...items[0] };
    expect(repairOwnItem(item)).toBe(item);
  });
});

describe('exportFileName', () => {
  it('uses the UTC date of the moment of export', () => {
    expect(exportFileName(new Date('2026-03-31T23:30:00-05:00'))).toBe('qorv-vault-export-2026-04-01.json');
    expect(exportFileName(new Date('2026-01-05T00:00:00.000Z'))).toBe('qorv-vault-export-2026-01-05.json');
    expect(exportFileName(new Date(Number.NaN))).toMatch(/^qorv-vault-export-\d{4}-\d{2}-\d{2}\.json$/);
  });
});

describe('isDisplayableItem', () => {
  const good = { id: 'x', type: 'login', name: '', createdAt: 1, updatedAt: 2, uris: [], tags: ['a'], favorite: false, username: 'u', extra: { any: [1] } };
  it.each([
    ['null', null],
    ['an array', [good]],
    ['an empty id', { ...good, id: '' }],
    ['an unknown type', { ...good, type: 'note' }],
    ['a numeric name', { ...good, name: 3 }],
    ['a fractional time', { ...good, createdAt: 1.5 }],
    ['a time beyond the date range', { ...good, updatedAt: 8.64e15 + 1 }],
    ['a text favourite', { ...good, favorite: 'yes' }],
    ['a non-text tag', { ...good, tags: ['a', 1] }],
    ['a website without match', { ...good, uris: [{ uri: 'x' }] }],
    ['a login without websites', Object.fromEntries(Object.entries(good).filter(([k]) => k !== 'uris'))],
    ['a numeric field', { ...good, username: 5 }],
    ['a member nested too deeply', { ...good, extra: JSON.parse('['.repeat(80) + ']'.repeat(80)) }],
  ])('refuses %s', (_label, value) => {
    expect(isDisplayableItem(value)).toBe(false);
  });

  it('accepts a sound item with extra members', () => {
    expect(isDisplayableItem(good)).toBe(true);
    expect(isDisplayableItem({ id: 'n', type: 'secureNote', name: 'x', createdAt: -5, updatedAt: 0 })).toBe(true);
  });
});
