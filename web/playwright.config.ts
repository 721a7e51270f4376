import { defineConfig } from '@playwright/test';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// The bundle is served exactly as the desktop program serves it: ferrolith-serve holds the
// program's asset table and request handler, policy included. Without it the run stops here.
const serveBinary = fileURLToPath(new URL('../build/shell/ferrolith-serve', import.meta.url));
if (!existsSync(serveBinary)) {
  throw new Error(`browser tests need ${serveBinary}: build it with \`make shell\``);
}

// A free loopback port, chosen once: the test workers load this file again and inherit it
// through the environment, so every process agrees on the page's address.
if (!process.env.FERROLITH_E2E_WEB_PORT) {
  process.env.FERROLITH_E2E_WEB_PORT = execFileSync(process.execPath, ['-e', `
    const s = require('node:net').createServer();
    s.listen(0, '127.0.0.1', () => { process.stdout.write(String(s.address().port)); s.close(); });`],
  { encoding: 'utf8' });
}
const WEB_PORT = Number(process.env.FERROLITH_E2E_WEB_PORT);

export default defineConfig({
  testDir: 'e2e',
  testMatch: '**/*.e2e.ts',
  timeout: 120_000,
  fullyParallel: false,
  workers: 1,
  reporter: [['list'], ['json', { outputFile: process.env.FERROLITH_E2E_REPORT ?? 'test-results/e2e.json' }]],
  globalSetup: './e2e/global-setup.ts',
  use: {
    baseURL: `http://127.0.0.1:${WEB_PORT}`,
    viewport: { width: 1200, height: 800 },
    launchOptions: {
      executablePath: '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    },
  },
  webServer: {
    command: `${serveBinary} ${WEB_PORT}`,
    url: `http://127.0.0.1:${WEB_PORT}/`,
    reuseExistingServer: false,
  },
});
