// The command line's end-to-end suite: vaults written by the interface's engine (the real code
// under web/), served by the real sync server binary, read by the real ferrolith-cli binary.
// No imports here: this folder sits outside web/, where the test runner's packages live.
export default {
  test: {
    include: ['*.test.ts'],
    globals: true,
    environment: 'node',
    testTimeout: 120000,
    hookTimeout: 180000,
    fileParallelism: false,
  },
};
