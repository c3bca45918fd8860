/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// The shell embeds exactly one page, one script and one style sheet, so nothing is split.
export default defineConfig({
  plugins: [react()],
  base: '/',
  // Build settings such as DOVRANE_CLOUD_ENV come from the environment or a .env file.
  envPrefix: ['VITE_', 'DOVRANE_'],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 100_000_000,
    cssCodeSplit: false,
    modulePreload: false,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Tests against the local cloud emulators talk to other processes; give them a second try.
    retry: process.env.CI ? 1 : 0,
  },
});
