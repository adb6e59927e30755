import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { apiProxyPlugin } from './dev/api-proxy.ts';

// `vite build --mode e2e` adds the test harness page (tests/e2e/page) for the
// host's test build; the product bundle never contains it.
export default defineConfig(({ mode }) => ({
  base: '/',
  plugins: [react(), apiProxyPlugin()],
  build: {
    outDir: mode === 'e2e' ? 'dist-e2e' : 'dist',
    emptyOutDir: true,
    // The player's chunk is mostly the HLS engine, which loads on its own after the first screen.
    chunkSizeWarningLimit: 600,
    rolldownOptions: {
      input: {
        main: 'index.html',
        ...(mode === 'e2e' ? { harness: 'tests/e2e/page/harness.html' } : {}),
      },
    },
  },
  server: {
    host: '127.0.0.1',
    port: 5173,
    strictPort: true,
  },
  preview: {
    host: '127.0.0.1',
    port: 4173,
    strictPort: true,
  },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**', 'dist/**', 'tests/e2e/**'],
    restoreMocks: true,
    unstubGlobals: true,
    css: { include: [/velomir\.css/] },
    // A busy two-core machine runs the user-event walks through the wizard several
    // times slower than a desk machine; five seconds is too tight for them there.
    testTimeout: 20_000,
  },
}));
