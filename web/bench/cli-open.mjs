// The command line's open of a vault the bench page seeded: the document is registered on the
// real sync server (throw-away SQLite database), then `ferrolith-cli list --json` opens it
// (login, pull, derivation, every record), each run beside one native libargon2 derivation.
import { spawn, spawnSync, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const freePort = () =>
  new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });

async function startServer(bin, dir) {
  const port = await freePort();
  const url = `http://127.0.0.1:${port}`;
  const child = spawn(bin, ['--listen', `127.0.0.1:${port}`, '--db', `sqlite:${join(dir, 'sync.db')}`,
    '--key-file', join(dir, 'token.key'), '--registration-limit', '1000000'], { stdio: 'ignore' });
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`the sync server exited (${child.exitCode})`);
    try {
      if ((await fetch(`${url}/healthz`)).status === 200) return { url, child };
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  child.kill('SIGKILL');
  throw new Error('the sync server did not become healthy');
}

/**
 * Median-free raw series per vault: { cliMs: number[], nativeMs: number[] }, or { error }.
 * `vaults` are { items, account, authProof, document, password }.
 */
export async function cliOpens({ cliBin, serverBin, nativeBin, vaults, runs, password, salt }) {
  const dir = mkdtempSync(join(tmpdir(), 'ferrolith-window-cli-'));
  let server;
  const out = [];
  try {
    server = await startServer(serverBin, dir);
    for (const v of vaults) {
      const body = JSON.stringify({ account: v.account, authProof: v.authProof, vault: v.document });
      const register = () => fetch(`${server.url}/api/register`, { method: 'POST', headers: { 'content-type': 'application/json' }, body });
      // The server may have closed an idle kept-alive connection: one retry on a fresh one.
      let res;
      try {
        res = await register().catch(register);
      } catch (e) {
        out.push({ items: v.items, error: `register: ${e.message} ${e.cause?.message ?? ''}` });
        continue;
      }
      if (!res.ok) {
        out.push({ items: v.items, error: `register: HTTP ${res.status}` });
        continue;
      }
      const env = { HOME: join(dir, 'home'), PATH: process.env.PATH ?? '' };
      const list = () => {
        const start = performance.now();
        const r = spawnSync(cliBin, ['--password-fd', '0', '--server', server.url, '--account', v.account, 'list', '--json'],
          { input: `${v.password}\n`, env, maxBuffer: 1 << 28 });
        if (r.status !== 0) throw new Error(`ferrolith-cli list: ${r.status ?? r.signal} ${r.stderr.toString().slice(0, 200)}`);
        return performance.now() - start;
      };
      const cliMs = [];
      const nativeMs = [];
      try {
        list(); // warms the server's caches and the page cache
        for (let i = 0; i < runs; i++) {
          cliMs.push(list());
          if (nativeBin !== '-') {
            nativeMs.push(Number(execFileSync(nativeBin, [password, salt, '2', '32768', '1', '1']).toString().trim().split('\n')[1]));
          }
        }
        out.push({ items: v.items, cliMs, nativeMs });
      } catch (e) {
        out.push({ items: v.items, error: e.message });
      }
    }
  } catch (e) {
    out.push({ error: e.message });
  } finally {
    server?.child.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
  }
  return out;
}
