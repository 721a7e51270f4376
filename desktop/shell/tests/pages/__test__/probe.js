// Page-side checks of the window test. Results go to the test's receiver on loopback (the
// policy lets the page reach http://127.0.0.1:*). Query: port, mode (page|write|read|clip),
// value.
const q = new URLSearchParams(location.search);
const report = (what, data) =>
  fetch(`http://127.0.0.1:${q.get('port')}/${what}`, { method: 'POST', mode: 'no-cors', body: JSON.stringify(data) });

async function pageChecks() {
  const r = { secure: window.isSecureContext, origin: location.origin };
  try {
    const key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const ct = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, new TextEncoder().encode('x'));
    const pt = await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, key, ct);
    r.crypto = new TextDecoder().decode(pt) === 'x';
  } catch (e) { r.crypto = String(e); }
  let violation = false;
  document.addEventListener('securitypolicyviolation', () => { violation = true; });
  window.inlineRan = false;
  const s = document.createElement('script');
  s.textContent = 'window.inlineRan = true;';
  document.head.appendChild(s);
  try { r.evalRan = eval('1 + 1') === 2; } catch { r.evalRan = false; }
  await new Promise((res) => setTimeout(res, 300));
  r.inlineRan = window.inlineRan;
  r.violation = violation;
  try {
    await fetch('http://example.invalid:1/', { mode: 'no-cors' });
    r.plainHttpFetch = 'allowed';
  } catch { r.plainHttpFetch = 'refused'; }
  await report('page', r);
}

if (q.get('mode') === 'page') {
  pageChecks().then(() => {
    // A file: address (as a dropped file would bring) must not replace the page.
    location.href = 'file:///etc/hostname';
    setTimeout(() => report('stayed', { href: location.href }), 1500);
  });
}
if (q.get('mode') === 'write') {
  localStorage.setItem('probe', q.get('value'));
  report('written', { value: localStorage.getItem('probe') });
}
if (q.get('mode') === 'read') report('read', { value: localStorage.getItem('probe') });
if (q.get('mode') === 'clip') {
  // As the interface does: copy on a click, clear 25 s after the last copy (no gesture then).
  document.getElementById('copy').addEventListener('click', async () => {
    try {
      await navigator.clipboard.writeText(q.get('value'));
      report('copied', { ok: true });
    } catch (e) { report('copied', { ok: false, error: String(e) }); }
    setTimeout(async () => {
      try {
        await navigator.clipboard.writeText('');
        report('cleared', { ok: true });
      } catch (e) { report('cleared', { ok: false, error: String(e) }); }
    }, 25000);
  });
  report('ready', {});
}
if (q.get('mode') === 'stream') {
  // Writes a growing counter until the window closes; each write is reported once done.
  let n = 0;
  const tick = () => {
    n += 1;
    localStorage.setItem('probe', `${q.get('value')}-${n}`);
    report('streamed', { n });
    setTimeout(tick, 10);
  };
  tick();
}
if (q.get('mode') === 'download') {
  // The settings dialog's export: an <a download> of a blob: address, here twice with one name.
  const save = () => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([q.get('value')], { type: 'application/json' }));
    a.download = 'qorv-vault-export-2026-01-01.json';
    document.body.appendChild(a);
    a.click();
    a.remove();
  };
  save();
  setTimeout(() => { save(); report('downloaded', {}); }, 700);
}
if (q.get('mode') === 'confirm') {
  // The question the interface asks before a delete, with a long name in it; answered twice by
  // the test through the window's own dialog: first with Enter (the default), then with OK.
  const name = `${'Sehr-langer-Eintragsname-'.repeat(8)}Ende`;
  report('ready', {}).then(() => setTimeout(() => {
    const first = confirm(`Delete "${name}"? This cannot be undone.`);
    report('first', { answer: first }).then(() => {
      const second = confirm(`Delete "${name}"? This cannot be undone.`);
      report('second', { answer: second });
    });
  }, 200));
}

// The same checks on IndexedDB, where the interface keeps the vault: each write is reported once
// its transaction has completed.
const idb = () => new Promise((resolve, reject) => {
  const r = indexedDB.open('probe', 1);
  r.onupgradeneeded = () => r.result.createObjectStore('kv');
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});
const idbPut = (db, value) => new Promise((resolve, reject) => {
  const tx = db.transaction('kv', 'readwrite', { durability: 'strict' });
  tx.objectStore('kv').put(value, 'probe');
  tx.oncomplete = resolve;
  tx.onerror = tx.onabort = () => reject(tx.error);
});
const idbGet = (db) => new Promise((resolve, reject) => {
  const r = db.transaction('kv', 'readonly').objectStore('kv').get('probe');
  r.onsuccess = () => resolve(r.result ?? null);
  r.onerror = () => reject(r.error);
});
if (q.get('mode') === 'idb-write') {
  idb().then(async (db) => {
    await idbPut(db, q.get('value'));
    report('written', { value: await idbGet(db) });
  }).catch((e) => report('written', { error: String(e) }));
}
if (q.get('mode') === 'idb-read') {
  idb().then(async (db) => report('read', { value: await idbGet(db) })).catch((e) => report('read', { error: String(e) }));
}
if (q.get('mode') === 'idb-stream') {
  idb().then(async (db) => {
    for (let n = 1; ; n++) {
      await idbPut(db, `${q.get('value')}-${n}`);
      report('streamed', { n });
      await new Promise((r) => setTimeout(r, 10));
    }
  }).catch((e) => report('streamed', { error: String(e) }));
}
