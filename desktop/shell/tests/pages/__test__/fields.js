// The input-order test's page: two fields and a paragraph. Every trusted key and mouse event
// the page sees is logged, with where it landed, in #log (JSON, one entry a line), so any
// script world can read it. Setting data-slow="N" on the body makes the next keydown take
// N ms of the main thread, as a page under load would, and logs when that wait ended.
const log = document.getElementById('log');
const note = (entry) => { log.textContent += `${JSON.stringify({ ...entry, at: Date.now() })}\n`; };

addEventListener('keydown', (e) => {
  if (!e.isTrusted) return;
  note({ type: 'keydown', key: e.key, repeat: e.repeat, field: document.activeElement?.id ?? '' });
  const slow = Number(document.body.dataset.slow || 0);
  if (slow > 0) {
    delete document.body.dataset.slow;
    const end = Date.now() + slow;
    while (Date.now() < end) { /* the page is busy */ }
    note({ type: 'busy-end' });
  }
}, true);
for (const type of ['mousedown', 'mousemove', 'mouseup', 'click', 'dblclick']) {
  addEventListener(type, (e) => {
    if (e.isTrusted) note({ type, detail: e.detail, buttons: e.buttons, target: e.target.id });
  }, true);
}
