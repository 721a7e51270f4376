// Bundles one TypeScript entry of web/ into a single ES module for Node (the benches that run
// outside the test runner), with the Argon2id module built as the interface's build does it.
//   node tooling/bundle-node.mjs <entry.ts> <out.mjs> [banner]
import { rolldown } from 'rolldown';
import { argon2idSimdModule } from './argon2id-simd-plugin.mjs';

const [entry, out, banner] = process.argv.slice(2);
if (!entry || !out) {
  console.error('usage: node tooling/bundle-node.mjs <entry.ts> <out.mjs> [banner]');
  process.exit(2);
}
const bundle = await rolldown({ input: entry, platform: 'node', plugins: [argon2idSimdModule()] });
await bundle.write({ file: out, format: 'esm', codeSplitting: false, banner });
await bundle.close();
