// The SSH agent under test and the real OpenSSH tools around it: the agent started from a
// vault on the real server, ssh-add / ssh-keygen / ssh run against its socket, and a
// throw-away sshd on a free loopback port.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { CLI, item, repoRoot } from './fixtures';
import { freePort } from '../../../web/sync/testing';
import type { VaultItem } from '../../../web/items/index';

export const fixtureDir = join(repoRoot, 'web/items/testing/ssh-keys');
export const fixture = (name: string) => readFileSync(join(fixtureDir, name), 'utf8');

/** What ssh-keygen -l printed for each fixture's public key, by file name. */
export const fingerprints: Record<string, string> = Object.fromEntries(
  fixture('fingerprints.txt').trim().split('\n').map((l) => l.split(' ') as [string, string]),
);

export function sshKeyItem(name: string, file: string): VaultItem {
  return item('cryptoKey', name, { keyType: 'ssh', privateKey: fixture(file), publicKey: fixture(`${file}.pub`).trim() });
}

export interface ToolResult {
  code: number | null;
  stdout: string;
  stderr: string;
}

export function tool(cmd: string, args: string[], env: Record<string, string>, opts: { input?: string; uid?: number } = {}): Promise<ToolResult> {
  const child = spawn(cmd, args, {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', ...env },
    stdio: ['pipe', 'pipe', 'pipe'],
    uid: opts.uid,
    gid: opts.uid,
  });
  let stdout = '';
  let stderr = '';
  child.stdout!.on('data', (c: Buffer) => (stdout += c.toString('utf8')));
  child.stderr!.on('data', (c: Buffer) => (stderr += c.toString('utf8')));
  return new Promise((done, fail) => {
    child.on('error', fail);
    // A tool that ends without reading its input (ssh-add -l) closes the pipe under the write:
    // that is the tool's business, judged by its exit and output, not a failure of the run.
    child.stdin!.on('error', (e: NodeJS.ErrnoException) => { if (e.code !== 'EPIPE') fail(e); });
    child.stdin!.end(opts.input ?? '');
    child.on('close', (code) => done({ code, stdout, stderr }));
  });
}

export interface RunningAgent {
  socket: string;
  child: ChildProcess;
  stderr(): string;
  /** Resolves once the agent's standard error contains `text`. */
  waitForStderr(text: string): Promise<void>;
  stop(): Promise<number | null>;
}

export async function startAgent(
  args: string[],
  password: string | null,
  env: Record<string, string>,
): Promise<RunningAgent> {
  // Without a password the agent must find a session (the suite has no terminal).
  const child = spawn(CLI, [...(password === null ? [] : ['--password-fd', '3']), ...args, 'ssh-agent'], {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', ...env },
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    detached: true,
  });
  (child.stdio[3] as NodeJS.WritableStream).end(password === null ? '' : `${password}\n`);
  let stdout = '';
  let stderr = '';
  const waiters: (() => void)[] = [];
  child.stderr!.on('data', (c: Buffer) => {
    stderr += c.toString('utf8');
    waiters.forEach((w) => w());
  });
  const socket = await new Promise<string>((resolve, reject) => {
    child.stdout!.on('data', (c: Buffer) => {
      stdout += c.toString('utf8');
      const m = /^SSH_AUTH_SOCK=([^;]+); export SSH_AUTH_SOCK;$/m.exec(stdout);
      if (m) resolve(m[1]!.replace(/^'|'$/g, ''));
    });
    child.on('close', (code) => reject(new Error(`agent exited (${code}): ${stderr}`)));
  });
  const exited = new Promise<number | null>((r) => child.on('close', (code) => r(code)));
  return {
    socket,
    child,
    stderr: () => stderr,
    waitForStderr: (text) =>
      new Promise((resolve) => {
        const check = () => stderr.includes(text) && resolve();
        waiters.push(check);
        check();
      }),
    stop: async () => {
      child.kill('SIGTERM');
      return exited;
    },
  };
}

export interface RunningSshd {
  port: number;
  /** A known_hosts file holding the daemon's host key. */
  knownHosts: string;
  log(): string;
  dispose(): Promise<void>;
}

/**
 * sshd with its own host key, authorized keys and configuration in a temporary folder. It
 * needs /run/sshd, which only a private mount namespace provides here: nothing of the
 * system's own configuration or runtime folders is touched.
 */
export async function startSshd(authorizedKeys: string): Promise<RunningSshd> {
  const dir = mkdtempSync(join(tmpdir(), 'ferrolith-sshd-'));
  const hostKey = join(dir, 'host_key');
  const made = await tool('ssh-keygen', ['-q', '-t', 'ed25519', '-N', '', '-f', hostKey], {});
  if (made.code !== 0) throw new Error(made.stderr);
  writeFileSync(join(dir, 'authorized_keys'), authorizedKeys, { mode: 0o600 });
  const port = await freePort();
  writeFileSync(
    join(dir, 'sshd_config'),
    [
      'ListenAddress 127.0.0.1',
      `Port ${port}`,
      `HostKey ${hostKey}`,
      `AuthorizedKeysFile ${join(dir, 'authorized_keys')}`,
      'UsePAM no',
      'StrictModes no',
      'PidFile none',
      'PasswordAuthentication no',
      'KbdInteractiveAuthentication no',
      'PermitRootLogin prohibit-password',
      'AllowAgentForwarding yes',
      '',
    ].join('\n'),
  );
  const knownHosts = join(dir, 'known_hosts');
  writeFileSync(knownHosts, `[127.0.0.1]:${port} ${readFileSync(`${hostKey}.pub`, 'utf8')}`);
  const child = spawn(
    'unshare',
    ['-m', 'sh', '-c', `mount -t tmpfs tmpfs /run && mkdir -m 0755 /run/sshd && exec /usr/sbin/sshd -D -e -f ${join(dir, 'sshd_config')}`],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  let log = '';
  child.stdout!.on('data', (c: Buffer) => (log += c.toString('utf8')));
  child.stderr!.on('data', (c: Buffer) => (log += c.toString('utf8')));
  const exited = new Promise<void>((r) => child.on('close', () => r()));
  await new Promise<void>((resolve, reject) => {
    const check = () => log.includes('Server listening') && resolve();
    child.stderr!.on('data', check);
    child.on('close', (code) => reject(new Error(`sshd exited (${code}): ${log}`)));
  });
  return {
    port,
    knownHosts,
    log: () => log,
    dispose: async () => {
      child.kill('SIGTERM');
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** Options for ssh that read no user or system configuration and no key file. */
export function sshOptions(sshd: RunningSshd, socket: string): string[] {
  return [
    '-F', '/dev/null', '-p', String(sshd.port),
    '-o', `UserKnownHostsFile=${sshd.knownHosts}`, '-o', 'StrictHostKeyChecking=yes',
    '-o', 'BatchMode=yes', '-o', `IdentityAgent=${socket}`, '-o', 'IdentityFile=/nonexistent/no-key-file',
  ];
}
