// Starts a throw-away sync server for the browser tests when it has been built; its address
// reaches the tests as FERROLITH_E2E_SYNC_URL.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const SYNC_PORT = Number(process.env.FERROLITH_E2E_SYNC_PORT ?? 8799);

export default async function globalSetup(): Promise<() => Promise<void>> {
  const binary = '../build/server/ferrolith-server';
  if (!existsSync(binary)) return async () => {};
  const dir = mkdtempSync(join(tmpdir(), 'ferrolith-e2e-'));
  // The test page's origin must be allowed to call the API.
  const pageOrigin = `http://127.0.0.1:${process.env.FERROLITH_E2E_WEB_PORT ?? 5181}`;
  const child = spawn(binary, ['--listen', `127.0.0.1:${SYNC_PORT}`, '--db', `sqlite:${join(dir, 'sync.db')}`,
    '--key-file', join(dir, 'token.key'), '--cors-origins', pageOrigin, '--registration-limit', '1000000'], { stdio: 'ignore' });
  const url = `http://127.0.0.1:${SYNC_PORT}`;
  for (let i = 0; i < 100; i++) {
    try { if ((await fetch(`${url}/healthz`)).ok) break; } catch { /* not up yet */ }
    await new Promise((r) => setTimeout(r, 100));
  }
  process.env.FERROLITH_E2E_SYNC_URL = url;
  return async () => { child.kill('SIGTERM'); rmSync(dir, { recursive: true, force: true }); };
}
