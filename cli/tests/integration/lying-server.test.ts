// A hostile server, played by the lying proxy in front of the real server binary, rewrites its
// answers.
// Every forgery is refused with exit code 2 and one line naming the problem, and the same vault
// read from the honest server afterwards is unchanged.
import { answerWith, rewriteJson, startLyingProxy, type LyingProxy } from '../../../web/sync/testing';
import {
  cliPresent, item, makeHome, makeVault, pushItems, runCli, serverBinaryPresent, startServer, tick, type Vault,
} from './fixtures';

const ready = cliPresent() && serverBinaryPresent();

type Pull = { vault: { header: Record<string, unknown>; records: Record<string, unknown>[] }; version: number };
const randomB64 = (n: number) => Buffer.from(crypto.getRandomValues(new Uint8Array(n))).toString('base64url');

describe.runIf(ready)('a lying sync server', () => {
  let server: Awaited<ReturnType<typeof startServer>>;
  let proxy: LyingProxy;
  let vault: Vault;
  const home = makeHome();
  const honestHome = makeHome();
  const x = item('login', 'x', { username: 'xu', password: 'x-password-v1' });
  const y = item('apiKey', 'y', { key: 'y-key' });
  const doomed = item('server', 'doomed', { password: 'doomed-pw' });
  let oldPull = '';
  let oldRecordOfX: Record<string, unknown> = {};
  const xNow = { ...x };

  const viaProxy = (args: string[]) =>
    runCli(['--server', proxy.url, '--account', vault.account, ...args], { password: vault.password, homeEnv: home.env });
  const viaServer = (args: string[]) =>
    runCli(['--server', server.url, '--account', vault.account, ...args], { password: vault.password, homeEnv: honestHome.env });

  /** Rewrites the pull answer's JSON. */
  const onPull = (change: (pull: Pull) => void) =>
    proxy.on({ method: 'GET', path: '/api/vault' }, rewriteJson((pull: Pull) => (change(pull), pull)));
  const recordOf = (pull: Pull, id: string) => pull.vault.records.find((r) => r.id === id)!;

  beforeAll(async () => {
    server = await startServer();
    proxy = await startLyingProxy(server.url);
    vault = await makeVault(server.url, 'lied-to@example.com', 'lying server pw', [x, y, doomed]);
    // Keep version 1 as the server sent it, then rotate x's leaked password (version 2).
    proxy.on({ method: 'GET', path: '/api/vault' }, async (ctx) => {
      const answer = await ctx.forward();
      oldPull = answer.body;
      return answer;
    });
    expect((await viaProxy(['list'])).code).toBe(0);
    proxy.clear();
    oldRecordOfX = recordOf(JSON.parse(oldPull) as Pull, x.id);
    Object.assign(xNow, { password: 'x-password-v2', updatedAt: tick() });
    await pushItems(vault, [xNow, y, doomed]);
  });
  beforeEach(() => {
    proxy.clear();
    proxy.requests.splice(0);
  });
  afterAll(async () => {
    await proxy?.close();
    await server?.dispose();
    home.dispose();
    honestHome.dispose();
  });

  const attacks: { name: string; args: () => string[]; rewrite: () => (pull: Pull) => void; message: RegExp }[] = [
    {
      name: 'a tombstone with a huge time and a cipher that opens to nothing',
      args: () => ['list'],
      rewrite: () => (pull) => {
        const i = pull.vault.records.findIndex((r) => r.id === doomed.id);
        pull.vault.records[i] = {
          id: doomed.id, type: doomed.type, cipher: { iv: randomB64(12), ct: randomB64(32), v: 1 },
          updatedAt: 8.64e15, deleted: true,
        };
      },
      message: /deletion of record 3 \(id .*\) that the vault key does not vouch for/,
    },
    {
      name: 'the same forged tombstone, asked for by id',
      args: () => ['get', doomed.id],
      rewrite: () => (pull) => {
        Object.assign(recordOf(pull, doomed.id), { cipher: { iv: randomB64(12), ct: randomB64(20), v: 1 }, updatedAt: 8.64e15, deleted: true });
      },
      message: /does not vouch for/,
    },
    {
      name: 'a real tombstone of another item moved onto this one',
      args: () => ['list'],
      rewrite: () => (pull) => {
        const rec = recordOf(pull, doomed.id);
        rec.cipher = recordOf(pull, y.id).cipher;
        rec.deleted = true;
      },
      message: /does not vouch for/,
    },
    {
      name: "item x's record carrying y's ciphertext with a newer time",
      args: () => ['get', x.id],
      rewrite: () => (pull) => {
        const rec = recordOf(pull, x.id);
        rec.cipher = recordOf(pull, y.id).cipher;
        rec.updatedAt = (rec.updatedAt as number) + 60000;
      },
      message: /carrying another item's contents/,
    },
    {
      name: "an old ciphertext of x replayed with a newer time",
      args: () => ['get', 'x'],
      rewrite: () => (pull) => {
        Object.assign(recordOf(pull, x.id), { cipher: oldRecordOfX.cipher, updatedAt: xNow.updatedAt + 1 });
      },
      message: /time that does not match its sealed contents/,
    },
    {
      name: 'a record whose clear type was changed',
      args: () => ['get', x.id],
      rewrite: () => (pull) => {
        recordOf(pull, x.id).type = 'apiKey';
      },
      message: /carrying another item's contents/,
    },
    {
      name: 'the vault of another account',
      args: () => ['list'],
      rewrite: () => (pull) => {
        pull.vault.header.account = 'someone-else@example.com';
      },
      message: /vault of another account/,
    },
    {
      name: 'two records for one item (an item and its tombstone)',
      args: () => ['get', y.id],
      rewrite: () => (pull) => {
        pull.vault.records.push({ ...recordOf(pull, x.id), deleted: true });
      },
      message: /second record for item/,
    },
    {
      name: 'weak settings in the pulled header after an honest lookup',
      args: () => ['list'],
      rewrite: () => (pull) => {
        pull.vault.header.kdf = { ...(pull.vault.header.kdf as object), t: 1, m: 8 };
      },
      message: /weak key-derivation settings \(alg "argon2id", t 1, m 8 KiB\)/,
    },
  ];

  it.each(attacks.map((a) => [a.name, a] as const))('%s', async (_name, attack) => {
    onPull(attack.rewrite());
    const r = await viaProxy(attack.args());
    expect({ code: r.code, stdout: r.stdout }).toEqual({ code: 2, stdout: '' });
    expect(r.stderr).toMatch(attack.message);
    expect(r.stderr.trim().split('\n')).toHaveLength(1);
    // The honest server still holds every item as it was.
    const honest = await viaServer(['get', x.id]);
    expect(honest).toMatchObject({ code: 0, stdout: 'x-password-v2\n' });
  });

  it('refuses an answer nested deeper than any vault, without crashing', async () => {
    proxy.on({ method: 'GET', path: '/api/vault' }, answerWith(200, '['.repeat(100000) + ']'.repeat(100000)));
    const r = await viaProxy(['list']);
    expect(r.code).toBe(2);
    expect(r.stderr).toMatch(/answer is not JSON/);
  });

  const weakLookups: [string, Record<string, unknown>][] = [
    ['t 1, m 8', { t: 1, m: 8 }],
    ['t 1 at full memory', { t: 1 }],
    ['m 16 MiB', { m: 16384, t: 3 }],
    ['another algorithm', { alg: 'argon2i' }],
    ['costs written as text', { t: '2' }],
    ['no algorithm', { alg: undefined }],
  ];
  it.each(weakLookups)('a kdf lookup with %s is refused before anything is derived or sent', async (_name, change) => {
    proxy.on({ method: 'GET', path: '/api/kdf' }, rewriteJson((answer: { kdf: Record<string, unknown> }) => ({
      kdf: { ...answer.kdf, ...change },
    })));
    const r = await viaProxy(['list']);
    expect(r.code).toBe(2);
    expect(r.stderr).toMatch(/server asked for weak key-derivation settings/);
    expect(proxy.requests.map((q) => `${q.method} ${q.path}`)).toEqual(['GET /api/kdf']);
  });

  it('refuses an older version of the whole vault until the memory is reset', async () => {
    // Seen version 2 through the proxy; then the server goes back to version 1.
    expect(await viaProxy(['get', x.id])).toMatchObject({ code: 0, stdout: 'x-password-v2\n' });
    proxy.on({ method: 'GET', path: '/api/vault' }, answerWith(200, oldPull));
    const r = await viaProxy(['get', x.id]);
    expect(r.code).toBe(2);
    expect(r.stderr).toMatch(/server went back in time: it sent vault version 1, but version 2 was seen before.*reset-version/);
    expect(r.stdout).toBe('');

    const reset = await runCli(['--server', proxy.url, '--account', vault.account, 'reset-version'], { password: null, homeEnv: home.env });
    expect(reset.code).toBe(0);
    expect(await viaProxy(['get', x.id])).toMatchObject({ code: 0, stdout: 'x-password-v1\n' });
  });
  it('refuses an older record of an item it has seen, also in a later vault version', async () => {
    expect(await viaProxy(['get', x.id])).toMatchObject({ code: 0, stdout: 'x-password-v2\n' });
    // A later version, as the server numbers them, that hands back x's first record: sealed
    // by the vault key, but replaced since.
    onPull((pull) => {
      pull.vault.records[pull.vault.records.findIndex((r) => r.id === x.id)] = oldRecordOfX;
      pull.version += 1;
    });
    for (const args of [['get', x.id], ['list']]) {
      const r = await viaProxy(args);
      expect({ args, code: r.code, stdout: r.stdout }).toEqual({ args, code: 2, stdout: '' });
      expect(r.stderr).toMatch(new RegExp(`older record of item "x" \\(id ${x.id}\\) than this device has already seen.*reset-version`));
    }
    // The copy kept for offline use is still the one accepted last.
    expect(await viaProxy(['--offline', 'get', x.id])).toMatchObject({ code: 0, stdout: 'x-password-v2\n' });
    proxy.clear();
    expect(await viaProxy(['get', x.id])).toMatchObject({ code: 0, stdout: 'x-password-v2\n' });
  });
});
