// Starts the throw-away sync server of the browser tests (free port, its own data, healthy
// before any test runs); its address reaches the tests as FERROLITH_E2E_SYNC_URL.
import { SERVER_BINARY, serverBinaryPresent, startServer } from '../sync/testing';
import { PAGE_ORIGIN } from './page-origin';

export default async function globalSetup(): Promise<() => Promise<void>> {
  if (!serverBinaryPresent()) throw new Error(`browser tests need ${SERVER_BINARY}: build it with \`make server\``);
  // The test page's origin must be allowed to call the API.
  const server = await startServer(['--cors-origins', PAGE_ORIGIN]);
  process.env.FERROLITH_E2E_SYNC_URL = server.url;
  return () => server.dispose();
}
