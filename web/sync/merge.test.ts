import { describe, expect, it } from 'vitest';
import { mergeVaults, mergeVersions } from './merge';
import type { EncryptedVault, VaultHeader, VaultRecord } from '../engine';
import type { VaultItem } from '../items';

const header = (account: string, createdAt: number): VaultHeader => ({
  version: 1,
  account,
  kdf: { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
  wrappedVaultKey: { iv: 'aXZpdml2aXZpdml2', ct: `wrapped-${account}`, v: 1 },
  createdAt,
});

// A record written as "<id>@<time>" or "<id>@<time>x" (tombstone); `tag` tells the two sides apart.
function rec(desc: string, tag: string): VaultRecord {
  const m = /^(\w+)@(\d+)(x?)$/.exec(desc)!;
  const r: VaultRecord = { id: m[1], type: 'login', cipher: { iv: tag, ct: `${m[1]}-${tag}`, v: 1 }, updatedAt: Number(m[2]) };
  if (m[3]) r.deleted = true;
  return r;
}

const doc = (records: string[], tag: string, extra: Partial<EncryptedVault> = {}): EncryptedVault => ({
  header: header(tag, tag === 'L' ? 1 : 2),
  records: records.map((s) => rec(s, tag)),
  folders: [],
  ...extra,
});

// Each winner is "<id>:<side>", side L (local) or R (remote), with an x for a tombstone.
const cases: Array<{ name: string; local: string[]; remote: string[]; want: string[] }> = [
  { name: 'remote order first, then ids only local has', local: ['d@1', 'b@2', 'e@1'], remote: ['a@1', 'b@1', 'c@1'], want: ['a:R', 'b:L', 'c:R', 'd:L', 'e:L'] },
  { name: 'newer remote beats older local', local: ['a@5'], remote: ['a@9'], want: ['a:R'] },
  { name: 'newer local beats older remote', local: ['a@9'], remote: ['a@5'], want: ['a:L'] },
  // the fixture's ciphertexts end in the side's letter: "R" sorts after "L"
  { name: 'equal times: the greater ciphertext wins, whichever side it is on', local: ['a@7'], remote: ['a@7'], want: ['a:R'] },
  { name: 'equal times: a deletion beats an item, whichever side it is on', local: ['b@7x', 'c@7'], remote: ['b@7', 'c@7x'], want: ['b:Lx', 'c:Rx'] },
  { name: 'tombstone newer than the edit stays deleted', local: ['a@5'], remote: ['a@8x'], want: ['a:Rx'] },
  { name: 'edit newer than the tombstone brings the item back', local: ['a@9'], remote: ['a@8x'], want: ['a:L'] },
  { name: 'local tombstone newer than remote edit', local: ['a@9x'], remote: ['a@8'], want: ['a:Lx'] },
  { name: 'remote edit newer than local tombstone', local: ['a@3x'], remote: ['a@8'], want: ['a:R'] },
  { name: 'within one side a later duplicate with the same time wins', local: [], remote: ['a@4', 'a@4x'], want: ['a:Rx'] },
  { name: 'within one side an earlier newer record keeps winning', local: ['a@9', 'a@4'], remote: [], want: ['a:L'] },
  { name: 'both empty', local: [], remote: [], want: [] },
];

describe('mergeVaults', () => {
  it.each(cases)('$name', ({ local, remote, want }) => {
    const l = doc(local, 'L');
    const r = doc(remote, 'R');
    const merged = mergeVaults(l, r);
    const got = merged.records.map((x) => `${x.id}:${x.cipher.iv}${x.deleted ? 'x' : ''}`);
    expect(got).toEqual(want);
    // the winners are the received objects themselves, not copies
    for (const x of merged.records) expect([...l.records, ...r.records]).toContain(x);
  });

  it('two devices holding different versions with the same time pick the same one', () => {
    const mine = doc(['a@7'], 'L');
    const theirs = doc(['a@7x'], 'R');
    const here = mergeVaults(mine, theirs).records[0];
    const there = mergeVaults(theirs, mine).records[0];
    expect(here).toBe(there);
  });

  it('keeps the local header even when the remote header differs', () => {
    const l = doc(['a@1'], 'L');
    const r = doc(['a@2'], 'R');
    const merged = mergeVaults(l, r);
    expect(merged.header).toBe(l.header);
    expect(Object.keys(merged)).toEqual(['header', 'records', 'folders']);
  });

  it('takes local folders when local has the key, else remote folders', () => {
    const remoteFolders = [{ name: 'remote' }];
    const withLocal = mergeVaults(doc([], 'L', { folders: [] }), doc([], 'R', { folders: remoteFolders }));
    expect(withLocal.folders).toEqual([]);
    const noLocal = doc([], 'L');
    delete (noLocal as Partial<EncryptedVault>).folders;
    expect(mergeVaults(noLocal, doc([], 'R', { folders: remoteFolders })).folders).toBe(remoteFolders);
  });

  it('keeps the key order of received records when serialised', () => {
    const odd = { updatedAt: 3, id: 'a', cipher: { v: 1, ct: 'x', iv: 'y' }, type: 'login' } as VaultRecord;
    const merged = mergeVaults(doc([], 'L'), { ...doc([], 'R'), records: [odd] });
    expect(JSON.stringify(merged.records[0])).toBe(JSON.stringify(odd));
  });
});

describe('mergeVersions', () => {
  // Records open to the items given for them; a sealed union gets a record of its own.
  const item = (updatedAt: number, notes: string, history?: unknown[]) => ({ id: 'a', type: 'login', name: 'n', createdAt: 1, updatedAt, notes, ...(history ? { history } : {}) });
  const opened = new Map<VaultRecord, ReturnType<typeof item>>();
  const recordOf = (it: ReturnType<typeof item>, tag: string): VaultRecord => {
    const r: VaultRecord = { id: 'a', type: 'login', cipher: { iv: tag, ct: tag, v: 1 }, updatedAt: it.updatedAt };
    opened.set(r, it);
    return r;
  };
  const open = (r: VaultRecord) => opened.get(r);
  const sealed: unknown[] = [];
  const seal = async (it: VaultItem) => {
    sealed.push(it);
    return recordOf(it as ReturnType<typeof item>, `sealed-${sealed.length}`);
  };
  const vault = (records: VaultRecord[]): EncryptedVault => ({ header: header('x', 1), records, folders: [] });

  it('unites two versions of one item, sealing only a union neither side holds', async () => {
    const mine = recordOf(item(20, 'mine'), 'L');
    const theirs = recordOf(item(30, 'theirs'), 'R');
    const here = await mergeVersions(vault([mine]), vault([theirs]), open, seal);
    const there = await mergeVersions(vault([theirs]), vault([mine]), open, seal);
    const [a, b] = [open(here.records[0])!, open(there.records[0])!];
    expect(JSON.stringify(a)).toBe(JSON.stringify(b));
    expect(a.notes).toBe('theirs');
    expect(sealed).toHaveLength(2);
    // Meeting that union again seals nothing: the side holding it gives its record as it is.
    const again = await mergeVersions(vault([here.records[0]]), vault([theirs]), open, seal);
    expect(again.records[0]).toBe(here.records[0]);
    expect(sealed).toHaveLength(2);
  });

  it('leaves deletions, and records it cannot open, to the record rule', async () => {
    const it = recordOf(item(20, 'x'), 'L');
    const gone: VaultRecord = { ...rec('a@25x', 'R') };
    expect((await mergeVersions(vault([it]), vault([gone]), open, seal)).records).toEqual([gone]);
    const unknown = rec('a@30', 'R');
    expect((await mergeVersions(vault([it]), vault([unknown]), open, seal)).records).toEqual([unknown]);
  });
});
