// The extension's build: its pages (popup, suggestion, save prompt, offscreen document) and the
// service worker as ES modules sharing chunks, then the content script alone as one classic
// script (content scripts cannot be modules). `node extension/build.mjs` runs both and writes the
// manifest.
import { defineConfig } from 'vite';
import { argon2idSimdModule } from '../tooling/argon2id-simd-plugin.mjs';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));
const outDir = process.env.FERROLITH_EXTENSION_OUT ?? fileURLToPath(new URL('../../build/extension', import.meta.url));

/** @type {import('vite').UserConfig} */
const shared = {
  configFile: false,
  publicDir: false,
  logLevel: 'warn',
  define: { __DEFAULT_SYNC_URL__: JSON.stringify(process.env.FERROLITH_DEFAULT_SYNC_URL ?? 'http://localhost:8787') },
  plugins: [argon2idSimdModule()],
  worker: { format: 'es', plugins: () => [argon2idSimdModule()] },
};

export const pagesConfig = defineConfig({
  ...shared,
  root: `${here}pages`,
  base: './',
  server: { fs: { allow: [`${here}..`] } },
  build: {
    outDir,
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    target: 'es2022',
    minify: true,
    rollupOptions: {
      input: {
        popup: `${here}pages/popup.html`,
        suggest: `${here}pages/suggest.html`,
        prompt: `${here}pages/prompt.html`,
        offscreen: `${here}pages/offscreen.html`,
        background: `${here}background/service-worker.ts`,
      },
      output: { entryFileNames: (c) => (c.name === 'background' ? 'background.js' : 'assets/[name]-[hash].js') },
    },
  },
});

export const contentConfig = defineConfig({
  ...shared,
  build: {
    outDir,
    emptyOutDir: false,
    target: 'es2022',
    lib: { entry: `${here}content/content.ts`, formats: ['iife'], name: 'ferrolithContent', fileName: () => 'content.js' },
  },
});

export default pagesConfig;
