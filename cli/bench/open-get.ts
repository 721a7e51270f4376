// ferrolith-cli opening a vault and reading one item, at 1,000 and 10,000 items, beside the
// floor (native libargon2 alone, the one key derivation every open needs) and the window's
// unlock (the interface's engine in Node: derivation plus decryption of every record). The
// implementations take turns, one run each per round, so a busy moment weighs on all alike.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createVault, encryptVault, unlockVault, type EncryptedVault } from '../../web/engine/index';
import { makeBlankItem } from '../../web/items/index';
import { pullVault, registerAccount } from '../../web/sync/index';
import { startServer } from '../../web/sync/testing';

const CLI = process.env.FERROLITH_CLI_BIN!;
const NATIVE = process.env.ARGON2_NATIVE_BIN ?? '-';
const ROUNDS = Number(process.env.CLI_BENCH_RUNS ?? '5');
const PASSWORD = 'correct horse battery staple';

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};

function timed(run: () => void): number {
  const start = performance.now();
  run();
  return performance.now() - start;
}

it('prints the figures', async () => {
  const server = await startServer();
  const lines: string[] = [];
  try {
    for (const size of [1000, 10000]) {
      const account = `bench-${size}@example.com`;
      const created = await createVault(account, PASSWORD);
      const items = Array.from({ length: size }, (_, i) => ({
        ...makeBlankItem('login', `id-${size}-${String(i).padStart(6, '0')}-xxxxxxxx`.slice(0, 22), 1700000000000 + i),
        name: `site ${i}`, username: `user${i}@example.com`, password: `pw-${i}-${'x'.repeat(16)}`,
        uris: [{ uri: `https://site${i}.example.com/login`, match: 'domain' }], notes: 'n'.repeat(40),
      }));
      const encrypted: EncryptedVault = await encryptVault({ ...created.unlocked, items });
      const { token } = await registerAccount(server.url, account, created.authProof, encrypted);
      const last = items[items.length - 1];
      const homeDir = `/tmp/ferrolith-cli-bench-${process.pid}`;
      mkdirSync(`${homeDir}/run`, { recursive: true, mode: 0o700 });
      const home = { HOME: homeDir, XDG_RUNTIME_DIR: `${homeDir}/run`, PATH: process.env.PATH ?? '' };
      // With the password on descriptor 0 (a session is then never used), or through the session.
      const cli = (args: string[], viaSession = false) => () => {
        const withPassword = viaSession ? [] : ['--password-fd', '0'];
        const r = spawnSync(CLI, [...withPassword, '--server', server.url, '--account', account, ...args], {
          input: viaSession ? '' : `${PASSWORD}\n`, env: home, maxBuffer: 1 << 28, stdio: ['pipe', 'ignore', 'pipe'],
        });
        if (r.status !== 0) throw new Error(`ferrolith-cli ${args.join(" ")}: ${r.status ?? r.signal} ${r.stderr.toString()}`);
      };
      cli(['unlock'])();
      const series: Record<string, number[]> = {};
      const record = (name: string, ms: number) => (series[name] ??= []).push(ms);
      const salt = 'saltsaltsaltsalt';
      // One unmeasured round warms the JavaScript engine and the server's caches.
      await unlockVault(encrypted, PASSWORD);
      cli(['get', last.id, 'password'])();
      for (let round = 0; round < ROUNDS; round++) {
        if (NATIVE !== '-') {
          const out = execFileSync(NATIVE, [PASSWORD, salt, '2', '32768', '1', '1']).toString().trim().split('\n');
          record('native libargon2 alone (the floor)', Number(out[1]));
        }
        record('ferrolith-cli get ITEM-ID (open + 1 record)', timed(cli(['get', last.id, 'password'])));
        record('ferrolith-cli get ITEM-ID through a session', timed(cli(['get', last.id, 'password'], true)));
        record('ferrolith-cli get NAME (open + one pass)', timed(cli(['get', last.name, 'password'])));
        record('ferrolith-cli list --json (open + all)', timed(cli(['list', '--json'])));
        // The server may have closed the idle kept-alive connection: one retry on a fresh one.
        let pullStart = performance.now();
        await pullVault(server.url, token).catch(() => {
          pullStart = performance.now();
          return pullVault(server.url, token);
        });
        record('the pull alone (Node fetch + JSON.parse)', performance.now() - pullStart);
        record('window unlock: engine unlockVault in Node', await (async () => {
          const start = performance.now();
          await unlockVault(encrypted, PASSWORD);
          return performance.now() - start;
        })());
      }
      const base = series['native libargon2 alone (the floor)'];
      lines.push(`${size} items (${(JSON.stringify(encrypted).length / 1e6).toFixed(1)} MB document), ${ROUNDS} rounds, median ms; ratio to the floor`);
      for (const [name, ms] of Object.entries(series)) {
        const ratio = base ? `${(median(ms) / median(base)).toFixed(2)}×` : '-';
        lines.push(`  ${name.padEnd(48)} ${median(ms).toFixed(1).padStart(8)} ms  ${ratio.padStart(7)}`);
      }
      const unlock = median(series['window unlock: engine unlockVault in Node']);
      const get = median(series['ferrolith-cli get ITEM-ID (open + 1 record)']);
      lines.push(`  ferrolith-cli get by id against the window's unlock: ${(get / unlock).toFixed(2)}×`);
      const viaSession = median(series['ferrolith-cli get ITEM-ID through a session']);
      lines.push(`  ferrolith-cli get by id through a session against with the password: ${(viaSession / get).toFixed(2)}×`);
      if (size === 1000) {
        // run's masking: 100 MB of output with the secret in it now and then, masked against
        // --no-mask (the child then writes straight to /dev/null), both through the session.
        const big = `${homeDir}/big.txt`;
        const block = `${'y'.repeat(99)}\n`.repeat(10000) + `k=${last.password as string}\n`;
        writeFileSync(big, block.repeat(Math.ceil(100e6 / block.length)));
        const env = { ...home, SECRET: `ferrolith://${last.id}/password` };
        const run = (mask: boolean) => () => {
          const r = spawnSync(CLI, ['--server', server.url, '--account', account, 'run', ...(mask ? [] : ['--no-mask']), '--', 'cat', big], {
            env, stdio: ['ignore', 'ignore', 'pipe'],
          });
          if (r.status !== 0) throw new Error(`ferrolith-cli run: ${r.status ?? r.signal} ${r.stderr.toString()}`);
        };
        const masked: number[] = [];
        const plain: number[] = [];
        run(true)();
        for (let round = 0; round < ROUNDS; round++) {
          masked.push(timed(run(true)));
          plain.push(timed(run(false)));
        }
        const mb = block.length * Math.ceil(100e6 / block.length) / 1e6;
        lines.push(`ferrolith-cli run -- cat (${mb.toFixed(0)} MB), through a session, ${ROUNDS} rounds, median`);
        lines.push(`  masked     ${median(masked).toFixed(0).padStart(6)} ms  ${(mb / (median(masked) / 1000)).toFixed(0)} MB/s`);
        lines.push(`  --no-mask  ${median(plain).toFixed(0).padStart(6)} ms  ${(mb / (median(plain) / 1000)).toFixed(0)} MB/s`);
        lines.push(`  masked against --no-mask: ${(median(masked) / median(plain)).toFixed(2)}×`);
      }
      cli(['lock'])();
      rmSync(homeDir, { recursive: true, force: true });
    }
  } finally {
    await server.dispose();
  }
  const report = ['ferrolith-cli: open + read, against the floor and the window\'s unlock; a session; run\'s masking', ...lines].join('\n');
  if (process.env.CLI_BENCH_OUT) writeFileSync(process.env.CLI_BENCH_OUT, `${report}\n`);
  else console.log(report);
});
