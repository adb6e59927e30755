import { describe, expect, it } from 'vitest';
import { fallbackPalette, genreColor, textHash } from './genre-color';

const news = '#ef4444';
const sport = '#22c55e';
const movie = '#a855f7';
const documentary = '#14b8a6';
const entertainment = '#06b6d4';
const drama = '#f59e0b';
const arts = '#c084fc';

describe('genreColor', () => {
  it.each([
    ['News', news],
    ['Sports News', news],
    ['FOOTBALL', sport],
    ['Science Fiction', movie],
    ['Science', documentary],
    ['Awards', movie],
    ['Action', movie],
    ['Transaction', movie],
    ['Talk Show', entertainment],
    ['Soap Opera', drama],
    ['Theatre', arts],
  ])('%s is %s', (category, color) => {
    expect(genreColor(category)).toBe(color);
  });

  it.each([[''], [null], [undefined]])('gives the accent blue for %j', (input) => {
    expect(genreColor(input)).toBe('#3b82f6');
  });

  it('gives "abc" palette entry 4 by its hash', () => {
    expect(textHash('abc')).toBe(96354);
    expect(genreColor('abc')).toBe('#f43f5e');
  });

  it.each(['Other', 'Talk', 'Общество'])(
    'colours %s without a keyword from the palette, by its lower-cased text',
    (category) => {
      const color = genreColor(category);
      expect(fallbackPalette).toContain(color);
      expect(genreColor(category.toUpperCase())).toBe(color);
      expect(color).toBe(fallbackPalette[textHash(category.toLowerCase()) % 10]);
    },
  );
});

describe('textHash', () => {
  it.each([
    ['', 0],
    ['a', 97],
    // Wraps past 2^31 and comes back negative before the absolute value.
    ['polygenelubricants', 2147483648],
    ['zzzzzzzzzzzzzzzzzzzz', Math.abs(hashByBigInt('zzzzzzzzzzzzzzzzzzzz'))],
  ])('%j hashes to %d', (text, hash) => {
    expect(textHash(text)).toBe(hash);
  });
});

/** The same recurrence with exact integers, wrapped to signed 32 bits at each step. */
function hashByBigInt(text: string): number {
  let hash = 0n;
  for (const unit of Array.from(text, (char) => BigInt(char.charCodeAt(0)))) {
    hash = BigInt.asIntN(32, hash * 31n + unit);
  }
  return Number(hash);
}
