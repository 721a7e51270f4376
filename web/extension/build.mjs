// Builds the extension into build/extension/ (unpacked, loadable with "Load unpacked") and
// build/ferrolith-extension.zip: one manifest with the keys Chromium and Firefox each read.
import { build } from 'vite';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { contentConfig, pagesConfig } from './build-config.mjs';
import { manifestFor } from './manifest.mjs';

const product = JSON.parse(readFileSync(fileURLToPath(new URL('../../product.json', import.meta.url)), 'utf8'));
const outDir = pagesConfig.build.outDir;

await build(pagesConfig);
await build(contentConfig);
writeFileSync(`${outDir}/manifest.json`, `${JSON.stringify(manifestFor(product), null, 2)}\n`);
const zip = `${dirname(outDir)}/ferrolith-extension.zip`;
rmSync(zip, { force: true });
execFileSync('zip', ['-qr', '-X', zip, '.'], { cwd: outDir });
console.log(`extension: ${outDir} and ${zip}`);
