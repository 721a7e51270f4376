// The lying proxy in front of the real server binary: what the device receives and what the
// server actually stored must be told apart, or the tests built on the proxy prove nothing.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { answerWith, delay, dropAfterCommit, fail500, hang, rewriteJson, startLyingProxy, type LyingProxy } from './lying-proxy';
import { serverBinaryPresent, startServer, type RunningServer } from './server-process';

const present = serverBinaryPresent();

// A well-formed wrapped key (48 bytes) that differs per marker.
const wrapped = (marker: string) => Buffer.from(marker.padEnd(48, '.')).toString('base64url');

const vault = (account: string, marker: string) => ({
  header: {
    version: 1,
    account,
    kdf: { alg: 'argon2id', t: 2, m: 32768, p: 1, salt: 'c2FsdHNhbHRzYWx0c2FsdA' },
    wrappedVaultKey: { v: 1, iv: 'aXZpdml2aXZpdml2', ct: wrapped(marker) },
    createdAt: 1,
  },
  records: [],
  folders: [],
});

let n = 0;
const newAccount = () => `proxy+${Date.now()}-${++n}@example.com`;
const proof = 'A'.repeat(43);

async function call(base: string, method: string, path: string, body?: unknown, token?: string, signal?: AbortSignal) {
  const headers: Record<string, string> = { 'content-type': 'application/json' };
  if (token) headers.authorization = `Bearer ${token}`;
  const res = await fetch(base + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body), signal });
  return { status: res.status, json: (await res.json()) as Record<string, any> };
}

describe.skipIf(!present)('lying proxy in front of the real server', () => {
  let server: RunningServer;
  let proxy: LyingProxy;
  let account: string;
  let token: string;

  beforeAll(async () => {
    server = await startServer();
    proxy = await startLyingProxy(server.url);
  });
  afterAll(async () => {
    await proxy.close();
    await server.dispose();
  });
  beforeEach(async () => {
    proxy.clear();
    account = newAccount();
    const reg = await call(server.url, 'POST', '/api/register', { account, authProof: proof, vault: vault(account, 'first') });
    token = reg.json.token;
  });

  it('forwards faithfully when no hook matches, including the query', async () => {
    const kdf = await call(proxy.url, 'GET', `/api/kdf?account=${encodeURIComponent(account)}`);
    expect(kdf.status).toBe(200);
    expect(kdf.json.kdf.t).toBe(2);
    const pulled = await call(proxy.url, 'GET', '/api/vault', undefined, token);
    expect(pulled.json.vault.header.wrappedVaultKey.ct).toBe(wrapped('first'));
  });

  it('rewrites what the device sees while the server keeps the truth', async () => {
    proxy.on({ method: 'GET', path: '/api/vault' }, rewriteJson((body) => ({ ...body, version: body.version - 1 })));
    const lied = await call(proxy.url, 'GET', '/api/vault', undefined, token);
    const truth = await call(server.url, 'GET', '/api/vault', undefined, token);
    expect(lied.json.version).toBe(truth.json.version - 1);
  });

  it('answers in the server place without the server seeing the request', async () => {
    proxy.on({ method: 'PUT', path: '/api/vault', times: 1 }, fail500());
    const failed = await call(proxy.url, 'PUT', '/api/vault', { vault: vault(account, 'second'), baseVersion: 1 }, token);
    expect(failed.status).toBe(500);
    expect((await call(server.url, 'GET', '/api/vault', undefined, token)).json.vault.header.wrappedVaultKey.ct).toBe(wrapped('first'));
    // the hook was for one request only: the next one passes
    const passed = await call(proxy.url, 'PUT', '/api/vault', { vault: vault(account, 'second'), baseVersion: 1 }, token);
    expect(passed.status).toBe(200);
  });

  it('drops the answer after the server committed', async () => {
    proxy.on({ method: 'PUT', path: '/api/vault' }, dropAfterCommit());
    await expect(call(proxy.url, 'PUT', '/api/vault', { vault: vault(account, 'second'), baseVersion: 1 }, token)).rejects.toThrow();
    const truth = await call(server.url, 'GET', '/api/vault', undefined, token);
    expect(truth.json.vault.header.wrappedVaultKey.ct).toBe(wrapped('second'));
    expect(proxy.requests.at(-1)).toEqual({ method: 'PUT', path: '/api/vault', outcome: 'dropped' });
  });

  it('delays, or holds an answer until the device gives up', async () => {
    proxy.on({ path: '/api/kdf', times: 1 }, delay(50, answerWith(429, { error: 'slow down' })));
    expect((await call(proxy.url, 'GET', `/api/kdf?account=${encodeURIComponent(account)}`)).status).toBe(429);

    proxy.on({ path: '/api/vault' }, hang());
    await expect(call(proxy.url, 'GET', '/api/vault', undefined, token, AbortSignal.timeout(200))).rejects.toThrow();
    expect(proxy.requests.at(-1)?.outcome).toBe('hung');
  });
});
