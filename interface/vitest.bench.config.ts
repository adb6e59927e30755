import { defineConfig } from 'vitest/config';

// Benchmarks print figures; they assert nothing and are not part of `make test`.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/bench/**/*.bench.ts'],
    testTimeout: 300_000,
    hookTimeout: 90_000,
    fileParallelism: false,
  },
});
