import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';

// Built the way the product is built (module worker emitted under assets/).
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  publicDir: false,
  logLevel: 'error',
  define: { __DEFAULT_SYNC_URL__: JSON.stringify('') },
  build: { emptyOutDir: true, assetsInlineLimit: 0, modulePreload: { polyfill: false }, target: 'es2022' },
  worker: { format: 'es' },
});
