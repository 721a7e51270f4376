// The extension's benchmark runs as one Playwright test (it reuses the browser tests' sites,
// seeding and launch), against its own sync server.
import { defineConfig } from '@playwright/test';

export default defineConfig({
  testDir: '.',
  testMatch: 'fill.bench.ts',
  timeout: 600_000,
  workers: 1,
  reporter: [['list']],
  globalSetup: './global-setup.ts',
});
