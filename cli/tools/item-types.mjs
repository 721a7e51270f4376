// Prints the interface's item type table as JSON, so that the command line reads the very
// table the window uses instead of a copy. The table's source is TypeScript: it is transpiled
// in memory with the interface's own TypeScript compiler and imported from a data: URL.
// Usage: node item-types.mjs <path to web/>
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';

const web = resolve(process.argv[2] ?? '');
const require = createRequire(join(web, 'package.json'));
const ts = require('typescript');

const source = readFileSync(join(web, 'items/types-table.ts'), 'utf8');
const { outputText } = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
});
if (/^\s*import\s+[^t]/m.test(outputText)) {
  throw new Error('items/types-table.ts gained a run-time import; teach item-types.mjs to follow it');
}
const table = await import('data:text/javascript;base64,' + Buffer.from(outputText).toString('base64'));
const types = table.ITEM_TYPES.map((def) => ({
  type: def.type,
  label: def.label,
  subtitleKey: def.subtitleKey ?? null,
  fields: def.fields.map((f) => ({ key: f.key, label: f.label, secret: f.secret === true })),
}));
process.stdout.write(JSON.stringify(types) + '\n');
