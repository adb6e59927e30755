// Figures, not checks: npx vitest bench --run guide/geometry.bench.ts
// Each pair runs the product's operation against the obvious alternative on the same input.
import { bench, describe } from 'vitest';
import type { Program } from '../guide-data/program';
import { genreColor, matchGenreColor } from './genre-color';
import { visiblePrograms } from './time-grid';

const MINUTE = 60_000;
const START = Date.UTC(2025, 2, 12);

// 2,000 programmes of 10 to 55 minutes: about a month of one channel.
const row: Program[] = [];
for (let index = 0, time = START; index < 2000; index++) {
  const length = (10 + ((index * 7) % 10) * 5) * MINUTE;
  row.push({
    id: `ch-${time}`,
    channelId: 'ch',
    title: 'Show',
    startTime: time,
    endTime: time + length,
  });
  time += length;
}
const rowEnd = row.at(-1)?.endTime ?? START;

// Four-hour windows spread over the whole row, as a scroll through it would ask.
const windows = Array.from({ length: 1024 }, (_, index) => {
  const from = START + Math.floor(((rowEnd - START) * index) / 1024);
  return [from, from + 240 * MINUTE] as const;
});
let next = 0;
const nextWindow = () => windows[next++ & 1023] ?? [START, START];

describe('visiblePrograms, one row of 2,000 programmes, a 4-hour window', () => {
  bench('binary search and forward walk', () => {
    const [from, to] = nextWindow();
    visiblePrograms(row, from, to);
  });

  bench('baseline: filter the whole row', () => {
    const [from, to] = nextWindow();
    row.filter((program) => program.endTime > from && program.startTime < to);
  });
});

const bases = ['Talk', 'Magazine', 'News', 'Other', 'Drama', 'Regional', 'Shopping', 'Sport'];
const categories = Array.from(
  { length: 100_000 },
  (_, index) => `${bases[index % bases.length] ?? ''} ${index}`,
);
let nextCategory = 0;
const category = () => categories[nextCategory++ % categories.length] ?? '';

describe('genreColor, 100,000 distinct categories, one call per operation', () => {
  bench('cached (the first pass fills the cache)', () => {
    genreColor(category());
  });

  bench('baseline: keyword table and hash on every call', () => {
    matchGenreColor(category());
  });
});
