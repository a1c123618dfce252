// The page in the system's Chromium (browsers cannot be downloaded here):
// ALLELE_CHROMIUM, which scripts/web.sh sets, or Debian's. Served from
// build-web/site by the project's own static server.
import { defineConfig } from '@playwright/test';

const port = 8123;
export default defineConfig({
  testDir: '.',
  timeout: 60000,
  workers: 1,
  reporter: 'list',
  use: {
    baseURL: `http://127.0.0.1:${port}/`,
    acceptDownloads: true,
    launchOptions: {
      executablePath: process.env.ALLELE_CHROMIUM ?? '/usr/bin/chromium',
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
        '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    },
  },
  webServer: {
    command: `node ../../serve.mjs ../../../build-web/site ${port}`,
    url: `http://127.0.0.1:${port}/`,
    reuseExistingServer: false,
  },
});
