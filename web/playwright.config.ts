import { defineConfig } from '@playwright/test';
import { existsSync } from 'node:fs';

// The bundle is served exactly as the desktop program serves it (same asset table, same
// policy) when the shell's test server is built; otherwise by a small Node server with the
// same policy.
// FERROLITH_E2E_WEB_PORT lets several checkouts run their browser tests side by side.
const WEB_PORT = Number(process.env.FERROLITH_E2E_WEB_PORT ?? 5181);
const serveBinary = '../build/shell/ferrolith-serve';
const serveCommand = existsSync(serveBinary)
  ? `${serveBinary} ${WEB_PORT}`
  : `node e2e/serve-bundle.mjs ${WEB_PORT}`;

export default defineConfig({
  testDir: 'e2e',
  testMatch: '**/*.e2e.ts',
  timeout: 120_000,
  fullyParallel: false,
  workers: 1,
  reporter: [['list'], ['json', { outputFile: 'test-results/e2e.json' }]],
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
    command: serveCommand,
    url: `http://127.0.0.1:${WEB_PORT}/`,
    reuseExistingServer: false,
  },
});
