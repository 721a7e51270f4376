// The benchmark's sync server: free port, throw-away data.
import { SERVER_BINARY, serverBinaryPresent, startServer } from '../../sync/testing';

export default async function globalSetup(): Promise<() => Promise<void>> {
  if (!serverBinaryPresent()) throw new Error(`the extension benchmark needs ${SERVER_BINARY}: build it with \`make server\``);
  const server = await startServer();
  process.env.FERROLITH_E2E_SYNC_URL = server.url;
  return () => server.dispose();
}
