// Offline reads: the ciphertext of the last pull is kept, read when the server cannot be
// reached (or with --offline), said so on stderr, and guarded by the rollback memory.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { cliPresent, item, makeHome, makeVault, pushItems, runCli, serverBinaryPresent, startServer, tick, type Vault } from './fixtures';

const ready = cliPresent() && serverBinaryPresent();
const OFFLINE_LINE = /^ferrolith-cli: offline: the vault as of \d{4}-\d\d-\d\d \d\d:\d\d UTC \([^)\n]*\)\.\n$/;

describe.runIf(ready)('ferrolith-cli offline', () => {
  let server: Awaited<ReturnType<typeof startServer>> | undefined;
  let vault: Vault;
  let url = '';
  const home = makeHome();
  const site = item('login', 'GitHub', { password: 'gh-Secret-1' });

  const cli = (args: string[], password: string | null = vault.password) =>
    runCli(['--server', url, '--account', vault.account, ...args], { password, homeEnv: home.env });

  beforeAll(async () => {
    server = await startServer();
    url = server.url;
    vault = await makeVault(url, 'offline@example.com', 'offline pw', [site]);
  });
  afterAll(async () => {
    await server?.dispose();
    home.dispose();
  });

  it('reads the last pull with the server stopped, and refuses a rolled-back copy', async () => {
    expect(await cli(['get', 'GitHub'])).toMatchObject({ code: 0, stdout: 'gh-Secret-1\n', stderr: '' });
    const dir = join(home.dir, '.cache', 'ferrolith');
    const [name] = readdirSync(dir);
    const file = join(dir, name);
    expect(readdirSync(dir)).toHaveLength(1);
    expect(statSync(file).mode & 0o777).toBe(0o600);
    const versionOne = readFileSync(file);
    expect(versionOne.includes('gh-Secret-1')).toBe(false);

    const forced = await cli(['--offline', 'get', 'GitHub']);
    expect(forced).toMatchObject({ code: 0, stdout: 'gh-Secret-1\n' });
    expect(forced.stderr).toMatch(OFFLINE_LINE);

    await pushItems(vault, [{ ...site, password: 'gh-Secret-2', updatedAt: tick() }]);
    expect((await cli(['get', 'GitHub'])).stdout).toBe('gh-Secret-2\n');

    await server!.dispose();
    server = undefined;
    const away = await cli(['get', 'GitHub']);
    expect(away).toMatchObject({ code: 0, stdout: 'gh-Secret-2\n' });
    expect(away.stderr).toMatch(OFFLINE_LINE);
    expect((await cli(['get', 'GitHub'], 'wrong password')).code).toBe(2);

    writeFileSync(file, versionOne);
    const rolledBack = await cli(['get', 'GitHub']);
    expect(rolledBack.code).toBe(2);
    expect(rolledBack.stdout).toBe('');
    expect(rolledBack.stderr).toMatch(/went back in time/);
  });
});
