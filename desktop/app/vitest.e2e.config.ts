import { defineConfig } from 'vitest/config';

// Browser tests drive Debian's chromium against the built page.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['e2e/**/*.test.ts'],
    testTimeout: 120_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
});
