import react from '@vitejs/plugin-react';
import { defineConfig } from 'vitest/config';
import { apiProxyPlugin } from './dev/api-proxy.ts';

export default defineConfig({
  base: '/',
  plugins: [react(), apiProxyPlugin()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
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
  },
});
