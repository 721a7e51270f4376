// Builds crypto/argon2-simd/argon2id.c to WebAssembly with Debian's clang and lld when the
// bundle (or a test run, or a bench) imports `virtual:argon2id-simd`, and hands the module over
// as base64 text: it travels inside the script that uses it, so no .wasm file has to be fetched
// or typed. Plain JavaScript, so that Node scripts can load it as well as the bundlers.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const MODULE_ID = 'virtual:argon2id-simd';
const RESOLVED_ID = `\0${MODULE_ID}`;
const SOURCE = fileURLToPath(new URL('../crypto/argon2-simd/argon2id.c', import.meta.url));

// Freestanding (no C library), 128-bit SIMD, a 64 KiB stack, and only the hash function and
// the start of the free memory exported besides the memory itself.
const CLANG_ARGS = [
  '--target=wasm32', '-O3', '-msimd128', '-nostdlib', '-fno-builtin', '-Wall', '-Wextra', '-Werror',
  '-Wl,--no-entry', '-Wl,--export=__heap_base', '-Wl,-z,stack-size=65536',
];

// One build per process while the source is unchanged: the product's build asks for the module
// twice (the page's chunk and the worker's), a test run once per file that loads the engine.
let built = null;

/** The module's bytes, built from the current source. */
export function compileArgon2idSimd() {
  const source = readFileSync(SOURCE);
  if (built && built.source.equals(source)) return built.bytes;
  built = { source, bytes: buildModule() };
  return built.bytes;
}

function buildModule() {
  const dir = mkdtempSync(join(tmpdir(), 'ferrolith-argon2-'));
  try {
    const out = join(dir, 'argon2id.wasm');
    try {
      execFileSync('clang', [...CLANG_ARGS, '-o', out, SOURCE], { stdio: ['ignore', 'ignore', 'pipe'] });
    } catch (e) {
      const detail = e?.stderr?.toString().trim() || String(e);
      throw new Error(`clang could not build ${SOURCE} to WebAssembly (install clang and lld): ${detail}`);
    }
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The bundler plugin (Vite and rolldown) that provides `virtual:argon2id-simd`. */
export function argon2idSimdModule() {
  return {
    name: 'ferrolith-argon2id-simd',
    resolveId: (id) => (id === MODULE_ID ? RESOLVED_ID : null),
    load(id) {
      if (id !== RESOLVED_ID) return null;
      this.addWatchFile?.(SOURCE);
      return `export default ${JSON.stringify(compileArgon2idSimd().toString('base64'))};`;
    },
  };
}
