// Serves web/dist on loopback with the product's content security policy, for browser
// tests when the shell's own ferrolith-serve binary has not been built.
// Usage: node e2e/serve-bundle.mjs <port>
import { createServer } from 'node:http';
import { readFileSync, existsSync, statSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { join, extname, normalize } from 'node:path';
import { fileURLToPath } from 'node:url';

const dist = fileURLToPath(new URL('../dist/', import.meta.url));
const POLICY = "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; connect-src 'self' http://localhost:* http://127.0.0.1:* https:";
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

function scriptHashes(html) {
  const hashes = [];
  for (const m of html.matchAll(/<script[^>]*\ssrc="([^"]+)"/g)) {
    const file = join(dist, m[1]);
    if (existsSync(file)) hashes.push(`'sha256-${createHash('sha256').update(readFileSync(file)).digest('base64')}'`);
  }
  // Workers the script starts are scripts of the page too.
  for (const f of readdirSafe(join(dist, 'assets'))) {
    if (f.endsWith('.js') && !html.includes(f)) hashes.push(`'sha256-${createHash('sha256').update(readFileSync(join(dist, 'assets', f))).digest('base64')}'`);
  }
  return hashes;
}
function readdirSafe(dir) { try { return readdirSync(dir); } catch { return []; } }
import { readdirSync } from 'node:fs';

function resolvePath(urlPath) {
  let p = decodeURIComponent(urlPath.split('?')[0]);
  if (p.endsWith('/')) p = p.slice(0, -1);
  p = p.replace(/^\/+/, '');
  if (!p) p = 'index.html';
  const tries = [p, `${p}.html`, `${p}/index.html`, 'index.html'];
  for (const t of tries) {
    const full = normalize(join(dist, t));
    if (full.startsWith(dist) && existsSync(full) && statSync(full).isFile()) return full;
  }
  return join(dist, 'index.html');
}

const port = Number(process.argv[2] ?? 5181);
createServer((req, res) => {
  const file = resolvePath(req.url ?? '/');
  const ext = extname(file);
  const body = readFileSync(file);
  const headers = { 'content-type': TYPES[ext] ?? 'application/octet-stream', 'cache-control': 'no-store' };
  if (ext === '.html') {
    headers['content-security-policy'] = `${POLICY}; script-src 'self' ${scriptHashes(body.toString('utf8')).join(' ')}`;
  }
  res.writeHead(200, headers);
  res.end(body);
}).listen(port, '127.0.0.1', () => console.log(`serving ${dist} on http://127.0.0.1:${port}`));
