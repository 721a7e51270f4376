// SSH key logic against keys made by ssh-keygen (testing/ssh-keys/, with the fingerprints
// ssh-keygen -l printed for them).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { readSshPublicKey, sshFingerprint, sshKeyFacts, sshPublicKeyFromPrivate, withSshKeyFacts } from './ssh-key';
import { makeBlankItem } from './types-table';
import type { VaultItem } from './types';

const dir = join(__dirname, 'testing/ssh-keys');
const fixture = (name: string) => readFileSync(join(dir, name), 'utf8');
const expected: Record<string, string> = Object.fromEntries(
  fixture('fingerprints.txt').trim().split('\n').map((l) => l.split(' ') as [string, string]),
);
const publicLine = (name: string) => fixture(`${name}.pub`).trim().split(' ').slice(0, 2).join(' ');
const openssh = ['ed25519', 'ed25519-protected', 'ed25519-later', 'ecdsa-p256', 'ecdsa-p384', 'ecdsa-p521', 'rsa-2048', 'rsa-1024'];
const pem = ['ed25519-pkcs8', 'ecdsa-p256-sec1', 'ecdsa-p384-pkcs8', 'rsa-2048-pkcs1'];

describe('SSH keys', () => {
  it.each(Object.keys(expected))('the fingerprint of %s is what ssh-keygen -l printed', async (name) => {
    const read = readSshPublicKey(fixture(`${name}.pub`));
    if (!read.ok) throw new Error(read.error);
    expect(await sshFingerprint(read.value)).toBe(expected[name]);
  });

  it.each(openssh)('the public key of the OpenSSH private key %s is its .pub line (encrypted or not)', (name) => {
    const read = sshPublicKeyFromPrivate(fixture(name));
    expect(read).toMatchObject({ ok: true, value: { line: publicLine(name) } });
  });

  it.each(pem)('a PEM private key (%s) is accepted and gives no public key of its own', (name) => {
    expect(sshPublicKeyFromPrivate(fixture(name))).toEqual({ ok: true, value: null });
  });

  const ed = fixture('ed25519');
  const cases: [string, Partial<VaultItem>, RegExp][] = [
    ['words in the private key', { privateKey: 'my key is on the laptop' }, /private key cannot be read/],
    ['a public key pasted as the private key', { privateKey: fixture('ed25519.pub') }, /private key cannot be read/],
    ['a private key cut short', { privateKey: ed.slice(0, 80) }, /private key cannot be read/],
    ['base64 that is not a key', { privateKey: `-----BEGIN OPENSSH PRIVATE KEY-----\naGVsbG8=\n-----END OPENSSH PRIVATE KEY-----` }, /private key cannot be read/],
    ['a public key with a broken body', { publicKey: 'ssh-ed25519 AAAA!!' }, /not an SSH public key/],
    ['a public key whose name lies', { publicKey: publicLine('ed25519').replace('ssh-ed25519', 'ssh-rsa') }, /another key type/],
    ['a public key of another private key', { privateKey: ed, publicKey: publicLine('ecdsa-p256') }, /does not belong/],
    ['a huge paste', { privateKey: 'A'.repeat(70000) }, /longer than any SSH key/],
  ];
  it.each(cases)('says so when the key cannot be read: %s', async (_what, fields, error) => {
    const facts = await sshKeyFacts({ ...makeBlankItem('cryptoKey', 'k', 1), ...fields });
    expect(facts.error).toMatch(error);
  });
});

describe('what the editor stores for an SSH key', () => {
  const key = (fields: Partial<VaultItem>): VaultItem => ({ ...makeBlankItem('cryptoKey', 'k1', 1), name: 'deploy', ...fields });
  const ed = fixture('ed25519');
  const p256 = fixture('ecdsa-p256');
  const cases: [string, Partial<VaultItem>, Partial<VaultItem>, Partial<VaultItem>][] = [
    // what, original, draft, expected members after save
    ['a new key: public key and fingerprint filled', {}, { privateKey: ed },
      { publicKey: publicLine('ed25519'), fingerprint: expected.ed25519 }],
    ['an empty fingerprint is filled even when the key is unchanged', { publicKey: publicLine('ecdsa-p256') }, { publicKey: publicLine('ecdsa-p256') },
      { fingerprint: expected['ecdsa-p256'] }],
    ['a stored fingerprint stays when the key is unchanged, even a different one', { privateKey: ed, fingerprint: 'MD5:old' }, { privateKey: ed, fingerprint: 'MD5:old', name: 'renamed' },
      { fingerprint: 'MD5:old', publicKey: publicLine('ed25519') }],
    ['a changed key replaces the stored fingerprint', { privateKey: ed, fingerprint: expected.ed25519 }, { privateKey: p256, fingerprint: expected.ed25519 },
      { fingerprint: expected['ecdsa-p256'], publicKey: publicLine('ecdsa-p256') }],
    ['a fingerprint typed in the same edit is kept', { privateKey: ed, fingerprint: 'old' }, { privateKey: p256, fingerprint: 'typed' },
      { fingerprint: 'typed' }],
    ['a stored public key is not rewritten', { publicKey: `${publicLine('ed25519')} me@laptop` }, { publicKey: `${publicLine('ed25519')} me@laptop`, privateKey: ed },
      { publicKey: `${publicLine('ed25519')} me@laptop`, fingerprint: expected.ed25519 }],
    ['an unreadable key changes nothing', { fingerprint: '' }, { privateKey: 'nonsense' }, { privateKey: 'nonsense', fingerprint: '' }],
    ['another key type is left alone', { keyType: 'pgp', fingerprint: '' }, { keyType: 'pgp', privateKey: ed }, { fingerprint: '' }],
  ];
  it.each(cases)('%s', async (_what, original, draft, want) => {
    const before = key(original);
    const saved = await withSshKeyFacts(before, { ...before, ...draft });
    expect(saved).toMatchObject(want);
  });
});
