// Builds the bench page for the desktop window: under /__bench__/ of the window's own origin.
// Usage: node bench/window-pages.mjs <folder to embed>
import { build } from 'vite';
import { join } from 'node:path';
import { web } from './harness.mjs';

const [out] = process.argv.slice(2);
await build({
  configFile: join(web, 'bench/page/vite.config.ts'),
  base: '/__bench__/',
  build: { outDir: join(out, '__bench__'), emptyOutDir: true },
  logLevel: 'error',
});
