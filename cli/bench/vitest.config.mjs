// Runs the command line's benchmark with the test runner, which can load the interface's
// TypeScript engine; it prints figures and never fails on one.
export default {
  test: {
    include: ['open-get.ts', 'ssh-sign.ts'],
    globals: true,
    environment: 'node',
    testTimeout: 1800000,
    hookTimeout: 1800000,
  },
};
