// A click never overtakes keys typed before it, in the real window, when the page lags. The
// window hands the page one key at a time, each once the page is done with the one before,
// while a mouse button goes at once: a page busy with a key would see a click typed after it
// before the keys that follow, and they would land in the clicked field. Here the page takes
// long over one key (failure injection: data-slow on the fixture page), and the X server's
// own keyboard and mouse (xdotool) type on and click elsewhere during that time.
// Prints "ok - …"/"not ok - …" per check and "input-order: N passed, M failed" last.
//   DRIVER: a WebKitWebDriver address; HOST: the test host binary; SHOTS: the screenshot folder.
import { Session } from './webdriver.mjs';
import { tally } from './tally.mjs';
import { screenPoint, xdotool } from './x11.mjs';

const { DRIVER, HOST, SHOTS } = process.env;
const KEY_DELAY_MS = 40; // 25 characters a second
const SLOW_MS = 1200; // the page's time over one key; all the input below fits well inside it

const { check, run } = tally('input-order');

// Page points, in page coordinates with the page's height (for screenPoint).
const FIELD = `const b = document.getElementById(arguments[0]).getBoundingClientRect();
  return { x: b.left + 40, y: b.top + b.height / 2, h: innerHeight };`;
const WORD = `const t = document.getElementById('words').firstChild;
  const i = t.data.indexOf(arguments[0]);
  const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + arguments[0].length);
  const b = r.getBoundingClientRect();
  return { x: b.left + b.width * arguments[1], y: b.top + b.height / 2, h: innerHeight };`;

async function point(s, source, ...args) { return screenPoint(await s.script(source, ...args)); }
const typeText = (text) => xdotool('type', '--delay', KEY_DELAY_MS, '--', text);

/** Empties the fields and the log, puts the caret in the first field with a real click. */
async function reset(s) {
  await s.script(`for (const id of ['first', 'second']) document.getElementById(id).value = '';
    getSelection().removeAllRanges(); document.getElementById('log').textContent = '';`);
  const first = await point(s, FIELD, 'first');
  xdotool('mousemove', first.x, first.y, 'click', 1);
  await s.until('the first field focused', () => s.script("return document.activeElement.id === 'first';"), 10_000);
  await s.script('document.getElementById("log").textContent = ""; document.body.dataset.slow = arguments[0];', SLOW_MS);
}

/** What the page holds once it is done: the fields, the selection and the log. */
async function outcome(s) {
  await s.until('the busy key handled', () => s.script("return document.getElementById('log').textContent.includes('busy-end');"), 20_000);
  // Let the page take whatever was held behind the click.
  await new Promise((r) => setTimeout(r, 500));
  return s.script(`return {
    first: document.getElementById('first').value, second: document.getElementById('second').value,
    selection: String(getSelection()),
    log: document.getElementById('log').textContent.trim().split('\\n').filter(Boolean).map((l) => JSON.parse(l)) };`);
}

/** True when the mouse went down while the page was still busy with its slow key. */
function staged(o, clickedAt) {
  const end = o.log.find((e) => e.type === 'busy-end');
  return !!end && clickedAt < end.at;
}

const CASES = [
  ['typed letters, capitals, symbols and an accent made with a dead key stay in their field; '
    + 'what is typed after the click goes to the clicked field', async (s) => {
    const second = await point(s, FIELD, 'second');
    xdotool('mousemove', second.x, second.y);
    typeText('aB1!');
    xdotool('key', 'dead_acute', 'e');
    xdotool('click', 1);
    const clickedAt = Date.now();
    typeText('xyz');
    const o = await outcome(s);
    return [staged(o, clickedAt), o.first === 'aB1!é' && o.second === 'xyz',
      `first ${JSON.stringify(o.first)}, second ${JSON.stringify(o.second)}`];
  }],
  ['the repeats of a key held down stay in their field', async (s) => {
    const second = await point(s, FIELD, 'second');
    xdotool('mousemove', second.x, second.y, 'keydown', 'x', 'sleep', '0.8', 'keyup', 'x', 'click', 1);
    const clickedAt = Date.now();
    typeText('ok');
    const o = await outcome(s);
    const repeats = o.log.filter((e) => e.type === 'keydown' && e.repeat).length;
    return [staged(o, clickedAt), repeats > 0 && /^x+$/.test(o.first) && o.second === 'ok',
      `${repeats} repeats seen, first ${JSON.stringify(o.first)}, second ${JSON.stringify(o.second)}`];
  }],
  ['a double click selects the word it was made on, as one double click', async (s) => {
    const word = await point(s, WORD, 'beta', 0.5);
    xdotool('mousemove', word.x, word.y);
    typeText('ab');
    xdotool('click', '--repeat', 2, '--delay', 60, 1);
    const clickedAt = Date.now();
    const o = await outcome(s);
    const downs = o.log.filter((e) => e.type === 'mousedown').map((e) => e.detail);
    const doubles = o.log.filter((e) => e.type === 'dblclick').length;
    return [staged(o, clickedAt),
      o.first === 'ab' && o.selection === 'beta' && JSON.stringify(downs) === '[1,2]' && doubles === 1,
      `first ${JSON.stringify(o.first)}, selected ${JSON.stringify(o.selection)}, mousedown details ${JSON.stringify(downs)}, ${doubles} dblclick`];
  }],
  ['a drag selects from where the button went down to where it came up', async (s) => {
    const from = await point(s, WORD, 'alpha', 0);
    const to = await point(s, WORD, 'gamma', 1);
    xdotool('mousemove', from.x, from.y);
    typeText('cd');
    xdotool('mousedown', 1, 'mousemove', Math.round((from.x + to.x) / 2), from.y, 'mousemove', to.x + 2, to.y, 'mouseup', 1);
    const clickedAt = Date.now();
    const o = await outcome(s);
    return [staged(o, clickedAt), o.first === 'cd' && o.selection.trim() === 'alpha beta gamma',
      `first ${JSON.stringify(o.first)}, selected ${JSON.stringify(o.selection)}`];
  }],
];

async function main() {
  const s = await Session.start(DRIVER, HOST, ['--automation', '/__test__/fields.html'], SHOTS);
  try {
    await s.element('css', '#first', null, 60_000);
    for (const [name, stage] of CASES) {
      // A machine too slow to click within the page's busy time does not stage the fault;
      // such a round says nothing and is tried again.
      let result;
      for (let attempt = 0; attempt < 3; attempt += 1) {
        await reset(s);
        result = await stage(s);
        if (result[0]) break;
      }
      const [wasStaged, ok, detail] = result;
      check(`while the page is busy with a key: ${name}`, wasStaged && ok,
        wasStaged ? detail : `the click never came while the page was busy (${detail})`);
    }
  } finally {
    await s.end();
  }
}

await run(main);
