// Runs the command line's benchmark with the test runner, which can load the interface's
// TypeScript engine; it prints figures and never fails on one.
import { argon2idSimdModule } from '../../web/tooling/argon2id-simd-plugin.mjs';

// The engine's Argon2id module is built from C as the interface's build does it.
export default {
  plugins: [argon2idSimdModule()],
  test: {
    include: ['open-get.ts', 'ssh-sign.ts'],
    globals: true,
    environment: 'node',
    testTimeout: 1800000,
    hookTimeout: 1800000,
  },
};
