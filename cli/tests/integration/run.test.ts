// `run`: secrets reach the child through its environment and nowhere else, what the child
// prints is masked (also when a secret is split across writes), exit codes pass through, and
// nothing secret is left on disk.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  CLI, cliPresent, item, makeHome, makeVault, runCli, serverBinaryPresent, startServer, type Vault,
} from './fixtures';

const ready = cliPresent() && serverBinaryPresent();

// A child written in JavaScript, so that its writes and their timing are exact.
const node = (script: string) => ['--', process.execPath, '-e', script];

function filesUnder(dir: string): string[] {
  const out: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) out.push(...filesUnder(path));
    else out.push(path);
  }
  return out;
}

describe.runIf(ready)('ferrolith-cli run', () => {
  let server: Awaited<ReturnType<typeof startServer>>;
  let vault: Vault;
  const home = makeHome();
  const db = item('database', 'orders db', { password: 'pg-Secret-42', connectionString: 'postgres://app:pg-Secret-42@db/orders' });
  const api = item('apiKey', 'payments/live', { key: 'sk_live_abcdef123456', secret: 'whsec_987' });
  const left = item('apiKey', 'overlap left', { key: 'Kq7-abcdef' });
  const right = item('apiKey', 'overlap right', { key: 'abcdef-Zx9' });
  // Its tail begins it again, so a match can reach into bytes still undecided.
  const echo = item('apiKey', 'self overlap', { key: 'xK3-p9-xK' });
  const refs = {
    DB_PASSWORD: `ferrolith://${db.id}/password`,
    API_KEY: `ferrolith://${encodeURIComponent(api.name as string)}`,
    API_SECRET: `ferrolith://${encodeURIComponent(api.name as string)}/secret`,
  };

  const run = (args: string[], env: Record<string, string> = refs, password: string | null = vault.password) =>
    runCli(['--server', server.url, '--account', vault.account, 'run', ...args], { password, env, homeEnv: home.env });

  beforeAll(async () => {
    server = await startServer();
    vault = await makeVault(server.url, 'runner@example.com', 'run pw', [db, api, left, right, echo]);
  });
  afterAll(async () => {
    await server?.dispose();
    home.dispose();
  });

  it('gives the child the resolved secrets and leaves other variables as they are', async () => {
    const r = await run(['--no-mask', ...node('console.log([process.env.DB_PASSWORD, process.env.API_KEY, process.env.API_SECRET, process.env.PLAIN].join(" "))')], {
      ...refs,
      PLAIN: 'not a reference',
    });
    expect(r).toMatchObject({ code: 0, stdout: 'pg-Secret-42 sk_live_abcdef123456 whsec_987 not a reference\n' });
  });

  const writes: [string, string][] = [
    ['whole on standard output', 'process.stdout.write("db=" + process.env.DB_PASSWORD + "\\n")'],
    ['whole on standard error', 'process.stderr.write("db=" + process.env.DB_PASSWORD + "\\n")'],
    ['split across two writes with a pause', 'const s = process.env.DB_PASSWORD; process.stdout.write("db=" + s.slice(0, 5)); setTimeout(() => process.stdout.write(s.slice(5) + "\\n"), 150)'],
    ['one byte per write', 'const s = "db=" + process.env.DB_PASSWORD + "\\n"; let i = 0; const next = () => { if (i < s.length) { process.stdout.write(s[i++]); setTimeout(next, 5); } }; next()'],
  ];
  it.each(writes)('masks a secret the child prints: %s', async (_name, script) => {
    const r = await run(node(script));
    expect(r.code).toBe(0);
    expect(r.stdout + r.stderr).toBe('db=<concealed>\n');
  });

  it('masks every secret, the longer one first where one contains another', async () => {
    const r = await run(node('console.log(process.env.API_KEY, process.env.API_SECRET, "postgres://app:pg-Secret-42@db/orders")'), {
      ...refs,
      CONN: `ferrolith://${db.id}/connectionString`,
    });
    expect(r.stdout).toBe('<concealed> <concealed> <concealed>\n');
  });

  it('hides every byte of secrets that overlap', async () => {
    const env = { ...refs, L: `ferrolith://${left.id}`, R: `ferrolith://${right.id}` };
    const r = await run(node('console.log(process.env.L + "-Zx9", "|", "Kq7-" + process.env.R, "|", process.env.R.slice(0, 6))'), env);
    expect(r.stdout).toBe('<concealed> | <concealed> | abcdef\n');
  });

  it('shows the same bytes however the child cuts its output', async () => {
    const env = { ...refs, E: `ferrolith://${echo.id}` };
    const cuts: string[][] = [['xK3-p9-xK3!'], ['xK3-p9-xK', '3', '!'], ['xK3-p9-x', 'K3', '!'], ['xK3-p9-xK', '3-p9-xK!']];
    for (const pieces of cuts) {
      const script = `const parts = ${JSON.stringify(pieces)};
        const next = () => { if (parts.length) process.stdout.write(parts.shift(), () => setTimeout(next, 60)); }; next();`;
      const r = await run(node(script), env);
      expect({ pieces, out: r.stdout }).toEqual({ pieces, out: pieces.join('').startsWith('xK3-p9-xK3-') ? '<concealed>!' : '<concealed>3!' });
    }
  });

  it('lets 10 MB through on each stream, masked and complete', async () => {
    // Written all on standard output first, then all on standard error: a reader that waits
    // on the silent pipe would stall the child after the first 64 KiB.
    const script = `const line = "y".repeat(99) + "\\n";
      const block = line.repeat(1000) + "k=" + process.env.DB_PASSWORD + "\\n";
      const out = block.repeat(100);
      process.stdout.write(out, () => process.stderr.write(out.replaceAll("y", "z")));`;
    const r = await run(node(script));
    const block = `${'y'.repeat(99)}\n`.repeat(1000) + 'k=<concealed>\n';
    expect(r.code).toBe(0);
    expect(r.stdout.length).toBe(block.length * 100);
    expect(r.stdout === block.repeat(100)).toBe(true);
    expect(r.stderr === block.replaceAll('y', 'z').repeat(100)).toBe(true);
  });

  it('prints secrets unmasked with --no-mask', async () => {
    const r = await run(['--no-mask', ...node('console.log(process.env.DB_PASSWORD)')]);
    expect(r.stdout).toBe('pg-Secret-42\n');
  });

  it('keeps the secrets out of its own environment and command line', async () => {
    const script = `const fs = require("fs");
      const own = fs.readFileSync("/proc/" + process.ppid + "/environ", "latin1") + fs.readFileSync("/proc/" + process.ppid + "/cmdline", "latin1");
      console.log(own.includes(process.env.DB_PASSWORD) || own.includes(process.env.API_KEY) ? "leak" : "clean", own.includes("${refs.DB_PASSWORD}"))`;
    const r = await run(['--no-mask', ...node(script)]);
    expect(r).toMatchObject({ code: 0, stdout: 'clean true\n' });
  });

  it('does not hand the password descriptor on to the child', async () => {
    const r = await run(['--', 'sh', '-c', 'if [ -e /proc/$$/fd/3 ]; then echo inherited; else echo closed; fi']);
    expect(r).toMatchObject({ code: 0, stdout: 'closed\n' });
  });

  it('resolves references from an environment file, which wins over the environment', async () => {
    const file = join(home.dir, 'app.env');
    writeFileSync(file, `# deploy\nexport DB_PASSWORD=ferrolith://${db.id}/password\nMODE="staging"\n\nAPI_KEY = 'plain value'\n`);
    const r = await run(['--env-file', file, '--no-mask', ...node('console.log(process.env.DB_PASSWORD, process.env.MODE, process.env.API_KEY)')], {
      API_KEY: refs.API_KEY,
    });
    expect(r).toMatchObject({ code: 0, stdout: 'pg-Secret-42 staging plain value\n' });
    writeFileSync(file, 'not a pair\n');
    const bad = await run(['--env-file', file, ...node('')]);
    expect(bad).toMatchObject({ code: 1, stdout: '' });
    expect(bad.stderr).toMatch(/Line 1 of the environment file is not NAME=VALUE/);
  });

  const exits: [string, string[], Record<string, string>, number][] = [
    ['the child succeeds', ['--', 'sh', '-c', 'exit 0'], refs, 0],
    ['the child fails with 7', ['--', 'sh', '-c', 'exit 7'], refs, 7],
    ['the child fails with 255', ['--', 'sh', '-c', 'exit 255'], refs, 255],
    ['SIGTERM ends the child', ['--', 'sh', '-c', 'kill -TERM $$'], refs, 128 + 15],
    ['SIGKILL ends the child', ['--', 'sh', '-c', 'kill -KILL $$'], refs, 128 + 9],
    ['the command does not exist', ['--', 'no-such-command-here'], refs, 1],
    ['no command after --', ['--'], refs, 1],
    ['a reference to no item', ['--', 'true'], { X: 'ferrolith://nothing%20here/password' }, 1],
    ['a reference to an empty field', ['--', 'true'], { X: `ferrolith://${db.id}/port` }, 1],
    ['a malformed reference', ['--', 'true'], { X: 'ferrolith:///password' }, 1],
  ];
  it.each(exits)('exit code when %s', async (_name, args, env, code) => {
    const r = await run(args, env);
    expect(r.code).toBe(code);
    if (code === 1) expect(r.stderr.trim().split('\n')).toHaveLength(1);
  });

  it('exits with 2 when the vault does not open, without starting the child', async () => {
    const r = await run(node('console.log("started")'), refs, 'wrong password');
    expect(r).toMatchObject({ code: 2, stdout: '' });
  });

  it('runs a command without references without asking for the password', async () => {
    const r = await run(['--', 'sh', '-c', 'echo "$GREETING"'], { GREETING: 'hello' }, null);
    expect(r).toMatchObject({ code: 0, stdout: 'hello\n' });
  });
});

describe.runIf(ready)('the master password and the disk', () => {
  let server: Awaited<ReturnType<typeof startServer>>;
  let vault: Vault;
  const secrets = ['disk-check-password-1', 'JBSWY3DPEHPK3PXP', 'disk-check-api-key-2'];
  const login = item('login', 'site', { password: secrets[0], totp: secrets[1] });
  const key = item('apiKey', 'key', { key: secrets[2] });

  beforeAll(async () => {
    server = await startServer();
    vault = await makeVault(server.url, 'disk@example.com', 'the master password itself', [login, key]);
  });
  afterAll(() => server?.dispose());

  it('asks for the password only on a terminal or a descriptor', async () => {
    const home = makeHome();
    const base = ['--server', server.url, '--account', vault.account, 'list'];
    const cases: [string, string[], RegExp][] = [
      ['no terminal and no descriptor', base, /No terminal to ask for the master password; use --password-fd N/],
      ['a descriptor that is not open', ['--password-fd', '9', ...base], /--password-fd 9 is not an open descriptor/],
      ['a password as an argument', ['--password', 'x', ...base], /never taken from the command line/],
    ];
    for (const [name, args, message] of cases) {
      const r = await runCli(args, { password: null, homeEnv: home.env });
      expect({ name, code: r.code }).toEqual({ name, code: 1 });
      expect(r.stderr).toMatch(message);
    }
    home.dispose();
  });

  it('reads the password typed on a terminal without echoing it', async () => {
    const home = makeHome();
    // script(1) gives the command a terminal of its own; we type once the prompt is shown.
    const command = `${CLI} --server ${server.url} --account ${vault.account} get site`;
    const child = spawn('script', ['-qefc', command, '/dev/null'], { env: { PATH: process.env.PATH ?? '', ...home.env } });
    let screen = '';
    let typed = false;
    child.stdout.on('data', (c: Buffer) => {
      screen += c.toString('utf8');
      if (!typed && screen.includes(`Master password for ${vault.account}: `)) {
        typed = true;
        child.stdin.write(`${vault.password}\r`);
      }
    });
    const code = await new Promise<number | null>((done) => child.on('close', done));
    expect(code).toBe(0);
    expect(screen).toContain(`${secrets[0]}\r\n`);
    expect(screen).not.toContain(vault.password);
    home.dispose();
  });

  it('leaves no secret in any file under HOME and the XDG folders after a full run', async () => {
    const home = makeHome();
    const cli = (args: string[], env: Record<string, string> = {}) =>
      runCli(['--server', server.url, '--account', vault.account, ...args], { password: vault.password, env, homeEnv: home.env });
    expect((await cli(['list'])).code).toBe(0);
    expect((await cli(['get', 'site'])).stdout).toBe(`${secrets[0]}\n`);
    expect((await cli(['get', 'key', '--json'])).code).toBe(0);
    expect((await cli(['totp', 'site'])).code).toBe(0);
    expect((await cli(['run', '--', 'sh', '-c', 'echo "$K"'], { K: 'ferrolith://key' })).stdout).toBe('<concealed>\n');

    const files = filesUnder(home.dir);
    // The only files written: the highest vault version seen (a number), the newest time of
    // each item id (as the server sees them), and the vault's ciphertext as the server holds
    // it (whose header names the account, as on the server).
    expect(files.sort()).toEqual([
      expect.stringMatching(/\/\.cache\/ferrolith\/[0-9a-f]{64}\.vault$/),
      expect.stringMatching(/\/\.local\/state\/ferrolith\/versions\/[0-9a-f]{64}$/),
      expect.stringMatching(/\/\.local\/state\/ferrolith\/versions\/[0-9a-f]{64}\.items$/),
    ]);
    expect(readFileSync(files[1], 'utf8')).toBe('1\n');
    const times = readFileSync(files[2], 'utf8').trim().split('\n').sort();
    expect(times).toEqual([login, key].map((i) => `${i.id} ${i.updatedAt}`).sort());
    for (const file of files) {
      const text = readFileSync(file, 'latin1');
      for (const s of [...secrets, vault.password]) expect(text).not.toContain(s);
    }
    for (const file of files.slice(1)) expect(readFileSync(file, 'latin1')).not.toContain(vault.account);
    home.dispose();
  });
});

describe.runIf(ready)('the password descriptor and the child of run', () => {
  const home = makeHome();
  afterAll(() => home.dispose());
  // Through bash, so that the descriptors are exactly as a user's shell would give them.
  const shell = (line: string) =>
    new Promise<{ code: number | null; stdout: string }>((done) => {
      const child = spawn('bash', ['-c', line], { env: { PATH: process.env.PATH ?? '', ...home.env }, stdio: ['ignore', 'pipe', 'pipe'] });
      let stdout = '';
      child.stdout.on('data', (c: Buffer) => (stdout += c.toString('utf8')));
      child.on('close', (code) => done({ code, stdout }));
    });
  const password = 'correct horse battery staple';

  it('reads the descriptor even when no variable refers to the vault, so the child cannot', async () => {
    const r = await shell(`${CLI} --password-fd 3 run -- sh -c 'cat <&3 2>/dev/null; echo done' 3< <(echo '${password}')`);
    expect(r).toEqual({ code: 0, stdout: 'done\n' });
  });

  it('gives the child an empty standard input when the password came on it', async () => {
    const file = join(home.dir, 'password.txt');
    writeFileSync(file, `${password}\nsecond line\n`);
    // A file can be read again from its start: the child must not get it at all.
    const script = `${process.execPath} -e 'const fs = require("fs"); let all = ""; try { all = fs.readFileSync("/dev/stdin", "latin1") + fs.readFileSync(0, "latin1"); } catch {} console.log(JSON.stringify(all))'`;
    const r = await shell(`${CLI} --password-fd 0 run -- sh -c '${script.replaceAll("'", "'\\''")}' < ${file}`);
    expect(r).toEqual({ code: 0, stdout: '""\n' });
  });
});
