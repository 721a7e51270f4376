// Typing into the real window as a person does: the X server's own keyboard and mouse
// (xdotool), 25 characters a second, a click from field to field, while an item with a live
// one-time code is selected underneath the editor. WebDriver only prepares the vault and reads
// back what was saved; every character and click of the test itself goes through X.
// Prints "ok - …"/"not ok - …" per check and "typing: N passed, M failed" last.
//   DRIVER: a WebKitWebDriver address; HOST: the test host binary; SHOTS: the screenshot folder.
import { mkdirSync } from 'node:fs';
import { tally } from './tally.mjs';
import { Session } from './webdriver.mjs';
import { pageOrigin, xdotool } from './x11.mjs';

const { DRIVER, HOST, SHOTS } = process.env;
mkdirSync(SHOTS, { recursive: true });

const PASSWORD = 'Typing-test-Passw0rd!';
const KEY_DELAY_MS = 40; // 25 characters a second
const MOUSE_TRAVEL_S = '0.1'; // from the end of one field to the click on the next

const { check, run } = tally('typing');

/** Moves the pointer onto the element found by kind and value, and clicks it. */
async function clickAt(s, kind, value, scope) {
  const el = await s.element(kind, value, scope);
  // A field below the dialog's fold is scrolled to first, as a person would with the wheel.
  const r = await s.script(`arguments[0].scrollIntoView({ block: 'nearest' });
    const b = arguments[0].getBoundingClientRect();
    return { x: b.left + Math.min(b.width / 2, 40), y: b.top + b.height / 2, h: window.innerHeight };`,
  { 'element-6066-11e4-a52e-4f735466cecf': el });
  const origin = pageOrigin(r.h);
  xdotool('mousemove', Math.round(origin.x + r.x), Math.round(origin.y + r.y), 'sleep', MOUSE_TRAVEL_S, 'click', 1);
}

const typeText = (text) => xdotool('type', '--delay', KEY_DELAY_MS, '--', text);

/** The values the editor shows for each label, read from its inputs. */
async function editorValues(s, labels) {
  const out = {};
  for (const label of labels) {
    const el = await s.element('label', label, '[role=dialog]');
    out[label] = await s.script('return arguments[0].value;', { 'element-6066-11e4-a52e-4f735466cecf': el });
  }
  return out;
}

async function prepare(s) {
  await s.element('css', '.auth-screen', null, 60_000);
  await s.type('label', 'ACCOUNT (EMAIL)', 'typing@example.com');
  await s.type('label', 'MASTER PASSWORD', PASSWORD);
  await s.type('label', 'CONFIRM MASTER PASSWORD', PASSWORD);
  await s.click('css', 'button.auth-submit');
  await s.element('css', '.workspace', null, 60_000);
  await s.gone('css', '.auth-screen', 60_000);
  await s.click('button', 'New');
  await s.click('button', 'Login', '[role=menu]');
  await s.type('label', 'Login name', 'Code holder', '[role=dialog]');
  await s.type('label', 'Authenticator (TOTP secret)', 'JBSWY3DPEHPK3PXP', '[role=dialog]');
  await s.click('button', 'Save', '[role=dialog]');
  await s.gone('css', '[role=dialog]');
  await s.click('row', 'Code holder');
  await s.element('css', '.otp-block .otp-code');
}

// Each case: the type picked in the New menu, then [field label, text] in the order typed.
const CASES = [
  ['Login', [
    ['Login name', 'Stripe dashboard'],
    ['Username / Email', 'ops+billing@example.com'],
    ['Password', 'pk_live-51HxTEST&9z'],
    ['Tags (comma separated)', 'payments, prod'],
  ]],
  ['API Key', [
    ['API Key name', 'Stripe'],
    ['Provider', 'test provider'],
    ['Key / Token', 'sk_test_51HxTESTkey42'],
    ['Endpoint / Base URL', 'https://api.stripe.example/v1'],
  ]],
];

async function main() {
  const s = await Session.start(DRIVER, HOST, ['--automation', '/'], SHOTS);
  try {
    await prepare(s);
    for (const [type, fields] of CASES) {
      const name = fields[0][1];
      const codeShown = (await s.find('css', '.otp-block .otp-code')) !== null;
      await clickAt(s, 'button', 'New');
      await clickAt(s, 'button', type, '[role=menu]');
      await s.element('css', '[role=dialog]');
      for (const [label, text] of fields) {
        await clickAt(s, 'label', label, '[role=dialog]');
        typeText(text);
      }
      await clickAt(s, 'button', 'Save', '[role=dialog]');
      await s.gone('css', '[role=dialog]');
      await s.until(`"${name}" listed`, async () => (await s.find('row', name)) !== null, 10_000).catch(() => null);
      const listed = (await s.find('row', name)) !== null;
      let saved = null;
      if (listed) {
        await s.click('row', name);
        await s.click('button', 'Edit');
        saved = await editorValues(s, fields.map(([label]) => label));
        await s.screenshot(`typing-${type.replace(/\W+/g, '-').toLowerCase()}`);
        await s.click('button', 'Cancel', '[role=dialog]');
        await s.gone('css', '[role=dialog]');
      }
      const expected = Object.fromEntries(fields);
      const rows = listed ? null : await s.texts('.list-scroll .row .row-name');
      check(`${type}: typed with a one-time code shown underneath, saved exactly as typed`,
        codeShown && listed && JSON.stringify(saved) === JSON.stringify(expected),
        listed ? `code shown ${codeShown}, saved ${JSON.stringify(saved)}`
          : `code shown ${codeShown}, not listed; the list holds ${JSON.stringify(rows)}`);
      // The next case starts from the item with the code again.
      await s.click('row', 'Code holder');
      await s.element('css', '.otp-block .otp-code');
    }
  } finally {
    await s.end();
  }
}

await run(main);
