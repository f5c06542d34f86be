import { resolve } from 'node:path';
import { defineConfig } from 'vite';

// The page's own stream-saving code as one script, evaluated inside the page Quarrow serves.
export default defineConfig({
  build: {
    outDir: resolve(import.meta.dirname, '../../../build/bench-stream'),
    emptyOutDir: true,
    lib: { entry: resolve(import.meta.dirname, 'entry.ts'), formats: ['iife'], name: 'streamBench' },
    rollupOptions: { output: { entryFileNames: 'entry.js' } },
  },
});
