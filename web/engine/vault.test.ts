import { afterEach, describe, expect, test, vi } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createHash, hkdfSync } from 'node:crypto';
import {
  base64urlDecode, base64urlEncode, utf8Decode, utf8Encode, newItemId,
  createVault, unlockVault, encryptVault, decryptMerged, rekeyVault, deriveMasterKey, deriveSubkeys, makeAuthProof,
  encryptItem, makeTombstone, sealEnvelope, openEnvelope, decryptRecords, newKdfParams,
  WrongPassword, DecryptionError, KdfError, RecordCache, PasswordKeys,
  type EncryptedVault, type KdfParams, type VaultRecord,
} from './index';
import type { VaultItem } from '../items';

const hex = (b: Uint8Array) => Buffer.from(b).toString('hex');
const fill = (n: number, v: number) => new Uint8Array(n).fill(v);

// Cheap costs for round trips that do not test the derivation itself.
function cheapKdf(over: Partial<KdfParams> = {}): KdfParams {
  return { ...newKdfParams(), t: 1, m: 64, p: 1, ...over };
}

function item(id: string, name: string, updatedAt = 1000): VaultItem {
  return { id, name, createdAt: 1000, updatedAt, type: 'login', username: `${name}@example.org`, uris: [] };
}

describe('byte and text primitives', () => {
  test.each([
    [12, 16], [16, 22], [32, 43], [48, 64], [0, 0], [1, 2], [2, 3],
  ])('%i bytes give %i characters and decode back', (n, chars) => {
    const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 37 + 250) & 255);
    const text = base64urlEncode(bytes);
    expect(text).toHaveLength(chars);
    expect(text).not.toContain('=');
    expect(text).toBe(Buffer.from(bytes).toString('base64url'));
    expect(base64urlDecode(text)).toEqual(bytes);
  });

  test('decoding accepts restored padding and refuses what is not base64url', () => {
    expect(base64urlDecode('-_8')).toEqual(Uint8Array.of(0xfb, 0xff));
    expect(base64urlDecode('QQ==')).toEqual(utf8Encode('A'));
    expect(base64urlDecode('QQ')).toEqual(utf8Encode('A'));
    expect(base64urlDecode('QUI=')).toEqual(utf8Encode('AB'));
    for (const bad of ['Q', 'QUJDR', 'QUJD=', 'QQ===', '+/8', 'ab c', 'QUJDRU+G', 'QUJDRUé', 'é', 'QQ=x', '=']) {
      expect(() => base64urlDecode(bad), bad).toThrow('Invalid base64url text');
    }
  });

  test('UTF-8 decoding turns malformed sequences into U+FFFD', () => {
    expect(utf8Decode(Uint8Array.of(0x61, 0xff, 0x62, 0xc3))).toBe('a\ufffdb\ufffd');
    expect(utf8Decode(utf8Encode('żółw 🐢'))).toBe('żółw 🐢');
  });

  test('item ids are the base64url of 16 bytes and differ, across refills of the random pool', () => {
    const ids = Array.from({ length: 600 }, () => newItemId());
    for (const id of ids) {
      expect(id).toMatch(/^[A-Za-z0-9_-]{22}$/);
      const bytes = base64urlDecode(id);
      expect(bytes).toHaveLength(16);
      expect(base64urlEncode(bytes)).toBe(id);
    }
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe('key derivation', () => {
  const haveCli = existsSync('/usr/bin/argon2');
  test.skipIf(!haveCli)('deriveMasterKey agrees with libargon2 (argon2 CLI) at new-vault and other costs', async () => {
    const password = 'Ｃorrect horse é'; // NFKC turns the full-width C into C
    const cases: KdfParams[] = [
      { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: base64urlEncode(utf8Encode('saltsaltsalt16by')) },
      { alg: 'argon2id', t: 3, m: 256, p: 2, salt: base64urlEncode(utf8Encode('another salt')) },
    ];
    for (const kdf of cases) {
      const ours = await deriveMasterKey(password, kdf);
      const cli = execFileSync('/usr/bin/argon2', [
        utf8Decode(base64urlDecode(kdf.salt)), '-id', '-t', String(kdf.t), '-k', String(kdf.m), '-p', String(kdf.p), '-l', '32', '-r',
      ], { input: Buffer.from(password.normalize('NFKC'), 'utf8') }).toString().trim();
      expect(hex(ours)).toBe(cli);
    }
  });
  if (!haveCli) console.warn('argon2 CLI not installed: the libargon2 comparison is skipped');

  test('HKDF subkeys and the auth proof follow RFC 5869 (no salt) and SHA-256', async () => {
    const master = Uint8Array.from({ length: 32 }, (_, i) => i);
    const { encKey, authKey } = await deriveSubkeys(master);
    const ref = (info: string) => Buffer.from(hkdfSync('sha256', master, Buffer.alloc(0), info, 32)).toString('hex');
    expect(hex(encKey)).toBe(ref('qorv-vault:enc:v1'));
    expect(hex(authKey)).toBe(ref('qorv-vault:auth:v1'));
    const proof = await makeAuthProof(authKey);
    expect(proof).toBe(createHash('sha256').update(authKey).digest('base64url'));
    expect(proof).toHaveLength(43);
  });

  test.each([
    ['t 0', { t: 0 }, /passes/],
    ['t not whole', { t: 1.5 }, /passes/],
    ['p 0', { p: 0 }, /lanes/],
    ['p above 2^24-1', { p: 2 ** 24, m: 2 ** 28 }, /lanes/],
    ['m below 8p', { p: 2, m: 15 }, /memory/],
    ['m as text', { m: '64' as unknown as number }, /memory/],
    ['m above 1 GiB', { m: 1024 * 1024 + 1 }, /1 GiB/],
    ['t above 64', { t: 65 }, /work/],
    ['t × m too large', { t: 16, m: 1024 * 1024 }, /work/],
    ['salt of 7 bytes', { salt: base64urlEncode(fill(7, 1)) }, /shorter than 8 bytes/],
    ['salt not base64url', { salt: 'not/base64+' }, /not valid base64url/],
  ])('refuses %s with a clear error, before spending memory', async (_name, over, message) => {
    const err = await deriveMasterKey('pw', cheapKdf(over as Partial<KdfParams>)).catch((e) => e);
    expect(err).toBeInstanceOf(KdfError);
    expect(err.message).toMatch(message);
  });

  test('a vault whose header has refused costs fails to unlock with that error, not WrongPassword', async () => {
    const { encrypted } = await createVault('a@example.org', 'pw', { kdf: cheapKdf() });
    const doc = { ...encrypted, header: { ...encrypted.header, kdf: { ...encrypted.header.kdf, m: 4 * 1024 * 1024 * 1024 } } };
    const err = await unlockVault(doc, 'pw').catch((e) => e);
    expect(err.name).toBe('KdfError');
  });
});

describe('vault documents', () => {
  test('a new vault at real costs opens with its password and gives the same proof (JSON key order as written)', async () => {
    const made = await createVault('me@example.org', 'hunter2 ünïcode', { now: 1700000000000 });
    const text = JSON.stringify(made.encrypted);
    expect(text).toMatch(
      /^\{"header":\{"version":1,"account":"me@example\.org","kdf":\{"alg":"argon2id","t":2,"m":32768,"p":1,"salt":"[\w-]{22}"\},"wrappedVaultKey":\{"iv":"[\w-]{16}","ct":"[\w-]{64}","v":1\},"createdAt":1700000000000\},"records":\[\],"folders":\[\]\}$/,
    );
    const opened = await unlockVault(JSON.parse(text), 'hunter2 ünïcode');
    expect(opened.authProof).toBe(made.authProof);
    expect(opened.unlocked.vaultKey).toEqual(made.unlocked.vaultKey);
  });

  test('two vaults of the same account and password share nothing', async () => {
    const a = await createVault('a@example.org', 'pw', { kdf: cheapKdf() });
    const b = await createVault('a@example.org', 'pw', { kdf: cheapKdf() });
    expect(a.encrypted.header.kdf.salt).not.toBe(b.encrypted.header.kdf.salt);
    expect(a.unlocked.vaultKey).not.toEqual(b.unlocked.vaultKey);
    expect(a.encrypted.header.wrappedVaultKey.ct).not.toBe(b.encrypted.header.wrappedVaultKey.ct);
    expect(a.authProof).not.toBe(b.authProof);
  });

  test.each([
    ['precomposed é against e + combining acute', 'caf\u00e9 au lait', 'cafe\u0301 au lait'],
    ['full-width against ASCII letters', '\uff30\uff41\uff53\uff53\uff17', 'Pass7'],
  ])('passwords with the same NFKC form open the same vault: %s', async (_n, typed, other) => {
    const made = await createVault('a@example.org', typed, { kdf: cheapKdf() });
    const opened = await unlockVault(made.encrypted, other);
    expect(opened.authProof).toBe(made.authProof);
  });

  test('a wrong password, or a damaged wrapped key, is WrongPassword with its message', async () => {
    const made = await createVault('a@example.org', 'right', { kdf: cheapKdf() });
    const wrapped = made.encrypted.header.wrappedVaultKey;
    const docs: EncryptedVault[] = [
      made.encrypted,
      { ...made.encrypted, header: { ...made.encrypted.header, wrappedVaultKey: { ...wrapped, ct: wrapped.ct.slice(0, -3) } } },
      { ...made.encrypted, header: { ...made.encrypted.header, wrappedVaultKey: { ...wrapped, iv: '***' } } },
    ];
    const passwords = ['wrong', 'right', 'right'];
    for (let i = 0; i < docs.length; i++) {
      const err = await unlockVault(docs[i], passwords[i]).catch((e) => e);
      expect(err).toBeInstanceOf(WrongPassword);
      expect(err.name).toBe('WrongPassword');
      expect(err.message).toBe('Incorrect master password');
    }
  });

  async function vaultWithRecords() {
    const made = await createVault('a@example.org', 'pw', { kdf: cheapKdf() });
    const key = made.unlocked.vaultKey;
    const items = [item('id-one', 'one'), item('id-two', 'two'), item('id-three', 'three')];
    const tomb = await makeTombstone(key, item('id-gone', 'gone'), 5000);
    const unlocked = { ...made.unlocked, items, deletedRecords: [tomb] };
    return { made, unlocked, doc: await encryptVault(unlocked), tomb };
  }

  test('tombstones follow the item records and pass through unlock and encrypt byte for byte', async () => {
    const { doc, tomb } = await vaultWithRecords();
    expect(doc.records.map((r) => r.id)).toEqual(['id-one', 'id-two', 'id-three', 'id-gone']);
    expect(JSON.stringify(doc.records[3])).toBe(JSON.stringify(tomb));
    expect(Object.keys(tomb)).toEqual(['id', 'type', 'cipher', 'updatedAt', 'deleted']);
    expect(Object.keys(doc.records[0])).toEqual(['id', 'type', 'cipher', 'updatedAt']);
    const opened = await unlockVault(JSON.parse(JSON.stringify(doc)), 'pw');
    expect(opened.unlocked.items.map((i) => i.name)).toEqual(['one', 'two', 'three']);
    // What was opened under the key is kept as received: saving again seals nothing.
    const kept = await encryptVault(opened.unlocked);
    expect(JSON.stringify(kept)).toBe(JSON.stringify(doc));
    // With no records kept (an empty record cache), every item is sealed again under a fresh
    // nonce; each iv is 12 bytes and each ct the plaintext plus the tag.
    const again = await encryptVault({ ...opened.unlocked, records: new RecordCache() });
    expect(JSON.stringify(again.records[3])).toBe(JSON.stringify(doc.records[3]));
    const ivs = new Set([...doc.records.slice(0, 3), ...again.records.slice(0, 3)].map((r) => r.cipher.iv));
    expect(ivs.size).toBe(6);
    for (let i = 0; i < 3; i++) {
      expect(base64urlDecode(again.records[i].cipher.iv)).toHaveLength(12);
      const plain = utf8Encode(JSON.stringify(opened.unlocked.items[i]));
      expect(base64urlDecode(again.records[i].cipher.ct)).toHaveLength(plain.length + 16);
    }
  });

  test('any changed byte in a record, or a record that is not an item, is a decryption error, never WrongPassword', async () => {
    const { doc, made } = await vaultWithRecords();
    const flip = (text: string, at: number) => {
      const bytes = base64urlDecode(text);
      bytes[at] ^= 1;
      return base64urlEncode(bytes);
    };
    const r1 = doc.records[1];
    const notJson = await sealEnvelope(made.unlocked.vaultKey, utf8Encode('{not json'));
    const notObject = await sealEnvelope(made.unlocked.vaultKey, utf8Encode('[1,2]'));
    const damaged: Array<[string, VaultRecord | unknown]> = [
      ['first iv byte', { ...r1, cipher: { ...r1.cipher, iv: flip(r1.cipher.iv, 0) } }],
      ['last iv byte', { ...r1, cipher: { ...r1.cipher, iv: flip(r1.cipher.iv, 11) } }],
      ['first ct byte', { ...r1, cipher: { ...r1.cipher, ct: flip(r1.cipher.ct, 0) } }],
      ['tag byte', { ...r1, cipher: { ...r1.cipher, ct: flip(r1.cipher.ct, base64urlDecode(r1.cipher.ct).length - 1) } }],
      ['ct not base64url', { ...r1, cipher: { ...r1.cipher, ct: r1.cipher.ct + '!' } }],
      ['no cipher', { id: r1.id, type: r1.type, updatedAt: 1 }],
      ['plaintext not JSON', { ...r1, cipher: notJson }],
      ['plaintext not an object', { ...r1, cipher: notObject }],
      ['record not an object', 'hello'],
    ];
    for (const [name, record] of damaged) {
      const records = doc.records.map((r, i) => (i === 1 ? record : r)) as VaultRecord[];
      const err = await unlockVault({ ...doc, records }, 'pw').catch((e) => e);
      expect(err, name).toBeInstanceOf(DecryptionError);
      expect(err.name, name).not.toBe('WrongPassword');
      expect(err.message, name).toMatch(/^(Item|Record) 2 of the vault/);
      const merged = await decryptMerged(made.unlocked, { ...doc, records }).catch((e) => e);
      expect(merged, name).toBeInstanceOf(DecryptionError);
    }
  });

  test('a vault larger than one opening batch opens in order, keeps its records, and names its first fault', async () => {
    const made = await createVault('a@example.org', 'pw', { kdf: cheapKdf() });
    const items = Array.from({ length: 700 }, (_, i) => item(`id-${String(i).padStart(4, '0')}-xxxxxxxxxxxxx`, `site ${i}`, 1000 + i));
    const doc = await encryptVault({ ...made.unlocked, items });
    const tomb = await makeTombstone(made.unlocked.vaultKey, item('gone-xxxxxxxxxxxxxxxxx', 'gone'), 5);
    const withTomb = { ...doc, records: [...doc.records.slice(0, 300), tomb, ...doc.records.slice(300)] };
    const opened = await unlockVault(withTomb, 'pw');
    expect(opened.unlocked.items.map((x) => x.name)).toEqual(items.map((x) => x.name));
    expect(opened.unlocked.deletedRecords).toEqual([tomb]);
    // Every record opened is kept for its item: saving again seals nothing new.
    const again = await encryptVault(opened.unlocked);
    expect(again.records.slice(0, 700).every((r, i) => r === withTomb.records[i < 300 ? i : i + 1])).toBe(true);

    const r = doc.records[400];
    const records: unknown[] = doc.records.slice();
    const ct = base64urlDecode(r.cipher.ct);
    ct[0] ^= 1;
    records[400] = { ...r, cipher: { ...r.cipher, ct: base64urlEncode(ct) } };
    records[520] = { ...r, cipher: { ...r.cipher, ct: r.cipher.ct + '!' } };
    records[650] = 'hello';
    const err = await unlockVault({ ...doc, records: records as VaultRecord[] }, 'pw').catch((e) => e);
    expect(err).toBeInstanceOf(DecryptionError);
    expect(err.message).toMatch(/^Item 401 of the vault could not be decrypted\. The encrypted data does not verify/);
    records[400] = r;
    const err2 = await unlockVault({ ...doc, records: records as VaultRecord[] }, 'pw').catch((e) => e);
    expect(err2.message).toMatch(/^Item 521 of the vault could not be decrypted\. The encrypted data is not valid base64url/);
  });

  test('documents without folders, with no records, or with other version numbers open', async () => {
    const { made } = await vaultWithRecords();
    const { folders: _f, ...noFolders } = made.encrypted;
    const odd = {
      header: { ...made.encrypted.header, version: 7, wrappedVaultKey: { ...made.encrypted.header.wrappedVaultKey, v: 9 } },
      records: [],
    };
    for (const doc of [noFolders, odd]) {
      const opened = await unlockVault(doc as EncryptedVault, 'pw');
      expect(opened.unlocked.folders).toEqual([]);
      expect(opened.unlocked.items).toEqual([]);
    }
  });

  test('a document with other costs opens with its own; rekeyVault moves to new-vault costs and keeps the vault key', async () => {
    const made = await createVault('a@example.org', 'old password', { kdf: cheapKdf({ t: 3, m: 128 }) });
    const unlocked = { ...made.unlocked, items: [item('id-1', 'kept')] };
    const before = await encryptVault(unlocked);
    const opened = await unlockVault(before, 'old password');
    expect(opened.unlocked.header.kdf.t).toBe(3);

    const target = { ...opened.unlocked };
    const oldHeader = target.header;
    const { header, authProof } = await rekeyVault(target, 'new password');
    expect(target.header).toBe(header);
    expect(opened.unlocked.header).toBe(oldHeader); // only the vault passed in changes
    expect(Object.keys(header)).toEqual(Object.keys(oldHeader));
    expect(header).toMatchObject({ version: 1, account: 'a@example.org', createdAt: oldHeader.createdAt });
    expect(header.kdf).toMatchObject({ alg: 'argon2id', t: 2, m: 32768, p: 1 });
    expect(header.kdf.salt).not.toBe(oldHeader.kdf.salt);
    expect(authProof).not.toBe(made.authProof);

    // Records written before the change open under the new header.
    const moved = { ...before, header };
    const reopened = await unlockVault(moved, 'new password');
    expect(reopened.authProof).toBe(authProof);
    expect(reopened.unlocked.vaultKey).toEqual(made.unlocked.vaultKey);
    expect(reopened.unlocked.items[0].name).toBe('kept');
    await expect(unlockVault(moved, 'old password')).rejects.toBeInstanceOf(WrongPassword);
  });

  test('decryptMerged keeps the open vault header and folders when the merged document has none', async () => {
    const { unlocked, doc } = await vaultWithRecords();
    const foreign = { ...doc.header, account: 'someone-else' };
    const { folders: _f, ...merged } = { ...doc, header: foreign, folders: [] };
    const withFolders = { ...unlocked, folders: ['kept'] };
    const next = await decryptMerged(withFolders, merged as EncryptedVault);
    expect(next.header).toBe(unlocked.header);
    expect(next.folders).toEqual(['kept']);
    expect(next.items.map((i) => i.id)).toEqual(['id-one', 'id-two', 'id-three']);
    expect(next.deletedRecords).toHaveLength(1);
  });

  test('an item keeps its members, unknown ones and their order, through a record', async () => {
    const { made } = await vaultWithRecords();
    const odd: VaultItem = { id: 'x', type: 'server', name: 'n', createdAt: 1, updatedAt: 2, zeta: { nested: [1] }, alpha: 'é' };
    const record = await encryptItem(made.unlocked.vaultKey, odd);
    const { items } = await decryptRecords(made.unlocked, [record]);
    expect(JSON.stringify(items[0])).toBe(JSON.stringify(odd));
    expect(await openEnvelope(made.unlocked.vaultKey, record.cipher)).toEqual(utf8Encode(JSON.stringify(odd)));
  });
});

describe('the keys of a password', () => {
  test('derived once, they log in, open the header they were derived for and tell this vault from another', async () => {
    const kdf = cheapKdf();
    const mine = await createVault('me@example.org', 'pw', { kdf });
    const other = await createVault('me@example.org', 'pw', { kdf });
    const keys = await PasswordKeys.derive('pw', kdf);
    expect(keys.authProof).toBe(mine.authProof);
    expect(keys.derivedWith({ ...kdf })).toBe(true);
    expect(keys.derivedWith({ ...kdf, salt: newKdfParams().salt })).toBe(false);
    expect(keys.derivedWith({ ...kdf, t: 2 })).toBe(false);
    expect(await keys.vaultKeyOf(mine.encrypted.header.wrappedVaultKey)).toEqual(mine.unlocked.vaultKey);
    const vaultKey = mine.unlocked.vaultKey;
    expect(await keys.match(mine.encrypted.header, vaultKey)).toBe('same-vault');
    expect(await keys.match(other.encrypted.header, vaultKey)).toBe('other-vault');
    const wrong = await PasswordKeys.derive('not pw', kdf);
    expect(await wrong.match(mine.encrypted.header, vaultKey)).toBe('does-not-open');
    await expect(wrong.vaultKeyOf(mine.encrypted.header.wrappedVaultKey)).rejects.toBeInstanceOf(WrongPassword);
    // wiped keys are never taken for a wrong password
    keys.wipe();
    await expect(keys.match(mine.encrypted.header, vaultKey)).rejects.toBeInstanceOf(KdfError);
  });
});

describe('decryptMerged', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  const kdf = { alg: 'argon2id', t: 1, m: 64, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' };

  test('opens only what the held vault does not know, and gives what opening everything gives', async () => {
    const { unlocked } = await createVault('a@b.c', 'pw', { kdf });
    const key = unlocked.vaultKey;
    const gone = item('gone', 'deleted here', 5);
    const held = {
      ...unlocked,
      items: [item('a', 'local a', 10), item('b', 'local b', 3), item('c', 'only local', 4), item('d', 'on both', 4)],
      deletedRecords: [await makeTombstone(key, gone, 6)],
    };
    const local = await encryptVault(held);
    const fromServer = await encryptItem(key, item('s', 'checked when pulled', 7));
    const merged: EncryptedVault = {
      header: { ...held.header, createdAt: 999 },
      records: [
        await encryptItem(key, item('b', 'remote b (newer)', 8)),
        await encryptItem(key, item('r', 'only remote', 2)),
        await makeTombstone(key, item('a', '', 1), 11),
        fromServer,
        // the server's copy of what this device pushed before, equal byte for byte
        JSON.parse(JSON.stringify(local.records[3])) as VaultRecord,
        local.records[2],
        local.records[4],
      ],
      folders: [],
    };
    const checked = item('s', 'checked when pulled', 7);
    const decrypt = vi.spyOn(crypto.subtle, 'decrypt');
    const fast = await decryptMerged(held, merged, new Map([[fromServer, checked]]));
    // only the two records nobody has opened yet
    expect(decrypt).toHaveBeenCalledTimes(2);
    const full = await decryptMerged({ ...held, records: new RecordCache() }, merged);
    expect({ ...fast, records: full.records }).toStrictEqual(full);
    expect(fast.items.map((i) => i.name)).toEqual(['remote b (newer)', 'only remote', 'checked when pulled', 'on both', 'only local']);
    expect(fast.deletedRecords.map((r) => r.id)).toEqual(['a', 'gone']);
    expect(fast.header).toBe(held.header);
    // the held objects and the checked one are handed on, so that their records stay known
    expect(fast.items[2]).toBe(checked);
    expect(fast.items[3]).toBe(held.items[3]);
    expect(fast.items[4]).toBe(held.items[2]);
  });

  test('fails on a record that does not decrypt, as an unlock does', async () => {
    const { unlocked } = await createVault('a@b.c', 'pw', { kdf });
    const held = { ...unlocked, items: [item('a', 'a', 1)] };
    const local = await encryptVault(held);
    const bad = { ...(await encryptItem(unlocked.vaultKey, item('x', 'x', 5))), cipher: { iv: 'AAAAAAAAAAAAAAAA', ct: 'AAAAAAAAAAAAAAAAAAAAAA', v: 1 } };
    await expect(decryptMerged(held, { ...local, records: [...local.records, bad] })).rejects.toThrow(/could not be decrypted/);
  });
});
