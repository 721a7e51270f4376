import { readFileSync } from 'node:fs';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  COLUMN_ALIASES,
  csvRowToItem,
  detectCsvFormat,
  importCsv,
  mapColumns,
  normalizeHeader,
  readCsv,
  stampImportedItem,
} from './index';

const fixture = (name: string) => readFileSync(new URL(`./testing/fixtures/${name}`, import.meta.url), 'utf8');

/** Items without the members that change from run to run. */
function strip(items: Record<string, unknown>[]) {
  return items.map(({ id, createdAt, updatedAt, ...rest }) => {
    expect(id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(typeof createdAt).toBe('number');
    expect(updatedAt).toBe(createdAt);
    return rest;
  });
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('readCsv', () => {
  it.each([
    ['CRLF reads like LF', 'a,b\r\nc,d\r\n', [['a', 'b'], ['c', 'd']]],
    ['LF', 'a,b\nc,d', [['a', 'b'], ['c', 'd']]],
    ['carriage return kept inside quotes', '"x\r\ny",z', [['x\r\ny', 'z']]],
    ['stray carriage return dropped', 'a\rb,c', [['ab', 'c']]],
    ['quoted comma, doubled quote, line break', '"a,b","c""d","e\nf"\n', [['a,b', 'c"d', 'e\nf']]],
    ['quote in the middle of an unquoted field', 'ab"c,d\ne"f,g\nh', [['abc,d\nef', 'g'], ['h']]],
    ['mixed quoted stretches', '"a"b"c",x', [['abc', 'x']]],
    ['unclosed quote runs to the end', 'a,"unclosed\nb,c', [['a', 'unclosed\nb,c']]],
    ['byte-order mark dropped', '\uFEFFname,url\nx,y', [['name', 'url'], ['x', 'y']]],
    ['blank and comma-only lines dropped', '\n  ,  \n,,\nh1,h2\n\n , \t\nv1\n', [['h1', 'h2'], ['v1']]],
    ['fields are not trimmed', ' x , y \n', [[' x ', ' y ']]],
    ['trailing comma gives an empty field', 'a,\n', [['a', '']]],
    ['empty text', '', []],
    ['empty quoted field alone', '""', []],
    ['doubled quote at the end of the text', '"a""', [['a"']]],
  ])('%s', (_label, text, rows) => {
    expect(readCsv(text)).toEqual(rows);
  });

  it('reads a file with CRLF line ends and a byte-order mark like its plain form', () => {
    const plain = fixture('keepass.csv');
    const windows = '\uFEFF' + plain.replace(/\n/g, '\r\n');
    // Line breaks inside quoted fields become CRLF too and keep their carriage return.
    expect(readCsv(windows)).toEqual(readCsv(plain).map((row) => row.map((f) => f.replace(/\n/g, '\r\n'))));
    expect(readCsv(windows)[0][0]).toBe('Group');
  });
});

describe('header mapping', () => {
  it('normalises header cells', () => {
    for (const h of ['Login URI', 'login_uri', 'LOGIN-URI', ' login \t_-uri ']) expect(normalizeHeader(h)).toBe('loginuri');
  });

  it('knows 61 distinct aliases', () => {
    const all = COLUMN_ALIASES.flatMap(([, aliases]) => aliases);
    expect(all).toHaveLength(61);
    expect(new Set(all).size).toBe(61);
    expect(all.every((a) => normalizeHeader(a) === a)).toBe(true);
  });

  it('maps the leftmost matching cell of each column and ignores the rest', () => {
    expect(mapColumns(['Folder', 'Website', 'Title', 'URL', 'Name', 'E-mail', 'Email', 'Pass word', 'CVC'])).toEqual({
      group: 0,
      uri: 1,
      name: 2,
      username: 5, // E-mail normalises to email
      password: 7,
      cardCvv: 8,
    });
  });

  it.each([
    [['folder', 'favorite', 'type', 'name', 'notes', 'fields', 'reprompt', 'login_uri', 'login_username', 'login_password', 'login_totp'], 'Bitwarden (CSV)'],
    [['url', 'username', 'password', 'totp', 'extra', 'name', 'grouping', 'fav'], 'LastPass'],
    [['Title', 'Url', 'OTPAuth'], '1Password (CSV)'],
    [['Title', 'Archived'], '1Password (CSV)'],
    [['Group Title', 'x'], 'KeePass'],
    [['Group', 'Title'], 'KeePass'],
    [['name', 'url', 'username', 'password', 'note'], 'Chrome / Edge'],
    [['name', 'url', 'username'], 'Generic CSV'],
    [['Login URI', 'Login Password', 'Grouping', 'Extra'], 'Bitwarden (CSV)'],
    [['grouping', 'extra', 'archived'], 'LastPass'],
  ])('labels %j as %s', (header, label) => {
    expect(detectCsvFormat(header)).toBe(label);
  });
});

describe('stampImportedItem', () => {
  it('stamps id, type, name and times in this order', () => {
    vi.spyOn(Date, 'now').mockReturnValueOnce(1000).mockReturnValueOnce(2000);
    const a = stampImportedItem('', 'login');
    const b = stampImportedItem('Mail', 'card');
    expect(Object.keys(a)).toEqual(['id', 'type', 'name', 'createdAt', 'updatedAt']);
    expect(a).toMatchObject({ type: 'login', name: 'Imported', createdAt: 1000, updatedAt: 1000 });
    expect(b).toMatchObject({ type: 'card', name: 'Mail', createdAt: 2000, updatedAt: 2000 });
    expect(a.id).toMatch(/^[A-Za-z0-9_-]{22}$/);
    expect(a.id).not.toBe(b.id);
  });
});

describe('csvRowToItem', () => {
  const map = mapColumns(['name', 'type', 'url', 'username', 'password', 'totp', 'notes', 'number', 'cvv', 'exp', 'cardholder']);
  const row = (cells: Record<string, string>) =>
    ['name', 'type', 'url', 'username', 'password', 'totp', 'notes', 'number', 'cvv', 'exp', 'cardholder'].map((k) => cells[k] ?? '');

  it('writes the members in the order they are set', () => {
    const stamp = ['id', 'type', 'name', 'createdAt', 'updatedAt'];
    const logins: Array<[Record<string, string>, string[]]> = [
      [{ url: 'x', username: 'u', password: 'p', totp: 't', notes: 'n' }, ['username', 'password', 'totp', 'uris', 'notes']],
      [{ url: 'x', username: 'u', password: 'p' }, ['username', 'password', 'uris']],
      [{ username: 'u', password: 'p', totp: 't' }, ['username', 'password', 'totp', 'uris']],
      [{ username: 'u', password: 'p', notes: 'n' }, ['username', 'password', 'uris', 'notes']],
      [{ password: 'p', totp: 't', notes: 'n' }, ['password', 'totp', 'uris', 'notes']],
      [{ username: 'u', notes: 'n' }, ['username', 'uris', 'notes']],
    ];
    for (const [cells, keys] of logins) {
      const login = csvRowToItem(map, row({ name: 'A', ...cells }));
      expect(Object.keys(login!)).toEqual([...stamp, ...keys]);
      for (const k of ['username', 'password', 'totp', 'notes']) if (keys.includes(k)) expect(login![k]).toBe(cells[k]);
    }
    const card = csvRowToItem(map, row({ number: '4', exp: '1/2', notes: 'n' }));
    expect(Object.keys(card!)).toEqual(['id', 'type', 'name', 'createdAt', 'updatedAt', 'cardholder', 'number', 'cvv', 'expMonth', 'expYear', 'notes']);
  });

  it.each([
    ['only a name makes nothing', { name: 'A' }, null],
    ['name and notes make a note', { name: 'A', notes: ' n ' }, { type: 'secureNote', name: 'A', content: 'n' }],
    ['type note takes the password when notes are empty', { type: 'Secure Note', password: 'pw' }, { type: 'secureNote', name: 'Imported', content: 'pw' }],
    ['the sn marker makes an empty note', { url: 'http://sn' }, { type: 'secureNote', name: 'Imported', content: '' }],
    ['type card without number', { type: 'card', name: 'C' }, { type: 'card', name: 'C', cardholder: '', number: '', cvv: '', expMonth: '' }],
    ['Credit Card is not a card', { type: 'Credit Card', number: '4111' }, null],
    ['a login type with a card number is a login', { type: 'login', number: '4111', username: 'u' }, { type: 'login', name: 'Imported', username: 'u', uris: [] }],
    ['identity type takes the login path', { type: 'identity', totp: 'T' }, { type: 'login', name: 'Imported', totp: 'T', uris: [] }],
    ['cells are trimmed', { name: '  N ', url: ' x.example ' }, { type: 'login', name: 'N', uris: [{ uri: 'x.example', match: 'domain' }] }],
    ['expiry of one piece', { number: '4', exp: '12' }, { type: 'card', name: 'Imported', cardholder: '', number: '4', cvv: '', expMonth: '12' }],
    ['expiry with an empty second piece', { number: '4', exp: '12/' }, { type: 'card', name: 'Imported', cardholder: '', number: '4', cvv: '', expMonth: '12', expYear: '' }],
  ])('%s', (_label, cells, expected) => {
    const item = csvRowToItem(map, row(cells));
    if (expected === null) expect(item).toBeNull();
    else expect(strip([item!])[0]).toEqual(expected);
  });

  it('reads missing cells of a short row as empty', () => {
    const m = mapColumns(['name', 'username', 'password', 'url']);
    expect(strip([csvRowToItem(m, ['A', 'bob'])!])[0]).toEqual({ type: 'login', name: 'A', username: 'bob', uris: [] });
  });
});

describe('importCsv', () => {
  it('keeps what a row holds beyond the type fields: dates, favourite, tags, Bitwarden fields, other columns by their header', () => {
    const csv = [
      'Title,Username,Password,Created,Last Modified,Icon,Favorite,Tags,fields,Security question',
      'Bank,ann,pw,2024-01-02T03:04:05Z,2025-02-03T04:05:06Z,0,1,"a, b","PIN: 1234\nBranch: Main",Maiden name',
      'Shop,bob,pw2,not a date,,0,0,,,',
    ].join('\n');
    const [bank, shop] = importCsv(csv).items;
    expect(bank).toMatchObject({
      createdAt: Date.parse('2024-01-02T03:04:05Z'), updatedAt: Date.parse('2025-02-03T04:05:06Z'), favorite: true, tags: ['a', 'b'],
      customFields: [{ name: 'PIN', value: '1234' }, { name: 'Branch', value: 'Main' }, { name: 'Security question', value: 'Maiden name' }],
    });
    // A date that does not read is kept as text; a KeePass icon number is no secret of the user's.
    expect(shop.customFields).toEqual([{ name: 'Created', value: 'not a date' }]);
    expect('favorite' in shop).toBe(false);
    // What has no place here is counted, not dropped in silence.
    expect(importCsv('Title,Password,Archived,reprompt\nA,p,true,0\nB,q,false,1\nC,r,true,1').unplaced).toEqual({
      'archive marks': 2, 'master password re-prompts': 2,
    });
  });


  it('gives "CSV" and nothing for a header alone', () => {
    expect(importCsv('name,url,username,password\n')).toEqual({ items: [], format: 'CSV', count: 0 });
    expect(importCsv('')).toEqual({ items: [], format: 'CSV', count: 0 });
    expect(importCsv('\n\n,,\nname,url,username,password\n , \n')).toEqual({ items: [], format: 'CSV', count: 0 });
  });

  it('labels a header whose rows make nothing', () => {
    expect(importCsv('name,url,username,password\nfoo,,,\n')).toEqual({ items: [], format: 'Chrome / Edge', count: 0 });
  });

  it('takes the website from the leftmost of URL and Website', () => {
    expect(importCsv('Name,Website,URL,User\nA,left.example,right.example,u').items[0].uris).toEqual([
      { uri: 'left.example', match: 'domain' },
    ]);
  });

  it.each([
    ['bitwarden.csv', 'Bitwarden (CSV)', [
      {
        type: 'login',
        name: 'Mail',
        username: 'alice@example.com',
        password: 'p@ss,"word"',
        totp: 'JBSWY3DPEHPK3PXP',
        uris: [{ uri: 'https://mail.example.com', match: 'domain' }],
        notes: 'Main account, shared',
        favorite: true,
        tags: ['Work'],
      },
      { type: 'secureNote', name: 'Wi-Fi codes', content: 'Guest: 1234\nOffice: 5678' },
      { type: 'login', name: 'Forum', username: 'alice', password: 'hunter2', uris: [{ uri: 'forum.example.org', match: 'domain' }], tags: ['Personal'] },
    ]],
    // Notes are the rows marked http://sn.
    ['lastpass.csv', 'LastPass', [
      { type: 'login', name: 'Bank', username: 'alice', password: 's3cret', uris: [{ uri: 'https://bank.example.com', match: 'domain' }], notes: 'Branch 42', tags: ['Finance'] },
      { type: 'secureNote', name: 'Server note', content: 'NoteType:Server\nHostname:db1', favorite: true, tags: ['Notes'] },
      { type: 'secureNote', name: 'Empty note', content: '', tags: ['Notes'] },
    ]],
    ['onepassword.csv', '1Password (CSV)', [
      {
        type: 'login',
        name: 'Git host',
        username: 'alice',
        password: 'g1t-pass',
        totp: 'otpauth://totp/Git:alice?secret=JBSWY3DPEHPK3PXP&issuer=Git',
        uris: [{ uri: 'https://git.example.com', match: 'domain' }],
        tags: ['dev'],
      },
      { type: 'secureNote', name: 'Old note', content: 'Remember the milk' },
    ]],
    ['keepass.csv', 'KeePass', [
      { type: 'login', name: 'Shop', username: 'bob', password: 'b0b!', uris: [{ uri: 'https://shop.example', match: 'domain' }], tags: ['Internet'] },
      { type: 'secureNote', name: 'Recovery codes', content: 'one\ntwo' },
    ]],
    // CRLF line ends.
    ['chrome.csv', 'Chrome / Edge', [
      { type: 'login', name: 'example.com', username: 'carol', password: 'pa55', uris: [{ uri: 'https://example.com/login', match: 'domain' }] },
      { type: 'login', name: 'Imported', username: 'dave', password: 'x', uris: [{ uri: 'https://nameless.example', match: 'domain' }] },
    ]],
    // Every row with a number is a card in a file of Number and Name.
    ['generic-cards.csv', 'Generic CSV', [
      { type: 'card', name: 'Visa', cardholder: '', number: '4111 1111 1111 1111', cvv: '', expMonth: '' },
      { type: 'card', name: 'Imported', cardholder: '', number: '5500000000000004', cvv: '', expMonth: '' },
    ]],
    // Expiry dates are split without reordering them.
    ['cards.csv', 'Generic CSV', [
      { type: 'card', name: 'Travel card', cardholder: 'Alice Example', number: '4111111111111111', cvv: '123', expMonth: '12', expYear: '2027', notes: 'Backup card' },
      { type: 'card', name: 'ISO expiry', cardholder: 'Alice Example', number: '5500000000000004', cvv: '999', expMonth: '2027', expYear: '12' },
      { type: 'card', name: 'No expiry', cardholder: 'Bob', number: '340000000000009', cvv: '1234', expMonth: '' },
      { type: 'card', name: 'Three pieces', cardholder: 'Dan', number: '4000000000000010', cvv: '000', expMonth: '1', expYear: '2' },
    ]],
  ])('reads %s as %s', (file, format, expected) => {
    const r = importCsv(fixture(file));
    expect(r.format).toBe(format);
    expect(r.count).toBe(expected.length);
    expect(strip(r.items)).toEqual(expected);
  });
});
