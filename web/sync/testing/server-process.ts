// Starts the real sync server binary on a free loopback port with a throw-away SQLite database
// and key file, for integration tests, the browser tests and the benchmark; it resolves only
// once /healthz answers 200 and fails with the server's output otherwise. The shell scripts'
// twin is scripts/lib/sync-server.sh.
import { spawn, type ChildProcess } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = resolve(fileURLToPath(new URL('.', import.meta.url)), '../../..');

export const SERVER_BINARY = process.env.FERROLITH_SERVER_BIN ?? join(repoRoot, 'build/server/ferrolith-server');

export function serverBinaryPresent(): boolean {
  return existsSync(SERVER_BINARY);
}

export interface RunningServer {
  url: string;
  port: number;
  /** The server process's id while it runs (the benchmark reads its memory); null when stopped. */
  pid(): number | null;
  /** Stops the process (it can be started again on the same port and data with restart()). */
  stop(): Promise<void>;
  restart(): Promise<void>;
  /** Starts the server afresh on the same address with an empty database. */
  wipe(): Promise<void>;
  /** Copies the database as it is now (the server restarts); putBack() serves that copy again. */
  backUp(): Promise<{ putBack(): Promise<void> }>;
  /** Stops the process and removes its data. */
  dispose(): Promise<void>;
}

export function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const address = probe.address();
      const port = typeof address === 'object' && address ? address.port : 0;
      probe.close(() => resolvePort(port));
    });
  });
}

async function waitHealthy(url: string, child: ChildProcess, output: () => string): Promise<void> {
  const deadline = Date.now() + 15000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`sync server exited (${child.exitCode}): ${output()}`);
    try {
      const res = await fetch(`${url}/healthz`);
      if (res.status === 200) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`sync server did not become healthy: ${output()}`);
}

export async function startServer(extraArgs: string[] = []): Promise<RunningServer> {
  const dir = mkdtempSync(join(tmpdir(), 'ferrolith-sync-'));
  let port = await freePort();
  let url = `http://127.0.0.1:${port}`;
  let child: ChildProcess | null = null;
  let log = '';

  const launch = async () => {
    log = '';
    const proc = spawn(
      SERVER_BINARY,
      [
        '--listen', `127.0.0.1:${port}`,
        '--db', `sqlite:${join(dir, 'sync.db')}`,
        '--key-file', join(dir, 'token.key'),
        // Tests register many accounts from one address.
        '--registration-limit', '1000000',
        ...extraArgs,
      ],
      { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    // Keep only the tail of the access log; it is read only to explain a start-up failure.
    const keep = (chunk: Buffer) => {
      log = (log + chunk.toString('utf8')).slice(-4000);
    };
    proc.stdout?.on('data', keep);
    proc.stderr?.on('data', keep);
    child = proc;
    await waitHealthy(url, proc, () => log);
  };

  const stop = async () => {
    const proc = child;
    child = null;
    if (!proc || proc.exitCode !== null) return;
    await new Promise<void>((done) => {
      proc.once('exit', () => done());
      proc.kill('SIGTERM');
      // Idle keep-alive connections can hold a graceful stop for seconds; the data is throw-away.
      setTimeout(() => proc.kill('SIGKILL'), 300).unref();
    });
  };

  // Another program can take the chosen port before the server binds it: choose again then.
  for (let attempt = 1; ; attempt++) {
    try {
      await launch();
      break;
    } catch (e) {
      await stop();
      if (attempt === 3 || !/in use|cannot listen/i.test(log)) {
        rmSync(dir, { recursive: true, force: true });
        throw e;
      }
      port = await freePort();
      url = `http://127.0.0.1:${port}`;
    }
  }
  return {
    url,
    port,
    pid: () => (child as ChildProcess | null)?.pid ?? null,
    stop,
    restart: launch,
    wipe: async () => {
      // The same address with an empty database: a server reinstalled or restored from nothing.
      await stop();
      for (const f of ['sync.db', 'sync.db-wal', 'sync.db-shm']) rmSync(join(dir, f), { force: true });
      await launch();
    },
    backUp: async () => {
      const files = ['sync.db', 'sync.db-wal', 'sync.db-shm'];
      const copy = join(dir, `backup-${Date.now()}`);
      mkdirSync(copy);
      await stop();
      for (const f of files) if (existsSync(join(dir, f))) copyFileSync(join(dir, f), join(copy, f));
      await launch();
      return {
        putBack: async () => {
          await stop();
          for (const f of files) {
            rmSync(join(dir, f), { force: true });
            if (existsSync(join(copy, f))) copyFileSync(join(copy, f), join(dir, f));
          }
          await launch();
        },
      };
    },
    dispose: async () => {
      await stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
