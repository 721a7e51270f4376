// ssh-agent: keys made by ssh-keygen, stored by the interface's engine and pushed to the real
// server, served to the real OpenSSH tools (ssh-add, ssh-keygen -Y, ssh against a throw-away
// sshd) with no key file on disk; and every request it must refuse.
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { cliPresent, item, makeHome, makeVault, pushItems, runCli, serverBinaryPresent, startServer, type Vault } from './fixtures';
import {
  fingerprints, fixture, fixtureDir, sshKeyItem, sshOptions, startAgent, startSshd, tool, type RunningAgent, type RunningSshd,
} from './ssh-tools';

const ready = cliPresent() && serverBinaryPresent();
const isRoot = process.getuid?.() === 0;

const served = ['ed25519', 'ed25519-pkcs8', 'ecdsa-p256', 'ecdsa-p256-sec1', 'ecdsa-p384', 'ecdsa-p384-pkcs8', 'ecdsa-p521', 'rsa-2048', 'rsa-2048-pkcs1'];

/** One raw request on its own connection: what came back before the agent closed or answered. */
function rawExchange(socket: string, bytes: Buffer, opts: { uid?: number } = {}): Promise<Buffer> {
  if (opts.uid !== undefined) {
    // A child of another user id: node in its own process, printing the answer in hex.
    const script = `
      const s = require('net').connect(process.argv[1]);
      let got = Buffer.alloc(0);
      let connected = false;
      s.on('connect', () => { connected = true; });
      s.on('data', (c) => { got = Buffer.concat([got, c]); });
      // Once connected, a write into a connection the agent closed is the refusal itself.
      s.on('error', (e) => { if (!connected) { console.error(e.message); process.exitCode = 3; } });
      s.on('close', () => connected || (process.exitCode = 4, console.error('never connected')));
      s.on('close', () => process.stdout.write(got.toString('hex')));
      s.write(Buffer.from(process.argv[2], 'hex'));`;
    return tool(process.execPath, ['-e', script, socket, bytes.toString('hex')], {}, { uid: opts.uid }).then((r) => {
      if (r.code !== 0) throw new Error(r.stderr);
      return Buffer.from(r.stdout, 'hex');
    });
  }
  return new Promise((resolve, reject) => {
    const s = connect(socket);
    let got = Buffer.alloc(0);
    s.on('data', (c) => {
      got = Buffer.concat([got, c]);
      // One whole answer is enough; the agent keeps the connection open for the next.
      if (got.length >= 4 && got.length >= 4 + got.readUInt32BE(0)) s.end();
    });
    s.on('error', reject);
    s.on('close', () => resolve(got));
    s.write(bytes);
  });
}

const frame = (body: Buffer) => {
  const b = Buffer.alloc(4 + body.length);
  b.writeUInt32BE(body.length, 0);
  body.copy(b, 4);
  return b;
};
const str = (s: string | Buffer) => {
  const b = Buffer.from(s);
  const len = Buffer.alloc(4);
  len.writeUInt32BE(b.length, 0);
  return Buffer.concat([len, b]);
};
const FAILURE = Buffer.from([0, 0, 0, 1, 5]);

describe.runIf(ready)('ferrolith-cli ssh-agent with the OpenSSH tools', () => {
  let server: Awaited<ReturnType<typeof startServer>>;
  let vault: Vault;
  let agent: RunningAgent;
  let work: string;
  const home = makeHome();
  const items = [
    ...served.map((f) => sshKeyItem(`key ${f}`, f)),
    sshKeyItem('laptop (passphrase)', 'ed25519-protected'),
    sshKeyItem('old rsa', 'rsa-1024'),
    item('cryptoKey', 'release signing', { keyType: 'pgp', privateKey: fixture('ed25519') }),
  ];
  const env = () => ({ ...home.env, SSH_AUTH_SOCK: agent.socket });

  beforeAll(async () => {
    server = await startServer();
    vault = await makeVault(server.url, 'keys@example.com', 'ssh agent pw', items);
    work = mkdtempSync(join(tmpdir(), 'ferrolith-ssh-'));
    chmodSync(work, 0o755);
    agent = await startAgent(['--server', server.url, '--account', vault.account, '--socket', join(work, 'agent.sock')], vault.password, home.env);
  });
  afterAll(async () => {
    if (agent) expect(await agent.stop()).toBe(0);
    await server?.dispose();
    home.dispose();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it('ssh-add -l lists every servable key by fingerprint, named after its item', async () => {
    const r = await tool('ssh-add', ['-l'], env());
    expect(r.code).toBe(0);
    const lines = r.stdout.trim().split('\n');
    expect(lines).toHaveLength(served.length);
    for (const f of served) expect(lines).toContainEqual(expect.stringContaining(`${fingerprints[f]} key ${f} (`));
  });

  it('names the keys it skips on standard error: the passphrase-protected one and the short RSA key', async () => {
    // Its lines about skipped keys come before the line saying it serves.
    await agent.waitForStderr('until interrupted.\n');
    expect(agent.stderr()).toContain('skipped "laptop (passphrase)": its private key is protected by a passphrase');
    expect(agent.stderr()).toContain('skipped "old rsa": it is an RSA key of fewer than 2048 bits');
    expect(agent.stderr()).not.toContain('release signing');
  });

  it.each(served)('ssh-keygen -Y sign with only the public key of %s signs through the agent, and -Y verify accepts', async (f) => {
    const dir = mkdtempSync(join(work, 'sign-'));
    writeFileSync(join(dir, 'key.pub'), fixture(`${f}.pub`));
    writeFileSync(join(dir, 'message'), `release ${f}\n`);
    const signed = await tool('ssh-keygen', ['-Y', 'sign', '-f', join(dir, 'key.pub'), '-n', 'file', join(dir, 'message')], env());
    expect(signed.stderr).not.toContain('rror');
    expect(signed.code).toBe(0);
    const pub = fixture(`${f}.pub`).trim().split(' ').slice(0, 2).join(' ');
    writeFileSync(join(dir, 'allowed'), `signer@example.com ${pub}\n`);
    const verified = await tool(
      'ssh-keygen', ['-Y', 'verify', '-f', join(dir, 'allowed'), '-I', 'signer@example.com', '-n', 'file', '-s', join(dir, 'message.sig')],
      {}, { input: `release ${f}\n` },
    );
    expect(verified.stdout).toContain('Good "file" signature for signer@example.com');
    expect(verified.code).toBe(0);
  });

  describe('a login to a throw-away sshd', () => {
    let sshd: RunningSshd;
    beforeAll(async () => {
      sshd = await startSshd(['ed25519', 'ecdsa-p384', 'rsa-2048'].map((f) => fixture(`${f}.pub`)).join(''));
    });
    afterAll(async () => sshd?.dispose());

    it('runs a command with the vault\'s key and no key file on disk', async () => {
      const r = await tool('ssh', [...sshOptions(sshd, agent.socket), 'root@127.0.0.1', 'echo logged in $((6 * 7))'], home.env);
      expect(r.stdout).toBe('logged in 42\n');
      expect(r.code).toBe(0);
      expect(sshd.log()).toMatch(/Accepted publickey for root from 127\.0\.0\.1/);
    });

    it('ssh -A: the remote side sees the keys, but the forwarded connection gets no signature', async () => {
      writeFileSync(join(work, 'forwarded.pub'), fixture('ed25519.pub'));
      const remote = `ssh-add -l | wc -l; echo data > ${work}/fwd-message; ssh-keygen -Y sign -f ${work}/forwarded.pub -n file ${work}/fwd-message; echo sign=$?`;
      const r = await tool('ssh', ['-A', ...sshOptions(sshd, agent.socket), 'root@127.0.0.1', remote], home.env);
      expect(r.code).toBe(0);
      expect(r.stdout).toBe(`${served.length}\nsign=255\n`);
    });
  });

  describe('connections others hold', () => {
    let sshd: RunningSshd;
    beforeAll(async () => {
      sshd = await startSshd(fixture('ed25519.pub'));
    });
    afterAll(async () => sshd?.dispose());

    it('80 held connections, 40 of them from the far side of ssh -A, leave ssh-add -l answering long before a held message\'s deadline', async () => {
      // The remote side opens 40 connections to its SSH_AUTH_SOCK and holds them.
      const hold = `${process.execPath} -e 'const net = require("net"); let open = 0; for (let i = 0; i < 40; i++) net.connect(process.env.SSH_AUTH_SOCK).on("connect", () => { if (++open === 40) console.log("holding"); }).on("error", () => {}); setInterval(() => {}, 1000)'`;
      const forwarded = spawn('ssh', ['-A', ...sshOptions(sshd, agent.socket), 'root@127.0.0.1', hold], {
        env: { PATH: process.env.PATH ?? '/usr/bin:/bin', ...home.env }, stdio: ['ignore', 'pipe', 'pipe'],
      });
      const local: ReturnType<typeof connect>[] = [];
      try {
        await new Promise<void>((resolve, reject) => {
          forwarded.stdout!.on('data', (c: Buffer) => c.toString().includes('holding') && resolve());
          forwarded.on('close', (code) => reject(new Error(`ssh ended (${code})`)));
        });
        // 40 more from this machine: 30 idle, 10 stalled in the middle of a message.
        for (let i = 0; i < 40; i++) {
          const c = connect(agent.socket);
          c.on('error', () => undefined);
          if (i % 4 === 0) c.on('connect', () => c.write(Buffer.from([0, 0, 0, 9, 11])));
          local.push(c);
        }
        await new Promise((r) => setTimeout(r, 200));
        const started = Date.now();
        const r = await tool('timeout', ['5', 'ssh-add', '-l'], env());
        // A stalled message would hold the listing for its 5 s deadline; half of that leaves a
        // loaded two-core machine room to start ssh-add.
        expect({ code: r.code, ms: Date.now() - started < 2500 }).toEqual({ code: 0, ms: true });
        expect(r.stdout.trim().split('\n')).toHaveLength(served.length);
      } finally {
        forwarded.kill('SIGTERM');
        for (const c of local) c.destroy();
      }
    });
  });

  describe('refusals', () => {
    const ed25519Blob = Buffer.from(fixture('ed25519.pub').split(' ')[1]!, 'base64');
    const requests: [string, Buffer][] = [
      ['add an identity', frame(Buffer.concat([Buffer.from([17]), str('ssh-ed25519'), str(ed25519Blob), str('x'.repeat(64)), str('c')]))],
      ['remove an identity', frame(Buffer.concat([Buffer.from([18]), str(ed25519Blob)]))],
      ['remove all identities', frame(Buffer.from([19]))],
      ['lock the agent', frame(Buffer.concat([Buffer.from([22]), str('password')]))],
      ['an unknown extension', frame(Buffer.concat([Buffer.from([27]), str('query')]))],
      ['an RSA signature with SHA-1', frame(Buffer.concat([Buffer.from([13]), str(Buffer.from(fixture('rsa-2048.pub').split(' ')[1]!, 'base64')), str('data'), Buffer.alloc(4)]))],
    ];
    it.each(requests)('%s: SSH_AGENT_FAILURE, and every key is still served', async (_what, request) => {
      expect(await rawExchange(agent.socket, request)).toEqual(FAILURE);
      const listed = await tool('ssh-add', ['-l'], env());
      expect(listed.stdout.trim().split('\n')).toHaveLength(served.length);
    });

    it('ssh-add -D and adding a key file fail, and nothing changes', async () => {
      expect((await tool('ssh-add', ['-D'], env())).code).not.toBe(0);
      expect((await tool('ssh-add', [join(fixtureDir, 'ecdsa-p256')], env())).code).not.toBe(0);
      expect((await tool('ssh-add', ['-l'], env())).stdout.trim().split('\n')).toHaveLength(served.length);
    });

    it('a message over 256 KiB: failure, the connection closed before its body is read', async () => {
      const header = Buffer.alloc(5);
      header.writeUInt32BE(256 * 1024 + 1, 0);
      header[4] = 11;
      expect(await rawExchange(agent.socket, header)).toEqual(FAILURE);
    });

    it('a client that stalls mid-message does not delay the others', async () => {
      const stalled = connect(agent.socket);
      await new Promise((r) => stalled.on('connect', r));
      stalled.write(Buffer.from([0, 0, 0, 9, 11]));
      try {
        const r = await tool('ssh-add', ['-l'], env());
        expect(r.code).toBe(0);
      } finally {
        stalled.destroy();
      }
    });

    it.runIf(isRoot)('a peer of another user id gets no answer at all', async () => {
      chmodSync(agent.socket, 0o777);
      try {
        const got = await rawExchange(agent.socket, frame(Buffer.from([11])), { uid: 65534 });
        expect(got).toEqual(Buffer.alloc(0));
        // The same request from this user id is answered.
        expect((await rawExchange(agent.socket, frame(Buffer.from([11]))))[4]).toBe(12);
      } finally {
        chmodSync(agent.socket, 0o600);
      }
    });
  });

  it('SIGHUP re-reads the vault: a key added since is served without a restart', async () => {
    // A second item with a key already served is listed once.
    await pushItems(vault, [...vault.unlocked.items, sshKeyItem('added later', 'ed25519-later'), sshKeyItem('same key again', 'ecdsa-p521')]);
    agent.child.kill('SIGHUP');
    await agent.waitForStderr('re-read the vault; serving');
    const r = await tool('ssh-add', ['-l'], env());
    const lines = r.stdout.trim().split('\n');
    expect(lines).toHaveLength(served.length + 1);
    expect(lines).toContainEqual(expect.stringContaining(`${fingerprints['ed25519-later']} added later (ED25519)`));
  });
});

describe.runIf(ready)('ferrolith-cli ssh-agent with a session', () => {
  it('opens the vault through a running session, at the default socket, and keeps serving after lock', async () => {
    const server = await startServer();
    const home = makeHome();
    const vault = await makeVault(server.url, 'session-keys@example.com', 'session pw', [sshKeyItem('work laptop', 'ed25519')]);
    const cli = (args: string[], password: string | null = null) =>
      runCli(['--server', server.url, '--account', vault.account, ...args], { password, homeEnv: home.env });
    let agent: RunningAgent | undefined;
    try {
      expect((await cli(['unlock'], vault.password)).code).toBe(0);
      agent = await startAgent(['--server', server.url, '--account', vault.account], null, home.env);
      expect(agent.socket).toBe(join(home.env.XDG_RUNTIME_DIR!, 'ferrolith', 'ssh-agent.sock'));
      const listed = await tool('ssh-add', ['-l'], { ...home.env, SSH_AUTH_SOCK: agent.socket });
      expect(listed.stdout).toContain(`${fingerprints.ed25519} work laptop (ED25519)`);

      expect((await cli(['lock'])).code).toBe(0);
      agent.child.kill('SIGHUP');
      await agent.waitForStderr('the keys read before are still served.\n');
      expect(agent.stderr()).toMatch(/could not re-read the vault \(the session has ended; run ferrolith-cli unlock\)/);
      expect((await tool('ssh-add', ['-l'], { ...home.env, SSH_AUTH_SOCK: agent.socket })).code).toBe(0);
    } finally {
      if (agent) expect(await agent.stop()).toBe(0);
      await cli(['lock']);
      await server.dispose();
      home.dispose();
    }
  });
});
