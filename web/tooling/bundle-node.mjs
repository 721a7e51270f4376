// Bundles one TypeScript entry of web/ into a single ES module for Node (the benches that run
// outside the test runner).
//   node tooling/bundle-node.mjs <entry.ts> <out.mjs> [banner]
import { writeFileSync } from 'node:fs';
import { bundleOne } from './bundle-one.mjs';

const [entry, out, banner] = process.argv.slice(2);
if (!entry || !out) {
  console.error('usage: node tooling/bundle-node.mjs <entry.ts> <out.mjs> [banner]');
  process.exit(2);
}
writeFileSync(out, await bundleOne(entry, { platform: 'node', banner }));
