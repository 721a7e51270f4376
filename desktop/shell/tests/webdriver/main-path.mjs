// The product's main path in the real window, driven through WebKitWebDriver: create a vault,
// add a login with a one-time code, search, lock, unlock, sync against the real server, change
// the master password, import an item whose id the server refuses, restore on a second profile,
// find the vault again after a restart, and unlock a stored vault that holds such an item; on a
// fourth profile, a vault of 30,000 items (far beyond what local storage held) opens, takes a new
// item and has it after a restart.
// Each step prints "ok - …" or "not ok - …"; the steps build on each other, so the first
// failure ends the run. Screenshots of each screen go to $SHOTS.
//   DRIVER_A … DRIVER_D: WebKitWebDriver addresses, one per profile; HOST: the test host
//   binary; SYNC_URL: the sync server; SHOTS: the screenshot folder.
import { createHmac } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { ELEMENT, Session } from './webdriver.mjs';
import { withNodeModule } from '../../../../web/bench/harness.mjs';

const { DRIVER_A, DRIVER_B, DRIVER_C, DRIVER_D, HOST, SYNC_URL, SHOTS } = process.env;
const LARGE_VAULT_ITEMS = Number(process.env.LARGE_VAULT_ITEMS ?? 30_000);
mkdirSync(SHOTS, { recursive: true });

const ACCOUNT = `window-${Date.now().toString(36)}@example.com`;
const PASSWORD = 'Window-path-Passw0rd!';
const NEW_PASSWORD = 'Rotated-window-Passw0rd-2';
const SEED = 'JBSWY3DPEHPK3PXP';
// Where an earlier version kept the window's vault document (moved to IndexedDB at the next start).
const VAULT_KEY = 'qorv-vault:v1';

let passed = 0;
let failed = 0;
const sessions = [];

/** RFC 6238 code of a base32 seed, computed here independently of the product. */
function totpAt(seed, ms) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = 0;
  let acc = 0;
  const bytes = [];
  for (const ch of seed.toUpperCase()) {
    acc = (acc << 5) | alphabet.indexOf(ch);
    bits += 5;
    if (bits >= 8) { bytes.push((acc >>> (bits - 8)) & 0xff); bits -= 8; }
  }
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(ms / 30_000)));
  const mac = createHmac('sha1', Buffer.from(bytes)).update(counter).digest();
  const off = mac[mac.length - 1] & 0xf;
  return String((mac.readUInt32BE(off) & 0x7fffffff) % 1_000_000).padStart(6, '0');
}

async function step(name, body) {
  const started = Date.now();
  const took = () => `${((Date.now() - started) / 1000).toFixed(1)} s`;
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name} (${took()})`);
  } catch (e) {
    failed += 1;
    console.log(`not ok - ${name} (${took()}): ${e.message}`);
    throw e;
  }
}

async function open(driver, shotsPrefix) {
  const s = await Session.start(driver, HOST, ['--automation', '/'], SHOTS);
  s.prefix = shotsPrefix;
  sessions.push(s);
  return s;
}

const shot = (s, name) => s.screenshot(`${s.prefix}-${name}`);
const workspace = (s) => s.element('css', '.workspace', null, 60_000).then(() => s.gone('css', '.auth-screen', 60_000));
const rowNames = (s) => s.texts('.list-scroll .row .row-name');
const sameList = (a, b) => JSON.stringify([...a].sort()) === JSON.stringify([...b].sort());

async function submitAuth(s, password) {
  await s.type('label', 'MASTER PASSWORD', password);
  await s.click('css', 'button.auth-submit');
}

async function addLogin(s, name, user, password, seed) {
  await s.click('button', 'New');
  await s.click('button', 'Login', '[role=menu]');
  await s.type('label', 'Login name', name, '[role=dialog]');
  await s.type('label', 'Username / Email', user, '[role=dialog]');
  await s.type('label', 'Password', password, '[role=dialog]');
  if (seed) await s.type('label', 'Authenticator (TOTP secret)', seed, '[role=dialog]');
}

async function saveItem(s) {
  await s.click('button', 'Save', '[role=dialog]');
  await s.gone('css', '[role=dialog]');
}

// The code shown for the selected item, read away from a 30 s boundary.
async function shownCode(s) {
  await s.until('the code away from its boundary', async () => {
    const secs = Number(await s.textOf('.otp-block .otp-secs'));
    return secs >= 3 && secs <= 28;
  }, 35_000);
  const code = await s.script('return document.querySelector(".otp-block .otp-code").getAttribute("data-code");');
  return { code, expected: totpAt(SEED, Date.now()) };
}

async function settingsOpen(s) {
  await s.click('button', 'Settings', '.sidebar');
  await s.element('label', 'Qorv Sync Server URL', '[role=dialog]');
}

async function syncNow(s) {
  await s.click('button', 'Sync now', '[role=dialog]');
  await s.until('"Synced ·" in the settings', async () =>
    /^Synced · /.test((await s.textOf('[role=dialog] .settings-sync-message')) ?? ''), 60_000);
}

async function main() {
  const a = await open(DRIVER_A, 'a');

  await step('a new vault is created in the window', async () => {
    await waitForAuth(a);
    await shot(a, '01-create');
    await createVault(a);
    await workspace(a);
    await shot(a, '02-workspace');
  });

  await step('a login with a one-time code is added and shows the right code', async () => {
    await addLogin(a, 'GitHub', 'bob', 'Tr0ub4dor&3-horse', SEED);
    await shot(a, '03-editor');
    await saveItem(a);
    await addLogin(a, 'Mailbox', 'bob@example.com', 'm4il-secret');
    await saveItem(a);
    await a.until('both items listed', async () => sameList(await rowNames(a), ['GitHub', 'Mailbox']));
    await a.click('row', 'GitHub');
    await a.element('css', '.otp-block .otp-code');
    const { code, expected } = await shownCode(a);
    if (code !== expected) throw new Error(`shows ${code}, expected ${expected}`);
    await shot(a, '04-detail');
  });

  await step('search narrows the list to matching items', async () => {
    await a.type('label', 'Search vault', 'git');
    await a.until('only GitHub listed', async () => sameList(await rowNames(a), ['GitHub']));
    await shot(a, '05-search');
    await a.type('label', 'Search vault', 'nothing-like-this');
    await a.until('nothing listed', async () => (await rowNames(a)).length === 0);
    await a.type('label', 'Search vault', '');
    await a.until('both listed again', async () => (await rowNames(a)).length === 2);
  });

  await step('lock shows the unlock screen; the master password unlocks', async () => {
    await a.click('label', 'Lock vault');
    await a.element('css', '.auth-screen');
    await shot(a, '06-locked');
    await submitAuth(a, PASSWORD);
    await workspace(a);
    await a.until('both items back', async () => sameList(await rowNames(a), ['GitHub', 'Mailbox']));
  });

  await step('the vault syncs with the real server', async () => {
    await settingsOpen(a);
    await a.type('label', 'Qorv Sync Server URL', SYNC_URL, '[role=dialog]');
    await a.click('button', 'Save settings', '[role=dialog]');
    await syncNow(a);
    await shot(a, '07-synced');
  });

  await step('the master password is changed and the server learns it', async () => {
    await a.type('label', 'Current master password', PASSWORD, '[role=dialog]');
    await a.type('label', 'New master password', NEW_PASSWORD, '[role=dialog]');
    await a.type('label', 'Confirm', NEW_PASSWORD, '[role=dialog]');
    // Every notice shown is recorded: a later one (a sync's) may replace this one between polls.
    await a.script(`window.__notices = [];
      new MutationObserver(() => document.querySelectorAll('.toast').forEach((t) => window.__notices.push(t.textContent)))
        .observe(document.body, { subtree: true, childList: true, characterData: true });`);
    await a.click('button', 'Rotate password', '[role=dialog]');
    const clicked = Date.now();
    try {
      await a.until('the change notice', async () => a.script("return window.__notices.includes('Master password changed');"), 60_000);
      console.log(`# the change notice came ${((Date.now() - clicked) / 1000).toFixed(1)} s after the click`);
    } catch (e) {
      // Say what the window showed instead, so a failure names its cause.
      const notices = await a.script('return window.__notices;').catch(() => null);
      const dialog = await a.textOf('[role=dialog]').catch(() => null);
      await shot(a, '08-password-change-failed').catch(() => undefined);
      throw new Error(`${e.message}; notices shown: ${JSON.stringify(notices)}; dialog: ${JSON.stringify(dialog)}`);
    }
    await shot(a, '08-password-changed');
    await syncNow(a);
    await a.click('button', 'Done', '[role=dialog]');
    await a.gone('css', '[role=dialog]');
  });

  await step('an imported item whose id the server refuses syncs under a fresh id', async () => {
    await settingsOpen(a);
    // Our own export, edited by hand: an id with a space, which the server takes from no one.
    const exported = JSON.stringify({
      exportedAt: '2026-12-01T10:00:00.000Z',
      items: [{ id: 'item 1', type: 'login', name: 'Spaced id', createdAt: 1, updatedAt: 2, username: 'ada', password: 'pw', uris: [] }],
    });
    await chooseFile(a, 'export.json', exported);
    await a.click('button', 'Import 1', '[role=dialog]');
    await a.until('the imported item listed', async () => (await rowNames(a)).includes('Spaced id'));
    await syncNow(a);
    const ids = await storedIds(a);
    if (ids.includes('item 1') || !ids.every((id) => /^[A-Za-z0-9_-]{1,64}$/.test(id))) throw new Error(`stored ids ${JSON.stringify(ids)}`);
    await shot(a, '08b-imported');
    await a.click('button', 'Done', '[role=dialog]');
    await a.gone('css', '[role=dialog]');
  });

  await step('a second profile restores the vault with the new password', async () => {
    const b = await open(DRIVER_B, 'b');
    await waitForAuth(b);
    await b.click('button', 'Restore');
    await b.type('label', 'SYNC SERVER', SYNC_URL);
    await b.type('label', 'ACCOUNT (EMAIL)', ACCOUNT);
    await shot(b, '09-restore');
    await submitAuth(b, NEW_PASSWORD);
    await workspace(b);
    await b.until('the restored items', async () => sameList(await rowNames(b), ['GitHub', 'Mailbox', 'Spaced id']));
    await b.click('row', 'GitHub');
    await b.element('css', '.otp-block .otp-code');
    const { code, expected } = await shownCode(b);
    if (code !== expected) throw new Error(`shows ${code}, expected ${expected}`);
    await shot(b, '10-restored');
  });

  await step('a change made just before the window closes is there at the next start, which opens locked to all but the new password', async () => {
    // Saved, and the window closed at once: the close waits for the store's open transactions.
    await addLogin(a, 'Last minute', 'eve@example.com', 'l4st-secret');
    await saveItem(a);
    await a.end();
    const again = await open(DRIVER_A, 'a2');
    await again.element('css', '.auth-screen', null, 60_000);
    await submitAuth(again, PASSWORD);
    await again.until('the wrong-password message', async () =>
      /Incorrect master password/.test((await again.textOf('.auth-screen')) ?? ''), 60_000);
    await submitAuth(again, NEW_PASSWORD);
    await workspace(again);
    await again.until('every item', async () => sameList(await rowNames(again), ['GitHub', 'Last minute', 'Mailbox', 'Spaced id']));
    await shot(again, '11-reopened');
  });

  await step('a stored vault holding an item with such an id is mended at unlock and syncs again', async () => {
    // A vault an older version stored after such an import: one of its three items has the id
    // "item 1". Its account is clear text bound to nothing sealed: here it is a new account.
    const file = JSON.parse(readFileSync(new URL('../../../../vault-format/cases/documents.json', import.meta.url), 'utf8'));
    const held = file.cases.find((c) => c.name === 'an id with a space').document;
    held.header.account = `held-${ACCOUNT}`;
    const c = await open(DRIVER_C, 'c');
    await waitForAuth(c);
    await c.script(`localStorage.setItem('${VAULT_KEY}', arguments[0]); setTimeout(() => location.reload(), 0);`, JSON.stringify(held));
    await c.until('the unlock screen of the stored vault', async () =>
      (await c.textOf('button.auth-submit'))?.includes('Unlock') && (await c.find('label', 'CONFIRM MASTER PASSWORD')) === null, 60_000);
    await submitAuth(c, file.password);
    await workspace(c);
    await c.until('its three items', async () => (await rowNames(c)).length === 3);
    await settingsOpen(c);
    await c.type('label', 'Qorv Sync Server URL', SYNC_URL, '[role=dialog]');
    await c.click('button', 'Save settings', '[role=dialog]');
    await syncNow(c);
    const ids = await storedIds(c);
    if (ids.includes('item 1') || !ids.every((id) => /^[A-Za-z0-9_-]{1,64}$/.test(id))) throw new Error(`stored ids ${JSON.stringify(ids)}`);
    await shot(c, '12-mended');
  });

  if (DRIVER_D) await largeVault();
}

// The vault is sealed by the engine in Node and put into the page's IndexedDB as the interface
// keeps it; everything after that goes through the window.
async function largeVault() {
  const { text, password, plant } = await withNodeModule('/e2e/fixtures/large-vault.ts', async (m) => ({
    text: await m.largeVaultText(LARGE_VAULT_ITEMS, `large-${Date.now().toString(36)}@example.com`),
    password: m.LARGE_VAULT_PASSWORD,
    plant: m.plantVault.toString(),
  }));
  const all = () => c.textOf('.side-count');
  let c;
  await step(`a vault of ${LARGE_VAULT_ITEMS.toLocaleString('en')} items (${(text.length / 2 ** 20).toFixed(1)} M characters) opens in the window and keeps a new item across a restart`, async () => {
    c = await open(DRIVER_D, 'd');
    await waitForAuth(c);
    const planted = await c.scriptAsync(`const done = arguments[arguments.length - 1];
      (${plant})(arguments[0]).then(() => done('ok'), (e) => done(String(e)));`, text);
    if (planted !== 'ok') throw new Error(`planting the vault: ${planted}`);
    await c.end();
    c = await open(DRIVER_D, 'd2');
    await waitForAuth(c);
    await submitAuth(c, password);
    await workspace(c);
    await c.until('every item counted', async () => (await all()) === String(LARGE_VAULT_ITEMS), 120_000);
    await shot(c, '13-large-vault');
    await addLogin(c, 'The one more', 'zed@example.com', 'one-more-secret');
    await saveItem(c);
    await c.until('the new item counted', async () => (await all()) === String(LARGE_VAULT_ITEMS + 1));
    await c.end();
    c = await open(DRIVER_D, 'd3');
    await waitForAuth(c);
    await submitAuth(c, password);
    await workspace(c);
    await c.until('every item after the restart', async () => (await all()) === String(LARGE_VAULT_ITEMS + 1), 120_000);
  });
}

// A file given to the settings' file chooser, as the user's choice in the system dialog gives it.
async function chooseFile(s, name, text) {
  const input = await s.element('label', 'Import file', '[role=dialog]');
  await s.script(`const dt = new DataTransfer();
    dt.items.add(new File([arguments[1]], arguments[2], { type: 'application/json' }));
    arguments[0].files = dt.files;
    arguments[0].dispatchEvent(new Event('change', { bubbles: true }));`, { [ELEMENT]: input }, text, name);
}

// The ids of the records in the window's own store.
// The ids of the records in the page's IndexedDB, in their stored order.
const storedIds = (s) => s.scriptAsync(`const done = arguments[arguments.length - 1];
  const r = indexedDB.open('qorv-vault');
  r.onerror = () => done(null);
  r.onsuccess = () => {
    const q = r.result.transaction('records', 'readonly').objectStore('records').getAll();
    q.onerror = () => done(null);
    q.onsuccess = () => {
      r.result.close();
      done(q.result.sort((a, b) => a.seq - b.seq).map((e) => e.record.id));
    };
  };`);

async function waitForAuth(s) {
  await s.element('css', '.auth-screen', null, 60_000);
}

async function createVault(s) {
  await s.type('label', 'ACCOUNT (EMAIL)', ACCOUNT);
  await s.type('label', 'MASTER PASSWORD', PASSWORD);
  await s.type('label', 'CONFIRM MASTER PASSWORD', PASSWORD);
  await s.click('css', 'button.auth-submit');
}

try {
  await main();
} catch {
  /* reported by its step */
} finally {
  for (const s of sessions) await s.end();
}
console.log(`webdriver: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
