import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import {
  NOT_A_SYNC_SERVER,
  apiBase,
  encodeAccount,
  loginAccount,
  lookupKdf,
  pullChanges,
  pullVault,
  pushChanges,
  pushVault,
  registerAccount,
  changeProof,
} from './api';
import type { EncryptedVault } from '../engine';

// A scripted HTTP responder on loopback: each test sets the next answer and reads what was sent.
interface Seen {
  method: string;
  url: string;
  headers: IncomingMessage['headers'];
  body: string;
}
interface Scripted {
  status: number;
  body?: string;
  destroy?: boolean; // drop the connection instead of answering
  retryAfter?: string;
  hang?: boolean; // never answer
}

let server: Server;
let base: string;
let seen: Seen[] = [];
let next: Scripted = { status: 200, body: '{}' };

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = '';
    req.on('data', (c: Buffer) => (body += c.toString('utf8')));
    req.on('end', () => {
      seen.push({ method: req.method!, url: req.url!, headers: req.headers, body });
      if (next.destroy) {
        req.socket.destroy();
        return;
      }
      if (next.hang) return;
      const headers: Record<string, string> = { 'content-type': 'application/json' };
      if (next.retryAfter) headers['retry-after'] = next.retryAfter;
      res.writeHead(next.status, headers);
      res.end(next.body ?? '');
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));
beforeEach(() => {
  seen = [];
  next = { status: 200, body: '{}' };
});

const vault: EncryptedVault = {
  header: {
    version: 1,
    account: 'a@b.c',
    kdf: { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
    wrappedVaultKey: { iv: 'aXZpdml2aXZpdml2', ct: 'd3JhcHBlZA', v: 1 },
    createdAt: 1,
  },
  records: [],
  folders: [],
};
const proof = 'P'.repeat(43);
const proof2 = 'Q'.repeat(43);
const token = 'tok.secret';

describe('percent-encoding of the account', () => {
  it.each([
    ['a+b@c.d', 'a%2Bb%40c.d'],
    ["AZaz09-_.!~*'()", "AZaz09-_.!~*'()"],
    ['a b/c?d&e=f#g%', 'a%20b%2Fc%3Fd%26e%3Df%23g%25'],
    ['é', '%C3%A9'],
    ['名', '%E5%90%8D'],
    ['😀', '%F0%9F%98%80'],
  ])('%s → %s', (account, encoded) => {
    expect(encodeAccount(account)).toBe(encoded);
  });

  it('agrees with encodeURIComponent on well-formed text', () => {
    const sample = "x+y@z.w ~*'()!-_. é名😀\u0000\u007f";
    expect(encodeAccount(sample)).toBe(encodeURIComponent(sample));
  });

  it('does not throw on a lone surrogate', () => {
    expect(encodeAccount('a\ud800')).toBe('a%EF%BF%BD');
  });
});

describe('requests', () => {
  it('strips exactly one trailing slash from the base URL', async () => {
    expect(apiBase('http://h/x/')).toBe('http://h/x');
    expect(apiBase('http://h/x//')).toBe('http://h/x/');
    next = { status: 404 };
    await lookupKdf(base + '/', 'a');
    await lookupKdf(base, 'a');
    expect(seen.map((s) => s.url)).toEqual(['/api/kdf?account=a', '/api/kdf?account=a']);
  });

  it('sends compact bodies in the fixed key order, JSON content type everywhere, bearer only on pull and push', async () => {
    next = { status: 200, body: '{"token":"t1"}' };
    await registerAccount(base, 'a+b@c.d', proof, vault);
    await loginAccount(base, 'a+b@c.d', proof);
    next = { status: 200, body: '{"kdf":{"alg":"argon2id"}}' };
    await lookupKdf(base, 'a+b@c.d');
    next = { status: 200, body: JSON.stringify({ vault, version: 3 }) };
    await pullVault(base, token);
    next = { status: 200, body: '{"version":4,"updatedAt":99}' };
    await pushVault(base, token, vault, 3);
    next = { status: 200, body: '{"token":"t2","version":5}' };
    await changeProof(base, token, proof, proof2, 4, vault);

    expect(seen.map((s) => `${s.method} ${s.url}`)).toEqual([
      'POST /api/register',
      'POST /api/login',
      'GET /api/kdf?account=a%2Bb%40c.d',
      'GET /api/vault',
      'PUT /api/vault',
      'POST /api/account/proof',
    ]);
    for (const s of seen) expect(s.headers['content-type']).toBe('application/json');
    expect(seen.map((s) => s.headers.authorization)).toEqual([
      undefined,
      undefined,
      undefined,
      `Bearer ${token}`,
      `Bearer ${token}`,
      `Bearer ${token}`,
    ]);
    const v = JSON.stringify(vault);
    expect(seen[0].body).toBe(`{"account":"a+b@c.d","authProof":"${proof}","vault":${v}}`);
    expect(seen[1].body).toBe(`{"account":"a+b@c.d","authProof":"${proof}"}`);
    expect(seen[2].body).toBe('');
    expect(seen[3].body).toBe('');
    expect(seen[4].body).toBe(`{"vault":${v},"baseVersion":3}`);
    expect(seen[5].body).toBe(`{"authProof":"${proof}","newAuthProof":"${proof2}","baseVersion":4,"vault":${v}}`);
    // neither the proof nor the token ever appear in a URL
    for (const s of seen) expect(s.url).not.toMatch(/PPPP|tok/);
  });

  it('returns what the server answered', async () => {
    next = { status: 201, body: '{"token":"t1","extra":1}' };
    expect(await registerAccount(base, 'a', proof, vault)).toEqual({ token: 't1', extra: 1 });
    next = { status: 200, body: '{"kdf":{"alg":"argon2id","t":1}}' };
    expect(await lookupKdf(base, 'a')).toEqual({ alg: 'argon2id', t: 1 });
    next = { status: 200, body: '{"other":1}' };
    expect(await lookupKdf(base, 'a')).toBeNull();
    next = { status: 200, body: JSON.stringify({ vault, version: 7 }) };
    expect(await pullVault(base, token)).toEqual({ vault, version: 7 });
    next = { status: 200, body: '{"version":8,"updatedAt":1234}' };
    expect(await pushVault(base, token, vault, 7)).toEqual({ accepted: true, version: 8, updatedAt: 1234 });
    next = { status: 409, body: JSON.stringify({ vault, version: 9 }) };
    expect(await pushVault(base, token, vault, 7)).toEqual({ accepted: false, vault, version: 9 });
    next = { status: 200, body: '{"token":"t2","version":10}' };
    expect(await changeProof(base, token, proof, proof2, 9, vault)).toEqual({ accepted: true, token: 't2', version: 10 });
    next = { status: 409, body: JSON.stringify({ vault, version: 11 }) };
    expect(await changeProof(base, token, proof, proof2, 9, vault)).toEqual({ accepted: false, vault, version: 11 });
  });
});

describe('failures', () => {
  type Call = () => Promise<unknown>;
  const register: Call = () => registerAccount(base, 'a', proof, vault);
  const login: Call = () => loginAccount(base, 'a', proof);
  const kdf: Call = () => lookupKdf(base, 'a');
  const pull: Call = () => pullVault(base, token);
  const push: Call = () => pushVault(base, token, vault, 1);
  const change: Call = () => changeProof(base, token, proof, proof2, 1, vault);

  it.each<[string, Call, Scripted, string]>([
    ['register refusal with error', register, { status: 409, body: '{"error":"Account already exists"}' }, 'Account already exists'],
    ['register refusal, empty body', register, { status: 500, body: '' }, 'register failed (500)'],
    ['register refusal, JSON without error', register, { status: 400, body: '{"message":"x"}' }, 'register failed (400)'],
    ['register refusal, non-JSON body', register, { status: 502, body: '<html>bad gateway</html>' }, 'register failed (502)'],
    ['login refusal with error', login, { status: 401, body: '{"error":"Invalid account or master password"}' }, 'Invalid account or master password'],
    ['login refusal, empty body', login, { status: 401, body: '' }, 'login failed (401)'],
    ['login refusal, error not text', login, { status: 429, body: '{"error":{"x":1}}' }, 'login failed (429)'],
    ['kdf refusal', kdf, { status: 500, body: '{"error":"ignored"}' }, 'kdf lookup failed (500)'],
    ['kdf refusal 401', kdf, { status: 401 }, 'kdf lookup failed (401)'],
    ['pull refusal', pull, { status: 401, body: '{"error":"ignored"}' }, 'pull failed (401)'],
    ['push refusal', push, { status: 500, body: '' }, 'push failed (500)'],
    ['push refusal 400', push, { status: 400, body: '{"error":"bad vault"}' }, 'The sync server refused this vault: bad vault'],
    ['push refusal 413', push, { status: 413, body: '{"error":"Request body too large"}' }, 'The sync server refused this vault: Request body too large'],
    ['push refusal 400 without a reason', push, { status: 400, body: '{}' }, 'push failed (400)'],
    ['push failure with the server\'s words', push, { status: 503, body: '{"error":"Service Unavailable"}' }, 'Service Unavailable'],
    ['proof change refused for its vault', change, { status: 400, body: '{"error":"header account differs"}' }, 'The sync server refused this vault: header account differs'],
    ['register refused for its vault', register, { status: 400, body: '{"error":"record id not base64url"}' }, 'The sync server refused this vault: record id not base64url'],
    ['a reason with control characters and no end', push, { status: 400, body: JSON.stringify({ error: `a\u0007b\u202e${'x'.repeat(1000)}` }) },
      `The sync server refused this vault: a b ${'x'.repeat(295)}\u2026`],
    ['proof change refusal', change, { status: 401, body: '' }, 'proof change failed (401)'],
    ['proof change answer without token', change, { status: 200, body: '{"version":2}' }, 'proof change answer carries no token'],
    ['throttled login with its own time', login, { status: 429, body: '{"error":"Too many failed attempts; try again in 7 s"}' }, 'Too many failed attempts; try again in 7 s'],
    ['throttled login with Retry-After only', login, { status: 429, body: '', retryAfter: '12' }, 'Too many attempts; try again in 12 s'],
  ])('%s', async (_name, call, scripted, message) => {
    next = scripted;
    await expect(call()).rejects.toMatchObject({ message });
  });

  it.each<[string, Call, number]>([
    ['login', login, 200],
    ['register', register, 201],
    ['kdf', kdf, 200],
    ['pull', pull, 200],
    ['push', push, 200],
    ['push conflict', push, 409],
  ])('a %s answer (%i) that is not JSON says the address is no sync server', async (_name, call, status) => {
    for (const body of ['not json', '<!doctype html><html><body>page</body></html>', '']) {
      next = { status, body };
      await expect(call()).rejects.toMatchObject({ name: 'SyncApiError', message: NOT_A_SYNC_SERVER, status });
    }
  });

  it('a 2xx login without a token fails rather than pulling with nothing', async () => {
    next = { status: 200, body: '{}' };
    await expect(login()).rejects.toThrow('login answer carries no token');
  });

  it('a pull or conflict answer without a vault fails with a clear message', async () => {
    next = { status: 200, body: '{"version":1}' };
    await expect(pull()).rejects.toThrow('The server sent no usable vault');
    next = { status: 409, body: '{"vault":null,"version":2}' };
    await expect(push()).rejects.toThrow('The server sent no usable vault');
  });

  it('a transport failure carries the transport message and no secret', async () => {
    const probe = async (call: Call) => {
      try {
        await call();
      } catch (e) {
        return (e as Error).message;
      }
      throw new Error('expected a failure');
    };
    next = { status: 200, destroy: true };
    const dropped = await probe(pull);
    expect(dropped.length).toBeGreaterThan(0);
    expect(dropped).not.toContain(token);
    // nothing listens on port 9 of loopback
    const refused = await probe(() => loginAccount('http://127.0.0.1:9', 'a', proof));
    let native = '';
    try {
      await fetch('http://127.0.0.1:9/');
    } catch (e) {
      native = (e as Error).message;
    }
    // Said in words, with the address, not in the transport's own
    expect(refused).toBe('Sync server unreachable: nothing answered at 127.0.0.1:9. Check the sync server address and that the server is running.');
    expect(refused).not.toContain(native);
    expect(refused).not.toContain(proof);
    // A user name or a query in the typed address is not repeated
    const withUser = await probe(() => loginAccount('http://someone:pw@127.0.0.1:9/?k=v', 'a', proof));
    expect(withUser).toContain('at 127.0.0.1:9.');
    expect(withUser).not.toMatch(/someone|pw|k=v/);
  });

  it('a server that does not answer in time fails as a time-out, not as a refusal', async () => {
    next = { status: 200, hang: true };
    const err = await loginAccount(base, 'a', proof, { timeoutMs: 150 }).catch((e: Error) => e);
    expect(err).toMatchObject({ name: 'SyncApiError', status: null, message: 'The sync server did not answer within 150 ms.' });
  });

  it("the caller's abort stays an abort", async () => {
    next = { status: 200, hang: true };
    const controller = new AbortController();
    const pending = pullVault(base, token, { signal: controller.signal });
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('uses an injected transport', async () => {
    const calls: string[] = [];
    const fake = async (url: string) => {
      calls.push(url);
      return new Response('{"token":"z"}', { status: 200 });
    };
    expect(await loginAccount('http://x.test/', 'a', proof, { fetch: fake })).toEqual({ token: 'z' });
    expect(calls).toEqual(['http://x.test/api/login']);
  });
});

describe('changes', () => {
  const vault = { header: { account: 'a' }, records: [], folders: [] } as unknown as EncryptedVault;
  const rec = '{"id":"r1","type":"login","cipher":{"iv":"i","ct":"c","v":1},"updatedAt":1}';

  it('asks for what changed since a version and pushes the changed records as a compare-and-set', async () => {
    next = { status: 200, body: `{"version":4,"records":[${rec}],"removed":["r2"]}` };
    expect(await pullChanges(base, 'tok', 3)).toEqual({ version: 4, full: false, records: [JSON.parse(rec)], removed: ['r2'] });
    expect(seen[0]).toMatchObject({ method: 'GET', url: '/api/vault/changes?since=3' });
    expect(seen[0].headers.authorization).toBe('Bearer tok');

    next = { status: 200, body: '{"version":5,"updatedAt":9}' };
    expect(await pushChanges(base, 'tok', vault, 4)).toEqual({ accepted: true, version: 5, updatedAt: 9 });
    expect(seen[1]).toMatchObject({ method: 'POST', url: '/api/vault/changes', body: `{"baseVersion":4,"vault":${JSON.stringify(vault)}}` });

    next = { status: 409, body: `{"version":6,"header":{"account":"a"},"records":[],"removed":[]}` };
    expect(await pushChanges(base, 'tok', vault, 4)).toEqual({
      accepted: false, changes: { version: 6, full: false, header: { account: 'a' }, records: [], removed: [] },
    });
  });

  it.each([
    ['no version', '{"records":[],"removed":[]}'],
    ['records that are not records', '{"version":1,"records":[{"type":"login"}],"removed":[]}'],
    ['removed ids that are not text', '{"version":1,"records":[],"removed":[7]}'],
    ['a header that is no object', '{"version":1,"header":"h","records":[],"removed":[]}'],
    ['folders that are no list', '{"version":1,"records":[],"removed":[],"folders":{}}'],
    ['a whole vault without its header', '{"version":1,"full":true,"records":[],"removed":[]}'],
  ])('refuses an answer with %s', async (_what, body) => {
    next = { status: 200, body };
    await expect(pullChanges(base, 'tok', 1)).rejects.toThrow('The server sent no usable changes');
    next = { status: 409, body };
    await expect(pushChanges(base, 'tok', vault, 1)).rejects.toThrow('The server sent no usable changes');
  });

  it('a refused pull carries its status, as the whole pull does', async () => {
    next = { status: 404, body: '{"error":"Not found"}' };
    await expect(pullChanges(base, 'tok', 1)).rejects.toMatchObject({ message: 'pull failed (404)', status: 404 });
  });
});
