// A loopback HTTP proxy for tests that stands between a device and the real sync server and
// lies or fails on purpose. Each request is matched against the hooks in the order they were
// added; the first that matches decides what the device receives:
//   - forward unchanged (no hook, or a hook that returns undefined),
//   - a rewritten answer (the hook calls forward() and changes the body),
//   - an answer of its own (the hook never forwards: the server sees nothing),
//   - no answer at all after the server committed (dropAfterCommit),
//   - a delay, or an answer that never comes (the device's time-out or abort ends it).
// It is a test tool: bodies are buffered whole, and only loopback targets are expected.
import { createServer, request as httpRequest, type IncomingHttpHeaders, type Server } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export interface ProxiedRequest {
  method: string;
  /** Path without the query, e.g. "/api/vault". */
  path: string;
  /** The query string without "?", "" when there is none. */
  query: string;
  headers: IncomingHttpHeaders;
  body: string;
}

export interface ProxyAnswer {
  status: number;
  headers: Record<string, string>;
  body: string;
}

/** What a hook may return instead of an answer: close the connection without a word. */
export const DROP: unique symbol = Symbol('drop');

export interface HookContext extends ProxiedRequest {
  /** Sends the request to the real server (at most once) and returns its answer. */
  forward(): Promise<ProxyAnswer>;
}

export type Hook = (ctx: HookContext) => Promise<ProxyAnswer | typeof DROP | void> | ProxyAnswer | typeof DROP | void;

export interface Route {
  method?: string;
  /** Exact path, or a pattern tested against the path. */
  path: string | RegExp;
  /** How many requests this hook handles before it retires; unlimited when left out. */
  times?: number;
}

export interface SeenRequest {
  method: string;
  path: string;
  /** What the device got: a status, "dropped", or "hung". */
  outcome: number | 'dropped' | 'hung';
}

/** Sees each answer the real server gave, when it gives it (the device may never get it). */
export type UpstreamListener = (req: ProxiedRequest, answer: ProxyAnswer) => void;

export interface ProxyOptions {
  /** The loopback address the proxy connects from, so each device proxied counts as its own client. */
  sourceAddress?: string;
}

export interface LyingProxy {
  url: string;
  port: number;
  /** Every request the proxy saw, in order of arrival. */
  readonly requests: SeenRequest[];
  /** Adds a hook; returns a function that removes it. */
  on(route: Route, hook: Hook): () => void;
  /** Adds a listener for the server's answers; returns a function that removes it. */
  observe(listener: UpstreamListener): () => void;
  /** Removes every hook: from now on the proxy forwards faithfully. */
  clear(): void;
  close(): Promise<void>;
}

interface Installed {
  route: Route;
  hook: Hook;
  left: number;
}

function routeMatches(route: Route, method: string, path: string): boolean {
  if (route.method && route.method.toUpperCase() !== method) return false;
  return typeof route.path === 'string' ? route.path === path : route.path.test(path);
}

const HOP_BY_HOP = new Set(['connection', 'keep-alive', 'transfer-encoding', 'content-length', 'host']);

function forwardable(headers: IncomingHttpHeaders): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [name, value] of Object.entries(headers)) {
    if (value === undefined || HOP_BY_HOP.has(name)) continue;
    out[name] = Array.isArray(value) ? value.join(', ') : value;
  }
  return out;
}

function readAll(stream: NodeJS.ReadableStream): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    stream.on('data', (c: Buffer) => chunks.push(c));
    stream.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    stream.on('error', reject);
  });
}

function sendUpstream(target: URL, req: ProxiedRequest, sourceAddress?: string): Promise<ProxyAnswer> {
  return new Promise((resolve, reject) => {
    const headers = forwardable(req.headers);
    headers.host = target.host;
    if (req.body !== '' || req.method === 'POST' || req.method === 'PUT') {
      headers['content-length'] = String(Buffer.byteLength(req.body));
    }
    const upstream = httpRequest(
      {
        host: target.hostname,
        port: target.port,
        method: req.method,
        path: req.path + (req.query ? `?${req.query}` : ''),
        headers,
        agent: false,
        localAddress: sourceAddress,
      },
      (res) => {
        readAll(res).then(
          (body) => resolve({ status: res.statusCode ?? 502, headers: forwardable(res.headers), body }),
          reject,
        );
      },
    );
    upstream.on('error', reject);
    upstream.end(req.body);
  });
}

/** Starts a proxy on a free loopback port that forwards to `targetUrl` (the real server). */
export async function startLyingProxy(targetUrl: string, options: ProxyOptions = {}): Promise<LyingProxy> {
  const target = new URL(targetUrl);
  let hooks: Installed[] = [];
  let listeners: UpstreamListener[] = [];
  const requests: SeenRequest[] = [];
  const sockets = new Set<Socket>();

  const server: Server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://proxy');
    const seen: SeenRequest = { method: req.method ?? 'GET', path: url.pathname, outcome: 'hung' };
    requests.push(seen);
    let forwarded: Promise<ProxyAnswer> | null = null;
    try {
      const proxied: ProxiedRequest = {
        method: seen.method,
        path: url.pathname,
        query: url.search.replace(/^\?/, ''),
        headers: req.headers,
        body: await readAll(req),
      };
      const ctx: HookContext = {
        ...proxied,
        forward: () =>
          (forwarded ??= sendUpstream(target, proxied, options.sourceAddress).then((answer) => {
            for (const listener of listeners) listener(proxied, answer);
            return answer;
          })),
      };
      const found = hooks.find((h) => h.left > 0 && routeMatches(h.route, proxied.method, proxied.path));
      if (found) found.left -= 1;
      const decided = found ? await found.hook(ctx) : undefined;
      if (decided === DROP) {
        seen.outcome = 'dropped';
        req.socket.destroy();
        return;
      }
      const answer = decided ?? (await ctx.forward());
      seen.outcome = answer.status;
      const headers = { ...answer.headers, 'content-length': String(Buffer.byteLength(answer.body)) };
      res.writeHead(answer.status, headers);
      res.end(answer.body);
    } catch (err) {
      // The upstream failed or a hook threw: tell the device plainly, as a gateway would.
      if (res.headersSent || res.destroyed) return;
      seen.outcome = 502;
      res.writeHead(502, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ error: `proxy: ${err instanceof Error ? err.message : String(err)}` }));
    }
  });
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as AddressInfo).port;

  return {
    url: `http://127.0.0.1:${port}`,
    port,
    requests,
    on(route, hook) {
      const installed: Installed = { route, hook, left: route.times ?? Infinity };
      hooks.push(installed);
      return () => {
        hooks = hooks.filter((h) => h !== installed);
      };
    },
    observe(listener) {
      listeners.push(listener);
      return () => {
        listeners = listeners.filter((l) => l !== listener);
      };
    },
    clear() {
      hooks = [];
    },
    close() {
      hooks = [];
      for (const socket of sockets) socket.destroy();
      return new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

// ---- ready-made hooks ----

/** Forwards, then hands the device the answer with its JSON body changed by `change`. */
export function rewriteJson(change: (body: any, req: ProxiedRequest) => unknown): Hook {
  return async (ctx) => {
    const answer = await ctx.forward();
    const changed = change(JSON.parse(answer.body), ctx);
    return { ...answer, body: JSON.stringify(changed) };
  };
}

/** Answers in the server's place (the server never sees the request). */
export function answerWith(status: number, body: unknown, headers: Record<string, string> = {}): Hook {
  return () => ({
    status,
    headers: { 'content-type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });
}

/** A 500 that the server never saw. */
export function fail500(): Hook {
  return answerWith(500, { error: 'Internal Server Error' });
}

/** Lets the server do the work, then closes the connection without answering. */
export function dropAfterCommit(): Hook {
  return async (ctx): Promise<typeof DROP> => {
    await ctx.forward();
    return DROP;
  };
}

/** Waits `ms` before the request goes on (to the next decision: forward unchanged). */
export function delay(ms: number, then?: Hook): Hook {
  return async (ctx) => {
    await new Promise((r) => setTimeout(r, ms));
    return then ? then(ctx) : undefined;
  };
}

/** Never answers; the device's own time-out or abort (or closing the proxy) ends the request. */
export function hang(): Hook {
  return () => new Promise<never>(() => undefined);
}
