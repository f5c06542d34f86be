import { defineConfig } from 'vite';

// The shell object's script: one classic script (no module), served by the native side at
// /__quarrow/bridge.js ahead of the page's bundle. Built after the page, into the same dist/.
export default defineConfig({
  publicDir: false,
  build: {
    outDir: 'dist/__quarrow',
    emptyOutDir: false,
    lib: {
      entry: 'src/lib/bridge/shellEntry.ts',
      formats: ['iife'],
      name: 'quarrowShellBridge',
      fileName: () => 'bridge.js',
    },
  },
});
