// What the window keeps beyond an item's type fields, read by ferrolith-cli: items in the trash
// are left out of list and get, earlier versions are read past, and custom fields are named by
// their names, masked under run like any secret.
import { savedVersion } from '../../../web/items/index';
import { cliPresent, item, makeHome, makeVault, runCli, serverBinaryPresent, startServer, tick, type Vault } from './fixtures';

const ready = cliPresent() && serverBinaryPresent();

describe.runIf(ready)('the trash, earlier versions and custom fields in ferrolith-cli', () => {
  let server: Awaited<ReturnType<typeof startServer>>;
  let vault: Vault;
  const home = makeHome();
  const first = item('login', 'bank', { password: 'old-pw', customFields: [{ name: 'Recovery PIN', value: '8812-pin', hidden: true }] });
  const bank = savedVersion(first, { ...first, password: 'new-pw' }, tick());
  const trashed = { ...item('login', 'forum', { password: 'forum-pw' }), trashedAt: tick() };

  const cli = (args: string[], env: Record<string, string> = {}) =>
    runCli(['--server', server.url, '--account', vault.account, ...args], { password: vault.password, env, homeEnv: home.env });

  beforeAll(async () => {
    server = await startServer();
    vault = await makeVault(server.url, 'trash@example.com', 'trash pw', [bank, trashed]);
  });
  afterAll(async () => {
    await server?.dispose();
    home.dispose();
  });

  it('leaves the trashed item out of list and get; the current version of the other is read', async () => {
    const listed = JSON.parse((await cli(['list', '--json'])).stdout) as { name: string }[];
    expect(listed.map((l) => l.name)).toEqual(['bank']);
    for (const ref of ['forum', trashed.id]) {
      const r = await cli(['get', ref]);
      expect(r.code).toBe(1);
      expect(r.stderr).toMatch(/No item has the id or name/);
    }
    expect(await cli(['get', 'bank'])).toMatchObject({ code: 0, stdout: 'new-pw\n' });
  });

  it('gets a custom field by its name and masks it in what run prints', async () => {
    expect(await cli(['get', 'bank', 'Recovery PIN'])).toMatchObject({ code: 0, stdout: '8812-pin\n' });
    const r = await cli(['run', '--', process.execPath, '-e', 'console.log("pin=" + process.env.PIN)'], {
      PIN: 'ferrolith://bank/Recovery%20PIN',
    });
    expect(r).toMatchObject({ code: 0, stdout: 'pin=<concealed>\n' });
  });
});
