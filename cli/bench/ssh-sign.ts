// Signatures per second through ferrolith-cli's SSH agent beside OpenSSH's own ssh-agent
// holding the same key, one request at a time over each agent's socket, as ssh and git use
// them. The agents take turns, one timed burst each per round, so a busy moment weighs on both.
// Then a key listing's latency on a fresh connection while 80 others are held open (one in
// four stalled mid-message), beside the same with none held, for each agent.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { copyFileSync, chmodSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { connect, type Socket } from 'node:net';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createVault, encryptVault } from '../../web/engine/index';
import { makeBlankItem } from '../../web/items/index';
import { registerAccount } from '../../web/sync/index';
import { startServer } from '../../web/sync/testing';

const CLI = process.env.FERROLITH_CLI_BIN!;
const ROUNDS = Number(process.env.SSH_BENCH_ROUNDS ?? '5');
const BURST_MS = 400;
const fixtures = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../web/items/testing/ssh-keys');
const KEYS = ['ed25519', 'ecdsa-p256', 'rsa-2048'];

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const str = (b: Buffer) => Buffer.concat([Buffer.from([b.length >>> 24, (b.length >>> 16) & 255, (b.length >>> 8) & 255, b.length & 255]), b]);

function signRequest(pubFile: string): Buffer {
  const blob = Buffer.from(readFileSync(pubFile, 'utf8').split(' ')[1]!, 'base64');
  const body = Buffer.concat([Buffer.from([13]), str(blob), str(Buffer.alloc(64, 7)), Buffer.from([0, 0, 0, 4])]);
  return str(body);
}

/** Signatures answered in one burst of BURST_MS, one request in flight at a time. */
function burst(socketPath: string, request: Buffer): Promise<number> {
  return new Promise((done, fail) => {
    const s: Socket = connect(socketPath);
    let count = 0;
    let got = Buffer.alloc(0);
    const end = performance.now() + BURST_MS;
    let start = 0;
    s.on('connect', () => {
      start = performance.now();
      s.write(request);
    });
    s.on('data', (c) => {
      got = Buffer.concat([got, c]);
      if (got.length < 4 || got.length < 4 + got.readUInt32BE(0)) return;
      if (got[4] !== 14) return fail(new Error(`no signature (answer ${got[4]})`));
      got = Buffer.alloc(0);
      count += 1;
      if (performance.now() < end) s.write(request);
      else {
        s.end();
        done((count * 1000) / (performance.now() - start));
      }
    });
    s.on('error', fail);
  });
}

/** Milliseconds from connecting to the answer of one key listing (what ssh-add -l asks). */
function listOnce(socketPath: string): Promise<number> {
  return new Promise((done, fail) => {
    const started = performance.now();
    const s: Socket = connect(socketPath);
    let got = Buffer.alloc(0);
    s.on('connect', () => s.write(Buffer.from([0, 0, 0, 1, 11])));
    s.on('data', (c) => {
      got = Buffer.concat([got, c]);
      if (got.length < 4 || got.length < 4 + got.readUInt32BE(0)) return;
      s.destroy();
      done(performance.now() - started);
    });
    s.on('error', fail);
  });
}

/** `count` connections held open, one in four stalled in the middle of a message. */
async function hold(socketPath: string, count: number): Promise<Socket[]> {
  const held: Socket[] = [];
  for (let i = 0; i < count; i++) {
    const c = connect(socketPath);
    c.on('error', () => undefined);
    await new Promise((r) => c.on('connect', r));
    if (i % 4 === 0) c.write(Buffer.from([0, 0, 0, 9, 11]));
    held.push(c);
  }
  return held;
}

function waitForLine(child: ChildProcess, pattern: RegExp): Promise<string> {
  return new Promise((resolveLine, reject) => {
    let out = '';
    const look = (c: Buffer) => {
      out += c.toString('utf8');
      const m = pattern.exec(out);
      if (m) resolveLine(m[1]!);
    };
    child.stdout?.on('data', look);
    child.stderr?.on('data', look);
    child.on('close', (code) => reject(new Error(`exited (${code}): ${out}`)));
  });
}

it('prints the figures', async () => {
  const server = await startServer();
  const dir = mkdtempSync(join(tmpdir(), 'ferrolith-ssh-bench-'));
  const children: ChildProcess[] = [];
  try {
    const account = 'ssh-bench@example.com';
    const created = await createVault(account, 'bench pw');
    const items = KEYS.map((k, i) => ({
      ...makeBlankItem('cryptoKey', `ssh-bench-key-${i}-xxxxxxx`.slice(0, 22), 1700000000000 + i),
      name: k, keyType: 'ssh', privateKey: readFileSync(join(fixtures, k), 'utf8'),
    }));
    const encrypted = await encryptVault({ ...created.unlocked, items });
    await registerAccount(server.url, account, created.authProof, encrypted);

    const home = { HOME: dir, XDG_CONFIG_HOME: join(dir, 'c'), XDG_STATE_HOME: join(dir, 's'), PATH: process.env.PATH ?? '/usr/bin:/bin' };
    const ours = spawn(CLI, ['--password-fd', '3', '--server', server.url, '--account', account, 'ssh-agent', '--socket', join(dir, 'ours.sock')], {
      env: home, stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    });
    children.push(ours);
    (ours.stdio[3] as NodeJS.WritableStream).end('bench pw\n');
    const oursSock = await waitForLine(ours, /SSH_AUTH_SOCK=([^;]+);/);

    const openssh = spawn('ssh-agent', ['-D', '-a', join(dir, 'openssh.sock')], { env: home, stdio: ['ignore', 'pipe', 'pipe'] });
    children.push(openssh);
    const opensshSock = await waitForLine(openssh, /SSH_AUTH_SOCK=([^;]+);/);
    for (const k of KEYS) {
      copyFileSync(join(fixtures, k), join(dir, k));
      chmodSync(join(dir, k), 0o600);
      const added = spawnSync('ssh-add', ['-q', join(dir, k)], { env: { ...home, SSH_AUTH_SOCK: opensshSock } });
      if (added.status !== 0) throw new Error(`ssh-add: ${added.stderr}`);
    }

    const lines = [`ssh-agent signatures per second, one request at a time (median of ${ROUNDS} bursts of ${BURST_MS} ms each, taking turns):`];
    for (const k of KEYS) {
      const request = signRequest(join(fixtures, `${k}.pub`));
      const a: number[] = [];
      const b: number[] = [];
      for (let r = 0; r < ROUNDS; r += 1) {
        a.push(await burst(oursSock, request));
        b.push(await burst(opensshSock, request));
      }
      const [ma, mb] = [median(a), median(b)];
      lines.push(`  ${k.padEnd(11)} ferrolith-cli ${ma.toFixed(0).padStart(6)}/s   OpenSSH ssh-agent ${mb.toFixed(0).padStart(6)}/s   ratio ${(ma / mb).toFixed(2)}`);
    }
    // Key listings while others hold connections: 80 beside none, each agent in turn.
    const LISTS = 20;
    lines.push(`key listing (ssh-add -l) on a fresh connection, median of ${LISTS}, with 80 connections held (20 mid-message) beside none:`);
    for (const [label, sock] of [['ferrolith-cli', oursSock], ['OpenSSH ssh-agent', opensshSock]] as const) {
      const quiet: number[] = [];
      for (let i = 0; i < LISTS; i++) quiet.push(await listOnce(sock));
      const held = await hold(sock, 80);
      const busy: number[] = [];
      try {
        for (let i = 0; i < LISTS; i++) busy.push(await listOnce(sock));
      } finally {
        for (const c of held) c.destroy();
      }
      const [mq, mb] = [median(quiet), median(busy)];
      lines.push(`  ${label.padEnd(18)} ${mb.toFixed(2).padStart(7)} ms held   ${mq.toFixed(2).padStart(7)} ms none   ratio ${(mb / mq).toFixed(2)}`);
    }
    lines.push(`  load average at the end: ${loadavg().map((x) => x.toFixed(2)).join(' ')}`);
    const report = lines.join('\n');
    console.log(report);
    if (process.env.CLI_BENCH_OUT) writeFileSync(process.env.CLI_BENCH_OUT, `${report}\n`);
  } finally {
    for (const c of children) c.kill('SIGTERM');
    await server.dispose();
    rmSync(dir, { recursive: true, force: true });
  }
});
