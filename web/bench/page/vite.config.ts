import { defineConfig } from 'vite';
import { fileURLToPath } from 'node:url';
import { argon2idSimdModule } from '../../tooling/argon2id-simd-plugin.mjs';

// Built the way the product is built (module worker emitted under assets/).
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  publicDir: false,
  logLevel: 'error',
  define: { __DEFAULT_SYNC_URL__: JSON.stringify('') },
  plugins: [argon2idSimdModule()],
  build: { emptyOutDir: true, assetsInlineLimit: 0, modulePreload: { polyfill: false }, target: 'es2022' },
  worker: { format: 'es', plugins: () => [argon2idSimdModule()] },
});
