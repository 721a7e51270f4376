// Test sites on loopback under real-looking names: one http and one https server (a throw-away
// certificate made with openssl for the run), each answering by the Host the browser asked for.
// Chromium reaches them through --host-resolver-rules.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer as createHttp, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { createServer as createHttps } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { AddressInfo } from 'node:net';

export type Handler = (req: IncomingMessage, body: string) => { status?: number; html: string } | null;

export class Sites {
  private readonly pages = new Map<string, Handler>();
  private constructor(private readonly http: Server, private readonly https: Server, private readonly dir: string) {}

  static async start(hosts: string[]): Promise<Sites> {
    const dir = mkdtempSync(join(tmpdir(), 'ferrolith-sites-'));
    const alt = hosts.map((h) => `DNS:${h}`).join(',');
    execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=ferrolith test sites',
      '-addext', `subjectAltName=${alt}`, '-keyout', join(dir, 'key.pem'), '-out', join(dir, 'cert.pem')], { stdio: 'ignore' });
    let sites: Sites | null = null;
    const serve = (req: IncomingMessage, res: ServerResponse) => sites!.answer(req, res);
    const http = createHttp(serve);
    const https = createHttps({ key: readFileSync(join(dir, 'key.pem')), cert: readFileSync(join(dir, 'cert.pem')) }, serve);
    await Promise.all([http, https].map((s) => new Promise<void>((r) => s.listen(0, '127.0.0.1', r))));
    sites = new Sites(http, https, dir);
    return sites;
  }

  get httpPort(): number { return (this.http.address() as AddressInfo).port; }
  get httpsPort(): number { return (this.https.address() as AddressInfo).port; }

  /** The address of a page: `url('https', 'login.northbank.com', '/login')`. */
  url(scheme: 'http' | 'https', host: string, path = '/'): string {
    return `${scheme}://${host}:${scheme === 'http' ? this.httpPort : this.httpsPort}${path}`;
  }

  /** Serves `html` (or the handler's answer) at that host and path, over both schemes. */
  page(host: string, path: string, content: string | Handler): void {
    this.pages.set(`${host} ${path}`, typeof content === 'string' ? () => ({ html: content }) : content);
  }

  private answer(req: IncomingMessage, res: ServerResponse): void {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      const host = (req.headers.host ?? '').replace(/:\d+$/, '');
      const path = new URL(req.url ?? '/', 'http://x').pathname;
      const handler = this.pages.get(`${host} ${path}`);
      const answer = handler?.(req, Buffer.concat(chunks).toString('utf8')) ?? null;
      res.writeHead(answer ? answer.status ?? 200 : 404, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
      res.end(answer ? answer.html : 'not found');
    });
  }

  async stop(): Promise<void> {
    await Promise.all([this.http, this.https].map((s) => new Promise<void>((r) => { s.closeAllConnections(); s.close(() => r()); })));
    rmSync(this.dir, { recursive: true, force: true });
  }
}

/**
 * A login page. Every value the page's own script can see is recorded in window.__seen, so a test
 * can tell whether a secret reached the page; `extra` goes into the form, `after` after it.
 */
export function loginPage(opts: { title?: string; action?: string; style?: string; extra?: string; after?: string; otp?: boolean } = {}): string {
  return `<!doctype html><html><head><meta charset="utf-8"><title>${opts.title ?? 'Sign in'}</title>
<style>body{font:16px sans-serif;margin:40px} input{display:block;width:260px;height:28px;margin:8px 0} ${opts.style ?? ''}</style></head>
<body><h1>${opts.title ?? 'Sign in'}</h1>
<form id="login" method="post" action="${opts.action ?? '/welcome'}">
${opts.otp ? '<input id="code" name="code" autocomplete="one-time-code" inputmode="numeric">' : `<input id="user" name="username" autocomplete="username">
<input id="pass" name="password" type="password" autocomplete="current-password">`}
${opts.extra ?? ''}
<button id="go" type="submit">Sign in</button></form>
${opts.after ?? ''}
<script>
  window.__seen = [];
  const note = () => document.querySelectorAll('input').forEach((i) => i.value && window.__seen.push(i.value));
  document.addEventListener('input', note, true);
  document.addEventListener('change', note, true);
</script></body></html>`;
}
