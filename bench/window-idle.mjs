// The CPU the real window spends on a screen at rest: WebKitWebDriver opens the test host,
// makes a vault with a plain login and a login with a one-time code, and then leaves each
// screen alone while the web process's CPU time is read from /proc. Hosts are measured in
// turn, each ROUNDS times (the hosts take turns going first). Prints one line per
// host and screen: "idle <label> <screen> <percent of a core, median> (<each round>)".
//   DRIVER: WebKitWebDriver address; DRIVER_PID: its process; HOSTS: "label=path ..." ;
//   SECONDS_PER_SCREEN (default 10), ROUNDS (default 2).
import { readFileSync, readdirSync } from 'node:fs';
import { Session } from '../desktop/shell/tests/webdriver/webdriver.mjs';

const { DRIVER, DRIVER_PID } = process.env;
const HOSTS = (process.env.HOSTS ?? '').split(/\s+/).filter(Boolean).map((h) => h.split('='));
const SECONDS = Number(process.env.SECONDS_PER_SCREEN ?? 10);
const ROUNDS = Number(process.env.ROUNDS ?? 2);
const PASSWORD = 'Idle-bench-Passw0rd!';

const children = (pid) => {
  try {
    return readdirSync(`/proc/${pid}/task`).flatMap((t) =>
      readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(/\s+/).filter(Boolean).map(Number));
  } catch {
    return [];
  }
};
const command = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
/**
 * CPU nanoseconds a process has run, threads that have ended included (the process's own
 * user and system time, in clock ticks of 10 ms: a tenth of a percent over 10 s).
 */
function cpuNs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /, '').split(' ');
  return (Number(fields[11]) + Number(fields[12])) * 1e7;
}
/** The web process of the newest window the driver started. */
function webProcess() {
  const hosts = children(Number(DRIVER_PID)).filter((p) => command(p).startsWith('ferrolith-'));
  const host = hosts[hosts.length - 1];
  return children(host).find((p) => command(p).startsWith('WebKitWebProc'));
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function cpuPercent(pid) {
  const a = cpuNs(pid);
  const t0 = process.hrtime.bigint();
  await sleep(SECONDS * 1000);
  return ((cpuNs(pid) - a) / Number(process.hrtime.bigint() - t0)) * 100;
}

async function prepare(s) {
  await s.element('css', '.auth-screen', null, 60_000);
  // The profile is the driver's: a later window finds the vault an earlier one made.
  const made = (await s.find('label', 'CONFIRM MASTER PASSWORD')) === null;
  if (!made) await s.type('label', 'ACCOUNT (EMAIL)', 'idle@example.com');
  await s.type('label', 'MASTER PASSWORD', PASSWORD);
  if (!made) await s.type('label', 'CONFIRM MASTER PASSWORD', PASSWORD);
  await s.click('css', 'button.auth-submit');
  await s.element('css', '.workspace', null, 60_000);
  await s.gone('css', '.auth-screen', 60_000);
  if (made) return;
  for (const [name, seed] of [['Plain', ''], ['With code', 'JBSWY3DPEHPK3PXP']]) {
    await s.click('button', 'New');
    await s.click('button', 'Login', '[role=menu]');
    await s.type('label', 'Login name', name, '[role=dialog]');
    await s.type('label', 'Password', 'Tr0ub4dor&3-horse', '[role=dialog]');
    if (seed) await s.type('label', 'Authenticator (TOTP secret)', seed, '[role=dialog]');
    await s.click('button', 'Save', '[role=dialog]');
    await s.gone('css', '[role=dialog]');
  }
}

// Each screen is reached from the unlocked workspace and left as the next one expects.
const SCREENS = {
  'plain item': async (s) => { await s.click('row', 'Plain'); },
  'item with a code': async (s) => { await s.click('row', 'With code'); await s.element('css', '.otp-block .otp-code'); },
  'editor over a code': async (s) => {
    await s.click('row', 'With code');
    await s.click('button', 'New');
    await s.click('button', 'API Key', '[role=menu]');
    await s.element('css', '[role=dialog]');
  },
  'lock screen': async (s) => {
    if (await s.find('css', '[role=dialog]')) {
      await s.click('button', 'Cancel', '[role=dialog]');
      await s.gone('css', '[role=dialog]');
    }
    await s.click('label', 'Lock vault');
    await s.element('css', '.auth-screen');
  },
};

const figures = new Map(); // "label screen" → percents
// One window at a time (a driver drives one); the hosts take turns going first.
for (let round = 0; round < ROUNDS; round++) {
  for (const [label, host] of round % 2 === 0 ? HOSTS : [...HOSTS].reverse()) {
    const s = await Session.start(DRIVER, host, ['--automation', '/'], '/tmp');
    try {
      await prepare(s);
      const pid = webProcess();
      for (const [screen, reach] of Object.entries(SCREENS)) {
        await reach(s);
        await sleep(2000); // the screen's own entrance ends first
        const key = `${label}\t${screen}`;
        figures.set(key, [...(figures.get(key) ?? []), await cpuPercent(pid)]);
      }
    } finally {
      await s.end();
    }
  }
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor((xs.length - 1) / 2)];
for (const [key, xs] of figures) {
  const [label, screen] = key.split('\t');
  console.log(`idle ${label} ${screen.replace(/ /g, '_')} ${median(xs).toFixed(1)} (${xs.map((x) => x.toFixed(1)).join(' ')})`);
}
