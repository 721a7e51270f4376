import { expect, test } from 'vitest';
import { base64urlEncode, MemoryStorage, randomBytes, type SyncFunctions } from '../../engine';
import type { VaultItem } from '../../items';
import { RegexJudge, testPattern, type PatternWorker } from '../matching/regex-judge';
import { VaultHost, type Engagement } from './vault-host';

const noSync: SyncFunctions = {
  cycle: async () => { throw new Error('no server in this test'); },
  restore: async () => { throw new Error('no server in this test'); },
};

// Regex websites judged in this thread.
const inThread = (): PatternWorker => {
  const w: PatternWorker = {
    onmessage: null,
    postMessage: (req) => queueMicrotask(() => req.patterns.forEach((p, index) => w.onmessage?.({ data: { index, matches: testPattern(p, req.subject) } }))),
    terminate: () => {},
  };
  return w;
};

async function hostWith(items: Partial<VaultItem>[]): Promise<VaultHost> {
  const host = new VaultHost({
    storage: new MemoryStorage(),
    sync: noSync,
    judge: new RegexJudge(inThread),
    clipboardCopied: () => {},
    kdfParams: () => ({ alg: 'argon2id', t: 1, m: 256, p: 1, salt: base64urlEncode(randomBytes(16)) }),
  });
  await host.session.create('me@example.com', 'long enough master password');
  host.session.enterVault();
  for (const i of items) await host.session.upsertItem({ ...host.session.blankItem('login'), ...i } as VaultItem);
  return host;
}

const at = (frameUrl: string, topUrl = frameUrl, field: 'login' | 'otp' = 'login'): Engagement =>
  ({ tabId: 1, frameId: 0, frameUrl, topUrl, field, formAction: null });

test('only logins matching the frame are suggested and handed out; items in the trash never are', async () => {
  const host = await hostWith([
    { name: 'Bank', username: 'nora', password: 'pw-bank', uris: [{ uri: 'https://bank.example', match: 'domain' }] },
    { name: 'Old bank', username: 'old', password: 'pw-old', uris: [{ uri: 'https://bank.example', match: 'domain' }], trashedAt: Date.now() },
    { name: 'Shop', username: 'sam', password: 'pw-shop', uris: [{ uri: 'https://shop.example', match: 'domain' }] },
  ]);
  const bank = host.session.getState().items.find((i) => i.name === 'Bank')!;
  const shop = host.session.getState().items.find((i) => i.name === 'Shop')!;
  expect(await host.engage(at('https://login.bank.example/'))).toBe(true);
  expect((await host.suggestions(1, 0))!.items.map((i) => i.name)).toEqual(['Bank']);
  expect(await host.credentials(bank.id, 'https://login.bank.example/', 'login')).toEqual({ username: 'nora', password: 'pw-bank' });
  expect(await host.credentials(shop.id, 'https://login.bank.example/', 'login')).toBeNull();
  expect(await host.credentials(bank.id, 'http://login.bank.example/', 'login')).toBeNull();
  expect((await host.list('', 'https://login.bank.example/')).map((i) => [i.name, i.matches])).toEqual([['Bank', true], ['Shop', false]]);
});

test('a matching frame inside another site\'s page gets no suggestion; a one-time code field only logins with a code', async () => {
  const host = await hostWith([
    { name: 'Bank', username: 'nora', password: 'pw', uris: [{ uri: 'https://bank.example', match: 'domain' }] },
    { name: 'Bank 2FA', username: 'nora2', password: 'pw2', totp: 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ', uris: [{ uri: 'https://bank.example', match: 'domain' }] },
  ]);
  expect(await host.engage(at('https://login.bank.example/', 'https://prizes.example/'))).toBe(false);
  expect(await host.suggestions(1, 0)).toBeNull();
  expect(await host.engage(at('https://login.bank.example/', 'https://login.bank.example/', 'otp'))).toBe(true);
  expect((await host.suggestions(1, 0))!.items.map((i) => i.name)).toEqual(['Bank 2FA']);
});

test('saving: a new login is made only on acceptance; an update keeps the old password in the history; a lock drops the offer', async () => {
  const host = await hostWith([{ name: 'Bank', username: 'nora', password: 'old-pw', uris: [{ uri: 'https://bank.example', match: 'domain' }] }]);
  expect(await host.submitted(1, 'https://login.bank.example/', 'sam', 'new-pw')).toBe(true);
  await host.answerOffer(1, false);
  expect(host.session.getState().items).toHaveLength(1);

  expect(await host.submitted(1, 'https://login.bank.example/', 'sam', 'new-pw')).toBe(true);
  await host.answerOffer(1, true);
  const made = host.session.getState().items.find((i) => i.username === 'sam')!;
  expect(made).toMatchObject({ name: 'login.bank.example', password: 'new-pw', uris: [{ uri: 'https://login.bank.example', match: 'domain' }] });

  expect(await host.submitted(1, 'https://login.bank.example/', 'nora', 'newer-pw')).toBe(true);
  expect(host.pendingOffer(1)).toMatchObject({ kind: 'update', name: 'Bank' });
  await host.answerOffer(1, true);
  const bank = host.session.getState().items.find((i) => i.name === 'Bank')!;
  expect(bank.password).toBe('newer-pw');
  expect(JSON.stringify(bank.history)).toContain('old-pw');

  expect(await host.submitted(1, 'https://login.bank.example/', 'nora', 'third-pw')).toBe(true);
  host.lock();
  expect(host.pendingOffer(1)).toBeNull();
});

test('a write the browser\'s storage refused is said in the state until a later write succeeds', async () => {
  let failure: unknown = null;
  const host = new VaultHost({ storage: new MemoryStorage(), sync: noSync, judge: new RegexJudge(inThread), clipboardCopied: () => {}, storeFailure: () => failure });
  expect(host.state().storeProblem).toBeNull();
  failure = new Error('QUOTA_BYTES quota exceeded');
  expect(host.state().storeProblem).toMatch(/could not save the latest changes of the vault: its storage is full/);
  failure = null;
  expect(host.state().storeProblem).toBeNull();
});

test('the field the popup and the shortcut fill is the one engaged last, whichever frame it is in', async () => {
  const host = await hostWith([]);
  const inFrame = (frameId: number, frameUrl: string): Engagement => ({ ...at(frameUrl), frameId, topUrl: 'https://bank.example/' });
  for (const [frameId, url] of [[0, 'https://bank.example/'], [3, 'https://ads.example/'], [0, 'https://bank.example/']] as const) {
    await host.engage(inFrame(frameId, url));
  }
  expect(host.lastEngaged(1)?.frameId).toBe(0);
  await host.engage(inFrame(3, 'https://ads.example/'));
  expect(host.lastEngaged(1)?.frameId).toBe(3);
  expect(host.lastEngaged(2)).toBeNull();
});

test('the logins that do not match the page follow by name, with the numbers in names in their order', async () => {
  const host = await hostWith(['Site 10', 'site 2', 'Bank', 'Site 1'].map((name) => ({ name, uris: [{ uri: `https://${name.replace(' ', '')}.example`, match: 'domain' }] })));
  expect((await host.list('', 'https://bank.example/')).map((i) => i.name)).toEqual(['Bank', 'Site 1', 'site 2', 'Site 10']);
});
