import { describe, expect, it } from 'vitest';
import { elementStartsBySelf } from './start-seek-guard';

describe('elementStartsBySelf', () => {
  it.each([
    {
      what: 'a jump over a frame before the first media',
      from: 0,
      to: 0.1,
      start: 0.021,
      left: true,
    },
    { what: 'a nudge with media at the playhead', from: 6, to: 6.1, start: 5.9, left: true },
    { what: 'a jump over a wider gap', from: 0, to: 0.35, start: 0.3, left: false },
    { what: 'a seek to the live edge', from: 0, to: 24, start: 24, left: false },
    { what: 'a seek back', from: 0.5, to: 0.1, start: 0, left: false },
    { what: 'a jump with nothing buffered', from: 0, to: 0.1, start: undefined, left: false },
    {
      what: 'a jump once playback has moved',
      from: 3,
      to: 3.1,
      start: 3.02,
      played: true,
      left: false,
    },
  ])('$what: left to the element $left', ({ from, to, start, played = false, left }) => {
    expect(elementStartsBySelf({ from, to, bufferedStart: start, played })).toBe(left);
  });
});
