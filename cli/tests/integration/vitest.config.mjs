// The command line's end-to-end suite: vaults written by the interface's engine (the real code
// under web/), served by the real sync server binary, read by the real ferrolith-cli binary.
// Only the interface's own build step is imported: this folder sits outside web/, where the
// test runner's packages live.
import { argon2idSimdModule } from '../../../web/tooling/argon2id-simd-plugin.mjs';

// The engine's Argon2id module is built from C as the interface's build does it.
export default {
  plugins: [argon2idSimdModule()],
  test: {
    include: ['*.test.ts'],
    globals: true,
    environment: 'node',
    testTimeout: 120000,
    hookTimeout: 180000,
    fileParallelism: false,
  },
};
