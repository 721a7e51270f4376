// Bytes on the wire (request and answer, heads included) of an idle sync and of one edit, for
// the whole-document routes and for the routes that carry what changed, against the real
// server at SYNC_SERVER_URL, side by side in one run. Login is the same for both and is left
// out. Each request goes over a connection of its own, whose byte counts are read when it
// closes.
import http from 'node:http';
import crypto from 'node:crypto';

const base = new URL(process.env.SYNC_SERVER_URL);
const sizes = (process.env.ITEMS || '1000,10000').split(',').map(Number);
// A server from before the routes of changes is measured on the whole-document routes only.
const wholeOnly = process.env.WHOLE_ONLY === '1';
const label = process.env.LABEL || 'this build';

function request(method, path, token, body) {
  return new Promise((resolve, reject) => {
    const headers = { 'content-type': 'application/json' };
    if (token) headers.authorization = `Bearer ${token}`;
    if (body !== undefined) headers['content-length'] = Buffer.byteLength(body);
    const started = process.hrtime.bigint();
    const req = http.request(
      { host: base.hostname, port: base.port, method, path, headers, agent: false },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          const ms = Number(process.hrtime.bigint() - started) / 1e6;
          const socket = req.socket;
          const text = Buffer.concat(chunks).toString();
          socket.destroy();
          resolve({ status: res.statusCode, text, sent: socket.bytesWritten, received: socket.bytesRead, ms });
        });
      },
    );
    req.on('error', reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const b64 = (n) => crypto.randomBytes(n).toString('base64url');

function header(account) {
  return JSON.stringify({
    version: 1, account,
    kdf: { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: b64(16) },
    wrappedVaultKey: { iv: b64(12), ct: b64(48), v: 1 },
    createdAt: 1700000000000,
  });
}

// About 380 bytes, like a login item's record.
function record(id, at) {
  return JSON.stringify({ id, type: 'login', cipher: { iv: b64(12), ct: b64(240), v: 1 }, updatedAt: at });
}

const doc = (h, records) => `{"header":${h},"records":[${records.join(',')}],"folders":[]}`;

async function measure(items) {
  const account = `bench-${items}-${b64(6)}@example.com`;
  const proof = b64(32);
  const h = header(account);
  const records = Array.from({ length: items }, (_, i) => record(b64(16), 1700000000000 + i));
  const reg = await request('POST', '/api/register', null,
    `{"account":${JSON.stringify(account)},"authProof":"${proof}","vault":${doc(h, records)}}`);
  if (reg.status !== 201) throw new Error(`register: ${reg.status} ${reg.text}`);
  const token = JSON.parse(reg.text).token;
  let version = 1;
  const rows = [];
  const add = (what, route, ...rs) => rows.push({
    items, what, route,
    sent: rs.reduce((n, r) => n + r.sent, 0), received: rs.reduce((n, r) => n + r.received, 0),
    ms: rs.reduce((n, r) => n + r.ms, 0),
  });

  // Idle: today a cycle pulls the whole vault and pushes it back; with deltas, one pull.
  const pull = await request('GET', '/api/vault', token);
  const push = await request('PUT', '/api/vault', token, `{"vault":${doc(h, records)},"baseVersion":${version}}`);
  if (push.status !== 200) throw new Error(`push: ${push.status}`);
  version = JSON.parse(push.text).version;
  add('idle cycle', 'whole document', pull, push);
  if (wholeOnly) {
    const pull2 = await request('GET', '/api/vault', token);
    records[items >> 1] = record(JSON.parse(records[items >> 1]).id, 1800000000000);
    const push2 = await request('PUT', '/api/vault', token, `{"vault":${doc(h, records)},"baseVersion":${version}}`);
    add('one edit', 'whole document', pull2, push2);
    return rows;
  }
  const idle = await request('GET', `/api/vault/changes?since=${version}`, token);
  add('idle cycle', 'changes', idle);

  // One edit: the whole document again, or the one record with the header and folders.
  records[items >> 1] = record(JSON.parse(records[items >> 1]).id, 1800000000000);
  const pull2 = await request('GET', '/api/vault', token);
  const push2 = await request('PUT', '/api/vault', token, `{"vault":${doc(h, records)},"baseVersion":${version}}`);
  version = JSON.parse(push2.text).version;
  add('one edit', 'whole document', pull2, push2);
  records[items >> 2] = record(JSON.parse(records[items >> 2]).id, 1800000000001);
  const pull3 = await request('GET', `/api/vault/changes?since=${version}`, token);
  const push3 = await request('POST', '/api/vault/changes', token,
    `{"baseVersion":${version},"vault":${doc(h, [records[items >> 2]])}}`);
  if (push3.status !== 200) throw new Error(`changes push: ${push3.status} ${push3.text}`);
  add('one edit', 'changes', pull3, push3);
  // The edit arriving at another device.
  const other = await request('GET', `/api/vault/changes?since=${version}`, token);
  add('another device receives it', 'changes', other);
  return rows;
}

const all = [];
for (const n of sizes) all.push(...(await measure(n)));
console.log(`--- ${label}`);
console.log('items   what                          route            sent B    received B   ms');
for (const r of all) {
  console.log(`${String(r.items).padEnd(8)}${r.what.padEnd(30)}${r.route.padEnd(17)}${String(r.sent).padStart(9)}${String(r.received).padStart(13)}${r.ms.toFixed(1).padStart(8)}`);
}
console.log(`(one record: ${record(b64(16), 1).length} B)`);
