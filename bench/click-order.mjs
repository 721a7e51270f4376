// Click and key latency in the real window, for each given build of the shell, measured side by
// side: from the moment xdotool is asked to click (or press a key) until the page handles the
// mousedown (keydown). A click that comes while the page is busy with keys typed before it is
// held until the page has them; its latency and whether the keys kept their field are printed
// too. Uses the input-order test's page (/__test__/fields.html).
//   DRIVER: a WebKitWebDriver address; HOSTS: "label=path,label=path"; ROUNDS, SAMPLES.
import { Session } from '../desktop/shell/tests/webdriver/webdriver.mjs';
import { screenPoint, xdotool } from '../desktop/shell/tests/webdriver/x11.mjs';

const { DRIVER } = process.env;
const HOSTS = process.env.HOSTS.split(',').map((h) => h.split('='));
const ROUNDS = Number(process.env.ROUNDS || 2);
const SAMPLES = Number(process.env.SAMPLES || 15);
const BUSY_MS = 300;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const FIELD = `const b = document.getElementById(arguments[0]).getBoundingClientRect();
  return { x: b.left + 40, y: b.top + b.height / 2, h: innerHeight };`;
const LOG = `return document.getElementById('log').textContent.trim().split('\\n').filter(Boolean).map((l) => JSON.parse(l));`;

async function clear(s) {
  await s.script(`for (const id of ['first', 'second']) document.getElementById(id).value = '';
    document.getElementById('log').textContent = '';`);
}
/** Milliseconds from `before` until the first logged event of `type`. */
async function latency(s, type, before) {
  const entry = await s.until(type, async () => (await s.script(LOG)).find((e) => e.type === type) ?? null, 10_000);
  return entry.at - before;
}

async function measure(s, out) {
  const first = screenPoint(await s.script(FIELD, 'first'));
  const second = screenPoint(await s.script(FIELD, 'second'));
  for (let i = 0; i < SAMPLES; i += 1) {
    // A click with nothing typed before it.
    const at = i % 2 ? first : second;
    xdotool('mousemove', at.x, at.y);
    await sleep(150);
    await clear(s);
    let before = Date.now();
    xdotool('click', 1);
    out.idle.push(await latency(s, 'mousedown', before));
    // A key, in the field just clicked.
    await sleep(150);
    await clear(s);
    before = Date.now();
    xdotool('key', 'a');
    out.key.push(await latency(s, 'keydown', before));
    // A click after keys the page has handled.
    xdotool('mousemove', first.x, first.y, 'click', 1);
    xdotool('type', '--delay', 40, 'ab');
    xdotool('mousemove', second.x, second.y);
    await sleep(300);
    await clear(s);
    before = Date.now();
    xdotool('click', 1);
    out.typed.push(await latency(s, 'mousedown', before));
    // A click while the page is busy with the first of the keys typed before it.
    xdotool('mousemove', first.x, first.y, 'click', 1);
    await sleep(150);
    await clear(s);
    await s.script('document.body.dataset.slow = arguments[0];', BUSY_MS);
    xdotool('type', '--delay', 20, 'abc');
    before = Date.now();
    xdotool('mousemove', second.x, second.y, 'click', 1);
    out.busy.push(await latency(s, 'mousedown', before));
    await sleep(BUSY_MS + 200);
    if (await s.script("return document.getElementById('first').value === 'abc';")) out.kept += 1;
    out.busyRuns += 1;
  }
}

const stats = (a) => {
  const s = [...a].sort((x, y) => x - y);
  return s.length ? { median: s[Math.floor((s.length - 1) / 2)], p90: s[Math.min(s.length - 1, Math.floor(s.length * 0.9))] } : null;
};
const fmt = (a) => { const t = stats(a); return t ? `median ${t.median} ms, p90 ${t.p90} ms (n=${a.length})` : 'n/a'; };

const results = Object.fromEntries(HOSTS.map(([label]) => [label, { idle: [], key: [], typed: [], busy: [], kept: 0, busyRuns: 0 }]));
for (let round = 0; round < ROUNDS; round += 1) {
  // Builds take turns, and which goes first alternates, so neither always meets a warmer machine.
  const order = round % 2 ? [...HOSTS].reverse() : HOSTS;
  for (const [label, host] of order) {
    let s;
    try {
      s = await Session.start(DRIVER, host, ['--automation', '/__test__/fields.html'], '/tmp');
      await s.element('css', '#first', null, 60_000);
      await measure(s, results[label]);
    } catch (e) {
      console.log(`click-order: ${label} round ${round + 1} did not complete (${e.message})`);
    } finally {
      if (s) await s.end();
    }
  }
}
for (const [label] of HOSTS) {
  const r = results[label];
  console.log(`${label}: click, nothing typed before: ${fmt(r.idle)}`);
  console.log(`${label}: key: ${fmt(r.key)}`);
  console.log(`${label}: click 300 ms after keys: ${fmt(r.typed)}`);
  console.log(`${label}: click while the page spends ${BUSY_MS} ms on a key typed before it: ${fmt(r.busy)}; the keys stayed in their field ${r.kept} of ${r.busyRuns} times`);
}
if (HOSTS.length === 2) {
  const [[a], [b]] = HOSTS;
  for (const [what, key] of [['click, nothing typed before', 'idle'], ['key', 'key'], ['click 300 ms after keys', 'typed']]) {
    const x = stats(results[a][key]);
    const y = stats(results[b][key]);
    if (x && y && y.median > 0) console.log(`ratio ${what} ${a}/${b} (medians): ${(x.median / y.median).toFixed(2)}`);
  }
}
