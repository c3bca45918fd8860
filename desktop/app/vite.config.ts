/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';

// The page names the entry's own imports as module scripts beside it, so they are fetched with the
// entry instead of after it has been read; the module map then holds them when the entry asks.
// (A preload link would be fetched twice: the shell's scheme has no cache to hand it over.)
function entryImportsBeside(): Plugin {
  return {
    name: 'entry-imports-beside',
    apply: 'build',
    transformIndexHtml: {
      order: 'post',
      handler: (_html, ctx) =>
        (ctx.chunk?.imports ?? []).map((file) => ({
          tag: 'script',
          attrs: { type: 'module', crossorigin: true, src: `/${file}` },
          injectTo: 'head-prepend' as const,
        })),
    },
  };
}

// The shell embeds the page, one style sheet and the script's chunks under /assets/: the entry holds
// only what every page needs, and each route loads its own chunks (no inline preload helper, which
// the page's policy would refuse).
export default defineConfig({
  plugins: [react(), entryImportsBeside()],
  base: '/',
  // Build settings such as DOVRANE_CLOUD_ENV come from the environment or a .env file.
  envPrefix: ['VITE_', 'DOVRANE_'],
  // A release build reads the checked copy of its settings file from its own build folder.
  envDir: process.env.DOVRANE_APP_ENV_DIR || undefined,
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 100_000_000,
    cssCodeSplit: false,
    modulePreload: false,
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
