// Shared pieces of the suite: the real server, vaults made by the interface's engine at the
// real key-derivation costs, and a way to run ferrolith-cli with an isolated home folder.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  createVault, encryptVault, sealEnvelope, utf8Encode, type EncryptedVault, type UnlockedVault, type VaultRecord,
} from '../../../web/engine/index';
import { makeBlankItem, type VaultItem } from '../../../web/items/index';
import { pushVault, registerAccount } from '../../../web/sync/index';

const here = fileURLToPath(new URL('.', import.meta.url));
export const repoRoot = resolve(here, '../../..');
export const CLI = process.env.FERROLITH_CLI_BIN ?? join(repoRoot, 'build/cli/ferrolith-cli');
export { startServer, serverBinaryPresent } from '../../../web/sync/testing';

export interface Vault {
  url: string;
  account: string;
  password: string;
  token: string;
  version: number;
  unlocked: UnlockedVault;
  encrypted: EncryptedVault;
}

let clock = Date.UTC(2026, 0, 1);
/** Strictly increasing item times, so that "newer" is never a tie. */
export const tick = () => (clock += 1000);

export function item(type: string, name: string, fields: Record<string, unknown>): VaultItem {
  const t = tick();
  const blank = makeBlankItem(type, randomId(), t);
  return { ...blank, name, ...fields };
}

// An id may begin with "-"; one that begins with "--" must follow "--" on the command line
// (a unit test covers that), so the end-to-end tests draw ids without that prefix.
function randomId(): string {
  for (;;) {
    const id = Buffer.from(crypto.getRandomValues(new Uint8Array(16))).toString('base64url');
    if (!id.startsWith('--')) return id;
  }
}

/** A tombstone as new ones are sealed (the id and the deletion time), or as older ones were (the id alone). */
export async function sealedTombstone(unlocked: UnlockedVault, gone: VaultItem, at: number, form: 'new' | 'old' = 'new'): Promise<VaultRecord> {
  const sealed = form === 'new' ? { id: gone.id, updatedAt: at } : { id: gone.id };
  const cipher = await sealEnvelope(unlocked.vaultKey, utf8Encode(JSON.stringify(sealed)));
  return { id: gone.id, type: gone.type, cipher, updatedAt: at, deleted: true };
}

/** Creates a vault at the costs of new vaults, registers it on the server and returns it. */
export async function makeVault(
  url: string,
  account: string,
  password: string,
  items: VaultItem[],
  tombstones: (u: UnlockedVault) => Promise<VaultRecord[]> = async () => [],
): Promise<Vault> {
  const created = await createVault(account, password);
  const unlocked: UnlockedVault = { ...created.unlocked, items, deletedRecords: [] };
  unlocked.deletedRecords = await tombstones(unlocked);
  const encrypted = await encryptVault(unlocked);
  const { token } = await registerAccount(url, account, created.authProof, encrypted);
  return { url, account, password, token, version: 1, unlocked, encrypted };
}

/** Pushes the vault's items as they now stand; the server's version goes up by one. */
export async function pushItems(vault: Vault, items: VaultItem[]): Promise<void> {
  vault.unlocked = { ...vault.unlocked, items };
  vault.encrypted = await encryptVault(vault.unlocked);
  const answer = await pushVault(vault.url, vault.token, vault.encrypted, vault.version);
  if (!answer.accepted) throw new Error('push refused');
  vault.version = answer.version;
}

export interface CliResult {
  code: number | null;
  signal: NodeJS.Signals | null;
  stdout: string;
  stderr: string;
}

export interface CliOptions {
  password?: string | null;
  env?: Record<string, string>;
  home?: string;
}

/** A fresh, empty home folder with its XDG folders inside it. */
export function makeHome(): { dir: string; env: Record<string, string>; dispose(): void } {
  const dir = mkdtempSync(join(tmpdir(), 'ferrolith-cli-home-'));
  mkdirSync(join(dir, 'run'), { mode: 0o700 });
  return {
    dir,
    env: {
      HOME: dir,
      XDG_CONFIG_HOME: join(dir, '.config'),
      XDG_STATE_HOME: join(dir, '.local/state'),
      XDG_DATA_HOME: join(dir, '.local/share'),
      XDG_CACHE_HOME: join(dir, '.cache'),
      XDG_RUNTIME_DIR: join(dir, 'run'),
    },
    dispose: () => rmSync(dir, { recursive: true, force: true }),
  };
}

/**
 * Runs ferrolith-cli with the password on descriptor 3 (unless password is null), in its own
 * session so that it has no terminal.
 */
export function runCli(args: string[], opts: CliOptions & { homeEnv: Record<string, string> }): Promise<CliResult> {
  const withPassword = opts.password !== null && opts.password !== undefined;
  const argv = withPassword ? ['--password-fd', '3', ...args] : args;
  const child = spawn(CLI, argv, {
    env: { PATH: process.env.PATH ?? '/usr/bin:/bin', ...opts.homeEnv, ...opts.env },
    stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
    detached: true,
  });
  const fd3 = child.stdio[3] as NodeJS.WritableStream | null;
  if (fd3) {
    fd3.on('error', () => undefined);
    if (withPassword) fd3.end(`${opts.password}\n`);
    else fd3.end();
  }
  let stdout = '';
  let stderr = '';
  child.stdout!.on('data', (c: Buffer) => (stdout += c.toString('utf8')));
  child.stderr!.on('data', (c: Buffer) => (stderr += c.toString('utf8')));
  return new Promise((done, fail) => {
    child.on('error', fail);
    child.on('close', (code, signal) => done({ code, signal, stdout, stderr }));
  });
}

export function cliPresent(): boolean {
  return existsSync(CLI);
}
