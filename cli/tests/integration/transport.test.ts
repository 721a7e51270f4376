// Where the proof may travel: plain http only to a literal loopback address or localhost, never
// through a proxy for this machine, and never after a redirect.
import { createServer, type Server } from 'node:http';
import { type AddressInfo } from 'node:net';
import { answerWith, startLyingProxy, type LyingProxy } from '../../../web/sync/testing';
import { cliPresent, item, makeHome, makeVault, runCli, serverBinaryPresent, startServer, type Vault } from './fixtures';

const ready = cliPresent() && serverBinaryPresent();

describe.runIf(ready)('ferrolith-cli transport rules', () => {
  let server: Awaited<ReturnType<typeof startServer>>;
  let vault: Vault;
  let trap: Server;
  let trapUrl = '';
  const trapped: string[] = [];
  const home = makeHome();

  beforeAll(async () => {
    server = await startServer();
    vault = await makeVault(server.url, 'transport@example.com', 'transport pw', [item('login', 'site', { password: 'pw-1' })]);
    // Stands for a proxy named in the environment: it records whatever reaches it.
    trap = createServer((req, res) => {
      trapped.push(`${req.method} ${req.url}`);
      res.writeHead(502).end();
    });
    await new Promise<void>((done) => trap.listen(0, '127.0.0.1', done));
    trapUrl = `http://127.0.0.1:${(trap.address() as AddressInfo).port}`;
  });
  afterAll(async () => {
    trap?.close();
    await server?.dispose();
    home.dispose();
  });

  it('refuses plain http to anything that is not a loopback literal or localhost', async () => {
    for (const url of ['http://127.attacker.example:8787', 'http://127.0.0.1.attacker.example', 'http://[::2]:1', 'http://128.0.0.1']) {
      const r = await runCli(['--server', url, '--account', vault.account, 'list'], { password: vault.password, homeEnv: home.env });
      expect(r.code, url).toBe(1);
      expect(r.stderr).toMatch(/Use https:\/\//);
    }
  });

  it('goes straight to this machine when a proxy is set in the environment', async () => {
    const proxies = { http_proxy: trapUrl, HTTP_PROXY: trapUrl, https_proxy: trapUrl, ALL_PROXY: trapUrl, all_proxy: trapUrl };
    const r = await runCli(['--server', server.url, '--account', vault.account, 'get', 'site'], { password: vault.password, env: proxies, homeEnv: home.env });
    expect(r).toMatchObject({ code: 0, stdout: 'pw-1\n' });
    expect(trapped).toEqual([]);
  });

  it('does not follow a redirect', async () => {
    const proxy: LyingProxy = await startLyingProxy(server.url);
    try {
      proxy.on({ method: 'POST', path: '/api/login' }, answerWith(307, '', { location: `${trapUrl}/api/login` }));
      const r = await runCli(['--server', proxy.url, '--account', vault.account, 'list'], { password: vault.password, homeEnv: home.env });
      expect(r.code).toBe(2);
      expect(trapped).toEqual([]);
    } finally {
      await proxy.close();
    }
  });
});
