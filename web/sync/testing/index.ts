// What other folders' tests, the browser tests, the benches and the command line's tests may use
// of the sync test support: the real server started on a free port, and the lying proxy.
export * from './server-process';
export * from './lying-proxy';
