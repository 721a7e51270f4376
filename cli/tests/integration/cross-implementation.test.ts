// The engine writes, the command line reads: every field of every item type, the list with its
// filters, and one-time codes equal to the engine's own.
import { currentTotp, fieldsOf, ITEM_TYPES, itemSubtitle, type VaultItem } from '../../../web/items/index';
import {
  cliPresent, item, makeHome, makeVault, pushItems, runCli, sealedTombstone, serverBinaryPresent, startServer, tick,
  type Vault,
} from './fixtures';

const ready = cliPresent() && serverBinaryPresent();
if (!ready) console.warn('cli suite skipped: build ferrolith-cli and the sync server first');

// One value per field of every type, with text that trips careless readers: quotes,
// backslashes, line breaks, non-ASCII, a leading blank.
function fullItem(type: string, name: string): VaultItem {
  const fields: Record<string, unknown> = {};
  for (const f of fieldsOf(type)) {
    fields[f.key] = f.multiline
      ? `-----BEGIN ${f.key}-----\n  "q" \\ é 🔑\n-----END-----\n`
      : ` ${f.key}-${type}-"ü"\\${Math.random().toString(36).slice(2)}`;
  }
  if (type === 'login') fields.totp = 'JBSWY3DPEHPK3PXP';
  return item(type, name, { ...fields, notes: `notes of ${name}`, tags: ['ops', 'prod'] });
}

describe.runIf(ready)('a vault written by the engine, read by ferrolith-cli', () => {
  let server: Awaited<ReturnType<typeof startServer>>;
  let vault: Vault;
  const home = makeHome();
  const items = ITEM_TYPES.map((def) => fullItem(def.type, `${def.label} sample`));
  const twins = [item('login', 'twin', { password: 'one' }), item('login', 'twin', { password: 'two' })];
  const dashed = { ...item('login', 'dashed', { password: 'dash-pw' }), id: '-LNJFwWjEWvDebA3pW_XBQ' };
  const slashName = item('apiKey', 'deploy/prod key: 100%', { key: 'sk-slash' });
  const deleted = item('login', 'gone', { password: 'old' });
  const oldStyleDeleted = item('card', 'old card', { number: '4111' });

  const cli = (args: string[], password: string | null = vault.password) =>
    runCli(['--server', server.url, '--account', vault.account, ...args], { password, homeEnv: home.env });

  beforeAll(async () => {
    server = await startServer();
    vault = await makeVault(server.url, 'dev@example.com', 'correct horse ☃ battery', [...items, ...twins, dashed, slashName]);
    // Version 3: one item deleted with a tombstone of each form.
    const withDeleted = [...vault.unlocked.items, deleted, oldStyleDeleted];
    await pushItems(vault, withDeleted);
    vault.unlocked.deletedRecords = [
      await sealedTombstone(vault.unlocked, deleted, tick()),
      await sealedTombstone(vault.unlocked, oldStyleDeleted, tick(), 'old'),
    ];
    await pushItems(vault, [...items, ...twins, dashed, slashName]);
  });
  afterAll(async () => {
    await server?.dispose();
    home.dispose();
  });

  // `get` ends its output with exactly one newline: a value such as a key may end with its own.
  const oneNewline = (value: string) => (value.endsWith('\n') ? value : `${value}\n`);

  it('gets every field of every item type, exactly as the engine stored it', async () => {
    for (const it of items) {
      for (const f of fieldsOf(it.type)) {
        const r = await cli(['get', it.id, f.key]);
        expect({ type: it.type, field: f.key, code: r.code, out: r.stdout, err: r.stderr }).toEqual({
          type: it.type, field: f.key, code: 0, out: oneNewline(it[f.key] as string), err: '',
        });
      }
    }
  });

  it('gets the first secret field by default, by id or by exact name', async () => {
    for (const it of items) {
      const secret = fieldsOf(it.type).find((f) => f.secret);
      const byName = await cli(['get', it.name as string]);
      if (secret) {
        expect(byName).toMatchObject({ code: 0, stdout: oneNewline(it[secret.key] as string) });
      } else {
        expect(byName.code).toBe(1);
        expect(byName.stderr).toMatch(/has no secret field/);
      }
    }
    expect(await cli(['get', slashName.name as string, '--no-newline'])).toMatchObject({ code: 0, stdout: 'sk-slash' });
    expect(await cli(['get', dashed.id])).toMatchObject({ code: 0, stdout: 'dash-pw\n' });
  });

  it('prints the whole item as JSON with its members in stored order', async () => {
    const it = items[0];
    const r = await cli(['get', it.id, '--json']);
    expect(r.code).toBe(0);
    expect(Object.keys(JSON.parse(r.stdout))).toEqual(Object.keys(it));
    expect(JSON.parse(r.stdout)).toEqual(it);
  });

  it('refuses names that match no item or several, and fields the item lacks', async () => {
    const cases: [string[], RegExp][] = [
      [['get', 'no such item'], /No item has the id or name 'no such item'/],
      [['get', 'twin'], new RegExp(`2 items are named 'twin'.*${twins[0].id}.*${twins[1].id}`)],
      [['get', items[0].id, 'nosuchfield'], /has no value in 'nosuchfield'/],
      [['get', deleted.id], /No item has the id or name/],
      [['totp', items[1].id], /no authenticator secret/],
    ];
    for (const [args, message] of cases) {
      const r = await cli(args);
      expect({ args, code: r.code }).toEqual({ args, code: 1 });
      expect(r.stderr).toMatch(message);
      expect(r.stderr.trim().split('\n')).toHaveLength(1);
      expect(r.stdout).toBe('');
    }
  });

  it('lists names, types, subtitles and ids, without the deleted items and without secrets', async () => {
    const r = await cli(['list', '--json']);
    expect(r.code).toBe(0);
    const listed = JSON.parse(r.stdout) as { id: string; name: string; type: string; subtitle: string }[];
    const held = [...items, ...twins, dashed, slashName];
    expect(listed.map((l) => l.id).sort()).toEqual(held.map((i) => i.id).sort());
    for (const it of held) {
      expect(listed.find((l) => l.id === it.id)).toEqual({ id: it.id, name: it.name, type: it.type, subtitle: itemSubtitle(it) });
    }
    // Newest first, as the window lists them.
    expect(listed[0].id).toBe(slashName.id);
    const table = await cli(['list']);
    expect(table.code).toBe(0);
    for (const it of held) expect(table.stdout).toContain(it.id);
    for (const it of items) {
      for (const f of fieldsOf(it.type).filter((d) => d.secret)) expect(table.stdout).not.toContain(it[f.key] as string);
    }
  });

  it('filters the list by type and by a search over name, subtitle, notes and tags', async () => {
    const cases: [string[], string[]][] = [
      [['--type', 'apiKey'], [slashName.id, items[1].id]],
      [['--type', 'WIFI'], [items[8].id]],
      [['--search', 'TWIN'], [twins[1].id, twins[0].id]],
      [['--search', 'notes of card'], [items[7].id]],
      [['--type', 'card', '--search', 'prod'], [items[7].id]],
      [['--search', 'nothing matches this'], []],
    ];
    for (const [filter, ids] of cases) {
      const r = await cli(['list', '--json', ...filter]);
      expect({ filter, ids: (JSON.parse(r.stdout) as { id: string }[]).map((l) => l.id) }).toEqual({ filter, ids });
    }
    const bad = await cli(['list', '--type', 'note']);
    expect(bad.code).toBe(1);
    expect(bad.stderr).toMatch(/Unknown item type 'note'.*login \(Login\), apiKey \(API Key\)/);
  });

  it('takes the server and account from the environment or the config file when no flag gives them', async () => {
    const { mkdirSync, writeFileSync } = await import('node:fs');
    const it0 = items[0];
    const viaEnv = await runCli(['get', it0.id, 'username'], {
      password: vault.password, homeEnv: home.env, env: { FERROLITH_SERVER: `${server.url}/`, FERROLITH_ACCOUNT: vault.account },
    });
    expect(viaEnv).toMatchObject({ code: 0, stdout: `${it0.username as string}\n` });
    mkdirSync(`${home.env.XDG_CONFIG_HOME}/ferrolith`, { recursive: true });
    writeFileSync(`${home.env.XDG_CONFIG_HOME}/ferrolith/cli.conf`, `# mine\nserver = ${server.url}\naccount = ${vault.account}\n`);
    const viaFile = await runCli(['get', it0.id, 'username'], { password: vault.password, homeEnv: home.env });
    expect(viaFile).toMatchObject({ code: 0, stdout: `${it0.username as string}\n` });
  });

  it('refuses a wrong master password with the server\'s message and exit code 2', async () => {
    const r = await cli(['list'], 'wrong password');
    expect(r.code).toBe(2);
    expect(r.stderr).toMatch(/Invalid account or master password/);
  });

  it('opens with the password typed in another Unicode form of the same NFKC text', async () => {
    const v = await makeVault(server.url, 'nfkc@example.com', 'caf\u00e9 \uff21\uff22', [item('login', 'n', { password: 'pw' })]);
    const r = await runCli(['--server', server.url, '--account', v.account, 'get', 'n'], {
      password: 'cafe\u0301 AB',
      homeEnv: home.env,
    });
    expect(r).toMatchObject({ code: 0, stdout: 'pw\n' });
  });
});

describe.runIf(ready)('one-time codes: the same as the engine\'s currentTotp', () => {
  const seeds: [string, string][] = [
    ['plain seed', 'JBSWY3DPEHPK3PXP'],
    ['lower case in groups with padding', 'jbsw y3dp\nehpk 3pxp===='],
    ['key URI, SHA256, 8 digits', 'otpauth://totp/Acme:dev?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&algorithm=sha256&digits=8'],
    ['key URI, SHA512, period 60', 'OTPAUTH://totp/x?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA&algorithm=SHA512&period=60'],
    ['algorithm written with a hyphen falls back to SHA1', 'otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&algorithm=SHA-256'],
    ['digits as hexadecimal text', 'otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=0x8'],
    ['percent-escaped and plus-separated secret', 'otpauth://totp/x?secret=JBSW%59+3DPE&period=+30+'],
  ];
  // Neither a TOTP link nor a base32 seed, or a length no code has.
  const noCode: [string, string][] = [
    ['eleven digits', 'otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&digits=11'],
    ['a HOTP link', 'otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP&counter=1'],
    ['a seed of no base32 letters', '!!!!'],
    ['leading blank: not a key URI, and not base32', ' otpauth://totp/x?secret=JBSWY3DPEHPK3PXP'],
    ['secret in upper-case name: no secret', 'otpauth://totp/x?SECRET=JBSWY3DPEHPK3PXP'],
    ['unparsable URL', 'otpauth://a:b:c/x?secret=JBSWY3DPEHPK3PXP'],
    ['sharp s, not a base32 letter', 'otpauth://totp/x?secret=\u00dfJBSWY3DP'],
  ];
  let server: Awaited<ReturnType<typeof startServer>>;
  let vault: Vault;
  const home = makeHome();
  const logins = seeds.map(([name, totp]) => item('login', name, { totp }));
  const unusable = noCode.map(([name, totp]) => item('login', name, { totp }));

  beforeAll(async () => {
    server = await startServer();
    vault = await makeVault(server.url, 'totp@example.com', 'otp password', [...logins, ...unusable]);
  });
  afterAll(async () => {
    await server?.dispose();
    home.dispose();
  });

  it.each(seeds.map(([name], i) => [name, i] as const))('%s', async (_name, i) => {
    const before = Date.now();
    const r = await runCli(['--server', server.url, '--account', vault.account, 'totp', logins[i].id], {
      password: vault.password,
      homeEnv: home.env,
    });
    const after = Date.now();
    expect(r.code).toBe(0);
    // The code of any time step between the start and the end of the run.
    const possible = new Set<string>();
    for (let t = before; t <= after + 999; t += 1000) possible.add(currentTotp(seeds[i][1], Math.min(t, after))!.code);
    expect(possible).toContain(r.stdout.trim());
  });

  it.each(noCode.map(([name], i) => [name, i] as const))('no code, exit code 2, where the engine gives none: %s', async (_name, i) => {
    expect(currentTotp(noCode[i][1])).toBeNull();
    const r = await runCli(['--server', server.url, '--account', vault.account, 'totp', unusable[i].id], {
      password: vault.password,
      homeEnv: home.env,
    });
    expect({ code: r.code, stdout: r.stdout }).toEqual({ code: 2, stdout: '' });
    expect(r.stderr).toMatch(/^ferrolith-cli: Invalid TOTP secret/);
  });
});
