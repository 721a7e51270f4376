// The session: `unlock` asks once, later commands of the same user ask nothing for the same
// server and account, `lock` ends it, and nothing else ever receives its proof.
import { existsSync, readdirSync, statSync } from 'node:fs';
import { connect } from 'node:net';
import { join } from 'node:path';
import { startLyingProxy, type LyingProxy } from '../../../web/sync/testing';
import { cliPresent, item, makeHome, makeVault, runCli, serverBinaryPresent, startServer, type Vault } from './fixtures';

const ready = cliPresent() && serverBinaryPresent();
const NO_TERMINAL = /No terminal to ask for the master password/;

describe.runIf(ready)('ferrolith-cli unlock and lock', () => {
  let server: Awaited<ReturnType<typeof startServer>>;
  let proxy: LyingProxy;
  let vault: Vault;
  const home = makeHome();
  const site = item('login', 'GitHub', { username: 'me', password: 'gh-Secret-1', totp: 'JBSWY3DPEHPK3PXP' });

  // No password: without a session these stop at the prompt (the suite has no terminal).
  const cli = (args: string[], password: string | null = null, url = server.url, account = vault.account) =>
    runCli(['--server', url, '--account', account, ...args], { password, homeEnv: home.env });

  beforeAll(async () => {
    server = await startServer();
    proxy = await startLyingProxy(server.url);
    vault = await makeVault(server.url, 'session@example.com', 'session pw', [site]);
  });
  afterAll(async () => {
    await cli(['lock']);
    await proxy?.close();
    await server?.dispose();
    home.dispose();
  });

  it('asks once at unlock, then not for three commands, then again after lock', async () => {
    expect((await cli(['get', 'GitHub'])).stderr).toMatch(NO_TERMINAL);

    const unlocked = await cli(['unlock', '--idle-timeout', '5'], vault.password);
    expect(unlocked.code).toBe(0);
    const dir = join(home.dir, 'run', 'ferrolith');
    expect(statSync(dir).mode & 0o777).toBe(0o700);
    expect(readdirSync(dir)).toHaveLength(1);

    expect(await cli(['get', 'GitHub'])).toMatchObject({ code: 0, stdout: 'gh-Secret-1\n' });
    expect((await cli(['list'])).stdout).toMatch(/GitHub/);
    expect((await cli(['totp', 'GitHub'])).stdout).toMatch(/^\d{6}\n$/);
    // run asks nothing when no variable refers to the vault, session or not.
    expect((await cli(['run', '--', 'true'])).code).toBe(0);

    expect((await cli(['lock'])).code).toBe(0);
    expect(readdirSync(dir)).toHaveLength(0);
    const after = await cli(['get', 'GitHub']);
    expect(after.code).toBe(1);
    expect(after.stderr).toMatch(NO_TERMINAL);
  });

  it('never lends its proof to another server address or another account', async () => {
    expect((await cli(['unlock'], vault.password)).code).toBe(0);
    proxy.requests.splice(0);
    // The proxy forwards to the very same server, so the proof would work there: only the
    // address differs, and that alone keeps the session out of it.
    const elsewhere = await cli(['get', 'GitHub'], null, proxy.url);
    expect(elsewhere.stderr).toMatch(NO_TERMINAL);
    expect(proxy.requests.filter((r) => r.path.startsWith('/api/login'))).toHaveLength(0);

    const otherAccount = await cli(['get', 'GitHub'], null, server.url, 'someone-else@example.com');
    expect(otherAccount.stderr).toMatch(NO_TERMINAL);
    expect((await cli(['get', 'GitHub'])).stdout).toBe('gh-Secret-1\n');
    await cli(['lock']);
  });

  it('answers get while three other connections hold it, long before a held message\'s 5 s deadline', async () => {
    expect((await cli(['unlock'], vault.password)).code).toBe(0);
    const dir = join(home.dir, 'run', 'ferrolith');
    const socket = join(dir, readdirSync(dir).find((n) => n.startsWith('session-'))!);
    const held = [0, 1, 2].map((i) => {
      const c = connect(socket);
      c.on('error', () => undefined);
      // One of them begins a message and never finishes it.
      if (i === 0) c.on('connect', () => c.write(Buffer.from([0, 0, 0, 40, 0])));
      return c;
    });
    try {
      await new Promise((r) => setTimeout(r, 200));
      const started = Date.now();
      const r = await cli(['get', 'GitHub']);
      // Served one connection at a time, get would wait out the stalled message's 5 s; half of
      // that leaves a loaded two-core machine room to start the command.
      expect({ code: r.code, stdout: r.stdout, fast: Date.now() - started < 2500 }).toEqual({ code: 0, stdout: 'gh-Secret-1\n', fast: true });
    } finally {
      for (const c of held) c.destroy();
      await cli(['lock']);
    }
  });

  it('is not used when the password is given on a descriptor', async () => {
    expect((await cli(['unlock'], vault.password)).code).toBe(0);
    const wrong = await cli(['get', 'GitHub'], 'not the password');
    expect(wrong.code).toBe(2);
    const dir = join(home.dir, 'run', 'ferrolith');
    expect(existsSync(dir) && readdirSync(dir).length).toBe(1);
    await cli(['lock']);
  });
});
