// A proxy on a free loopback port in front of the real sync server that can rewrite the
// server's answers, to play a hostile server. It records every request it forwards.
import { createServer, request, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

export type Rewrite = (path: string, status: number, body: string) => { status: number; body: string } | null;

export interface LyingProxy {
  url: string;
  requests: string[];
  /** Rewrites answers until cleared; return null to pass an answer unchanged. */
  rewrite: Rewrite | null;
  close(): Promise<void>;
}

export async function startLyingProxy(target: string): Promise<LyingProxy> {
  const upstream = new URL(target);
  const proxy: LyingProxy = { url: '', requests: [], rewrite: null, close: async () => undefined };
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const path = req.url ?? '/';
      proxy.requests.push(`${req.method} ${path.split('?')[0]}`);
      const headers = { ...req.headers, host: upstream.host };
      const out = request(
        { host: upstream.hostname, port: upstream.port, path, method: req.method, headers },
        (answer) => {
          const body: Buffer[] = [];
          answer.on('data', (c: Buffer) => body.push(c));
          answer.on('end', () => {
            let status = answer.statusCode ?? 502;
            let text = Buffer.concat(body).toString('utf8');
            const changed = proxy.rewrite?.(path, status, text) ?? null;
            if (changed) ({ status, body: text } = changed);
            res.writeHead(status, { 'content-type': 'application/json', 'content-length': Buffer.byteLength(text) });
            res.end(text);
          });
        },
      );
      out.on('error', () => {
        res.writeHead(502);
        res.end();
      });
      out.end(Buffer.concat(chunks));
    });
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', () => done()));
  proxy.url = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  proxy.close = () => new Promise((done) => server.close(() => done()));
  return proxy;
}
