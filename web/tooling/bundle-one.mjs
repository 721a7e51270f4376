// One TypeScript entry of web/ as a single ES module (chunks loaded on demand are inlined),
// with the Argon2id module built as the interface's build does it: for the Node benches and
// for the script a browser test serves.
import { rolldown } from 'rolldown';
import { argon2idSimdModule } from './argon2id-simd-plugin.mjs';

/** The module's code. */
export async function bundleOne(entry, { platform, banner }) {
  const bundle = await rolldown({ input: entry, platform, plugins: [argon2idSimdModule()] });
  try {
    const { output } = await bundle.generate({ format: 'esm', codeSplitting: false, banner });
    return output[0].code;
  } finally {
    await bundle.close();
  }
}
