// Writes cases/documents.json: vault documents sealed under a fixed, published test key, each
// with what every reader must do with it. The output is committed; run this again after
// changing a case:  node vault-format/tools/make-documents.mjs > vault-format/cases/documents.json
// (needs web/node_modules for Argon2id).
import { createCipheriv, createHash, hkdfSync } from 'node:crypto';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';

const here = new URL('..', import.meta.url);
const require = createRequire(new URL('../../web/package.json', import.meta.url));
const { argon2id } = await import(require.resolve('@noble/hashes/argon2.js'));
const constants = JSON.parse(readFileSync(new URL('constants.json', here), 'utf8'));

const b64u = (bytes) => Buffer.from(bytes).toString('base64url');
const ACCOUNT = 'format@example.com';
const PASSWORD = 'vault-format test password';
const VAULT_KEY = createHash('sha256').update('vault-format test vault key').digest();

// Nonces from a counter: the key is public, so reuse would not matter, but fixed nonces keep
// the file the same from one run to the next.
let nonceCounter = 0;
function seal(key, text) {
  const iv = createHash('sha256').update(`nonce ${nonceCounter++}`).digest().subarray(0, 12);
  const c = createCipheriv('aes-256-gcm', key, iv);
  const ct = Buffer.concat([c.update(Buffer.from(text, 'utf8')), c.final(), c.getAuthTag()]);
  return { iv: b64u(iv), ct: b64u(ct), v: 1 };
}

const headerCache = new Map();
function header({ t = 2, m = 32768, p = 1, alg = 'argon2id', account = ACCOUNT } = {}) {
  const key = JSON.stringify({ t, m, p, alg, account });
  if (!headerCache.has(key)) {
    const salt = createHash('sha256').update(`salt ${key}`).digest().subarray(0, 16);
    // Derivable costs only; the others are written with the floor's wrapping (never opened).
    const usable = t >= 1 && p >= 1 && m >= 8 * p && m <= 65536 && t <= 4;
    const master = argon2id(PASSWORD.normalize('NFKC'), salt, usable ? { t, m, p, dkLen: 32 } : { t: 2, m: 32768, p: 1, dkLen: 32 });
    const encKey = Buffer.from(hkdfSync('sha256', master, Buffer.alloc(0), constants.labels.enc, 32));
    headerCache.set(key, {
      version: 1,
      account,
      kdf: { alg, t, m, p, salt: b64u(salt) },
      wrappedVaultKey: sealBytes(encKey, VAULT_KEY),
      createdAt: 1700000000000,
    });
  }
  return structuredClone(headerCache.get(key));
}
function sealBytes(key, bytes) {
  const iv = createHash('sha256').update(`nonce ${nonceCounter++}`).digest().subarray(0, 12);
  const c = createCipheriv('aes-256-gcm', key, iv);
  const ct = Buffer.concat([c.update(bytes), c.final(), c.getAuthTag()]);
  return { iv: b64u(iv), ct: b64u(ct), v: 1 };
}

const T0 = 1700000100000;
function item(id, extra = {}) {
  return { id, type: 'login', name: `item ${id.slice(0, 12)}`, createdAt: T0, updatedAt: T0, username: 'u', password: 'p', uris: [], ...extra };
}
function record(it, clear = {}) {
  return { id: it.id, type: it.type, cipher: seal(VAULT_KEY, JSON.stringify(it)), updatedAt: it.updatedAt, ...clear };
}
function tombstone(id, { sealedId = id, at = T0 + 5000, sealedAt = at, type = 'login' } = {}) {
  const content = sealedAt === undefined ? { id: sealedId } : { id: sealedId, updatedAt: sealedAt };
  return { id, type, cipher: seal(VAULT_KEY, JSON.stringify(content)), updatedAt: at, deleted: true };
}
const vault = (records, h = header(), extra = {}) => ({ header: h, records, folders: [], ...extra });

const A = 'AAAAAAAAAAAAAAAAAAAAAA';
const B = 'Bbbbbbbbbbbbbbbbbbbbb_';
const C = 'Cccccccccccccccccccc-c';
const plain = () => [record(item(A)), record(item(B, { type: 'secureNote', content: 'n' })), tombstone(C)];

const cases = [];
// expect: one entry per reader. server: the push check of the sync server. pulled: a device
// reading a document the server sent (window and command line). stored: the window unlocking
// the document in its own store. "open", "repair" (opens with fresh ids for the records that
// break the id rule, nothing lost) or "refuse:<reason>".
const add = (group, name, doc, expect, extra = {}) => cases.push({ group, name, expect, ...extra, document: doc });
const OPEN = { server: 'open', pulled: 'open', stored: 'open' };
const badId = { server: 'refuse:id', pulled: 'refuse:id', stored: 'repair' };
const twice = { server: 'refuse:duplicate-id', pulled: 'refuse:duplicate-id', stored: 'repair' };
const sealed = { server: 'open', pulled: 'refuse:sealed', stored: 'open' };

// ---- ids
add('ids', 'two items and a deletion', vault(plain()), OPEN, { items: 2 });
add('ids', 'an empty vault', vault([]), OPEN, { items: 0 });
add('ids', 'an id of one character', vault([record(item('A'))]), OPEN, { items: 1 });
add('ids', 'an id of 64 characters', vault([record(item('x'.repeat(64)))]), OPEN, { items: 1 });
add('ids', 'an id of 65 characters', vault([record(item('x'.repeat(65))), ...plain()]), badId, { items: 3 });
add('ids', 'an id with a space', vault([...plain(), record(item('item 1'))]), badId, { items: 3 });
add('ids', 'an empty id', vault([record(item(''))]), badId, { items: 1 });
add('ids', 'an id in plain base64', vault([record(item('ab+c/d=='))]), badId, { items: 1 });
add('ids', 'an id of letters outside ASCII', vault([record(item('caf\u00e9'))]), badId, { items: 1 });
add('ids', 'a deletion with an id the server refuses', vault([...plain(), tombstone('item 1')]), badId, { items: 2 });
add('ids', 'two items of one id', vault([record(item(A)), record(item(A, { name: 'other', updatedAt: T0 + 1 }))]), twice, { items: 2, repeated: A });
add('ids', 'an item and a deletion of one id', vault([record(item(A)), tombstone(A)]), twice, { items: 1, repeated: A });
add('ids', 'two deletions of one id', vault([tombstone(C), tombstone(C, { at: T0 + 9000 })]), twice, { items: 0, repeated: C });

// ---- headers
add('headers', 'costs at the floor', vault(plain(), header({ t: 2, m: 32768 })), OPEN, { items: 2 });
add('headers', 'costs above the floor', vault(plain(), header({ t: 3, m: 65536 })), OPEN, { items: 2 });
add('headers', 'one pass, below the floor', vault(plain(), header({ t: 1, m: 32768 })),
  { server: 'open', pulled: 'refuse:kdf-floor', stored: 'open' }, { items: 2 });
add('headers', 'half the memory of the floor', vault(plain(), header({ t: 2, m: 16384 })),
  { server: 'open', pulled: 'refuse:kdf-floor', stored: 'open' }, { items: 2 });
add('headers', 'another algorithm', vault(plain(), header({ alg: 'argon2i' })),
  { server: 'refuse:kdf', pulled: 'refuse:kdf', stored: 'repair' }, { items: 2 });
add('headers', 'no passes at all', vault(plain(), header({ t: 0 })),
  { server: 'refuse:kdf', pulled: 'refuse:kdf', stored: 'refuse:kdf' });
add('headers', 'memory beyond what a device will spend', vault(plain(), header({ m: 4194304 })),
  { server: 'refuse:kdf-ceiling', pulled: 'refuse:kdf-ceiling', stored: 'refuse:kdf-ceiling' });
add('headers', 'a header of another account', vault(plain(), header({ account: 'someone@example.com' })),
  { server: 'refuse:account', pulled: 'refuse:account', stored: 'open' }, { items: 2 });
{
  const h = header();
  h.wrappedVaultKey.ct = h.wrappedVaultKey.ct.slice(0, 63);
  add('headers', 'a wrapped key of the wrong length', vault(plain(), h), { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'refuse:password' }, { items: 2 });
}
{
  const h = header();
  h.kdf.salt = h.kdf.salt.slice(0, 10);
  add('headers', 'a salt of 7 bytes', vault(plain(), h), { server: 'refuse:kdf', pulled: 'refuse:kdf', stored: 'refuse:kdf' });
}
add('headers', 'no lanes', vault(plain(), header({ p: 0 })), { server: 'refuse:kdf', pulled: 'refuse:kdf', stored: 'refuse:kdf' });
{
  const h = header();
  h.version = '1';
  add('headers', 'a document version in text', vault(plain(), h), { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'repair' }, { items: 2 });
}
{
  const h = header();
  delete h.createdAt;
  add('headers', 'a header without its creation time', vault(plain(), h), { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'repair' }, { items: 2 });
}

// ---- records
{
  const [a, b, c] = plain();
  add('records', 'two records with their ciphers swapped', vault([{ ...a, cipher: b.cipher }, { ...b, cipher: a.cipher }, c]), sealed, { items: 2 });
  add('records', 'an item marked with another type', vault([{ ...a, type: 'card' }, b, c]), sealed, { items: 2 });
  add('records', 'an item with a later clear time than its sealed one', vault([{ ...a, updatedAt: T0 + 99999 }, b, c]), sealed, { items: 2 });
  const flipped = a.cipher.ct.startsWith('A') ? `B${a.cipher.ct.slice(1)}` : `A${a.cipher.ct.slice(1)}`;
  add('records', 'an item the vault key does not open', vault([{ ...a, cipher: { ...a.cipher, ct: flipped } }, b, c]),
    { server: 'open', pulled: 'refuse:sealed', stored: 'refuse:decrypt' });
  add('records', 'a deletion sealed for another item', vault([a, b, tombstone(C, { sealedId: A })]), sealed, { items: 2 });
  add('records', 'a deletion with a later clear time than its sealed one', vault([a, b, tombstone(C, { at: T0 + 99999, sealedAt: T0 })]), sealed, { items: 2 });
  add('records', 'a deletion that seals only its id', vault([a, b, tombstone(C, { sealedAt: undefined })]), OPEN, { items: 2 });
  add('records', 'an item record marked deleted', vault([a, { ...b, deleted: true }, c]), sealed, { items: 1 });
  const { type: _type, ...untyped } = a;
  add('records', 'a record without a type', vault([untyped, b, c]), { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'open' }, { items: 2 });
  add('records', 'a nonce of 15 characters', vault([{ ...a, cipher: { ...a.cipher, iv: a.cipher.iv.slice(0, 15) } }, b, c]),
    { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'refuse:decrypt' });
  add('records', 'a ciphertext shorter than its tag', vault([{ ...a, cipher: { ...a.cipher, ct: a.cipher.ct.slice(0, 21) } }, b, c]),
    { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'refuse:decrypt' });
  add('records', 'a ciphertext in plain base64', vault([{ ...a, cipher: { ...a.cipher, ct: `${a.cipher.ct.slice(0, -2)}+/` } }, b, c]),
    { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'refuse:decrypt' });
  add('records', 'a deletion mark that is not a boolean', vault([{ ...a, deleted: 'yes' }, b, c]),
    { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'open' }, { items: 2 });
  add('records', 'a record that is not an object', vault([a, 'b', c]), { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'refuse:decrypt' });
  add('records', 'a record with a member no reader knows', vault([{ ...a, note: 'kept' }, b, c]), OPEN, { items: 2 });
  add('records', 'a time that is not a number', vault([{ ...a, updatedAt: String(a.updatedAt) }, b, c]),
    { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'open' }, { items: 2 });
}

// ---- nesting and sizes
{
  // The document is level 1 and its folders level 2; the message that carries a vault adds one
  // more, so a document may nest one level less than a message.
  const nested = (levels) => {
    let v = [];
    for (let i = 1; i < levels - 1; i++) v = [v];
    return v;
  };
  const most = constants.document.maxDepth - 1;
  add('nesting', `a document nested ${most} levels deep`, vault(plain(), header(), { folders: nested(most) }), OPEN, { items: 2 });
  add('nesting', `a document nested ${most + 1} levels deep`, vault(plain(), header(), { folders: nested(most + 1) }),
    { server: 'refuse:depth', pulled: 'refuse:depth', stored: 'repair' }, { items: 2 });
  const wide = Object.fromEntries(Array.from({ length: 1001 }, (_, i) => [`m${i}`, i]));
  add('nesting', 'an object of 1001 members', vault(plain(), header(), { folders: [wide] }),
    { server: 'refuse:members', pulled: 'refuse:members', stored: 'repair' }, { items: 2 });
  const { folders: _f, ...noFolders } = vault(plain());
  add('nesting', 'a document without folders', noFolders, { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'open' }, { items: 2 });
  add('nesting', 'records that are not a list', vault({}), { server: 'refuse:shape', pulled: 'refuse:shape', stored: 'refuse:shape' });
}

const out = {
  about: 'Vault documents and what each reader does with them; made by tools/make-documents.mjs.',
  account: ACCOUNT,
  password: PASSWORD,
  vaultKey: b64u(VAULT_KEY),
  cases,
};
process.stdout.write(`${JSON.stringify(out, null, 1)}\n`);
