/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { cpSync, existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// The three brand images are served as /brand/*.svg, outside the hashed assets.
function copyBrand(): Plugin {
  return {
    name: 'ferrolith-brand',
    apply: 'build',
    closeBundle() {
      if (existsSync(`${here}brand`)) cpSync(`${here}brand`, `${here}dist/brand`, { recursive: true });
    },
  };
}

export default defineConfig({
  root: here,
  publicDir: false,
  plugins: [react(), copyBrand()],
  define: {
    // Build-time default of the sync server setting.
    __DEFAULT_SYNC_URL__: JSON.stringify(process.env.FERROLITH_DEFAULT_SYNC_URL ?? 'http://localhost:8787'),
  },
  server: { fs: { allow: [here] } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: 'es2022',
  },
  worker: { format: 'es' },
  test: {
    include: ['{architecture,crypto,engine,sync,items,transfer,ui}/**/*.test.{ts,tsx}'],
    environment: 'node',
    testTimeout: 60000,
  },
});
