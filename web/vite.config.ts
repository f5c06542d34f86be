import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

export default defineConfig({
  plugins: [react(), tailwindcss()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Fonts stay files: the page's CSP allows fonts from 'self' only, not data: URLs.
    assetsInlineLimit: (file) => (/\.(woff2?|ttf)$/.test(file) ? false : undefined),
  },
  server: { port: 1420, strictPort: true },
  test: {
    include: ['src/**/*.test.{ts,tsx}'],
    environment: 'node',
    // Worker threads start a file's tests markedly cheaper than forked processes, a
    // quarter of the run's CPU on a two-core machine; no test needs a process of its own.
    pool: 'threads',
    // A test's limit tells a finished test from a hung one: far above what a loaded two-core
    // machine takes for the slowest (a few seconds quiet), paid only when one hangs.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
