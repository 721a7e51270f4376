/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import { argon2idSimdModule } from './tooling/argon2id-simd-plugin.mjs';
import { cpSync, existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

const here = fileURLToPath(new URL('.', import.meta.url));

// The application's name and version are written once, in the root product.json, for the
// C++ programs and the interface; index.html names the product as %PRODUCT_NAME%.
interface Product { name: string; version: string }
const product = JSON.parse(readFileSync(`${here}../product.json`, 'utf8')) as Product;

function productInHtml(): Plugin {
  return {
    name: 'ferrolith-product',
    transformIndexHtml: (html) => html.replaceAll('%PRODUCT_NAME%', product.name),
  };
}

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
  plugins: [react(), copyBrand(), productInHtml(), argon2idSimdModule()],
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
  worker: { format: 'es', plugins: () => [argon2idSimdModule()] },
  test: {
    include: ['{architecture,crypto,engine,sync,items,transfer,ui,extension}/**/*.test.{ts,tsx}'],
    environment: 'node',
    testTimeout: 60000,
  },
});
