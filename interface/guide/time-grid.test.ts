import { describe, expect, it } from 'vitest';
import type { Program } from '../guide-data/program';
import {
  formatClockTime,
  formatTimeRange,
  gridEnd,
  gridStart,
  programOffset,
  programProgress,
  programWidth,
  timeSlots,
  timeToPixels,
  pixelsToTime,
  visiblePrograms,
} from './time-grid';

// Local times on a day without a clock change, so the tests hold in any time zone.
const at = (hours: number, minutes = 0, day = 12): number =>
  new Date(2025, 2, day, hours, minutes).getTime();

const program = (start: number, end: number, title = 'Show'): Program => ({
  id: `ch-${start}`,
  channelId: 'ch',
  title,
  startTime: start,
  endTime: end,
});

describe('the grid window', () => {
  it('runs from 08:00 to 14:00 the next day at 14:20, 7,200 px wide', () => {
    const now = at(14, 20);
    const start = gridStart(now);
    const end = gridEnd(now);
    expect(start).toBe(at(8));
    expect(end).toBe(at(14, 0, 13));
    expect(timeToPixels(end, start)).toBe(7200);
    expect(timeToPixels(at(8), start)).toBe(0);
    expect(timeToPixels(now, start)).toBe(1520);
    expect(pixelsToTime(1520, start)).toBe(now);
  });

  it('starts on the hour whatever the seconds', () => {
    expect(gridStart(new Date(2025, 2, 12, 6, 59, 59, 999).getTime())).toBe(at(0));
  });

  it('has 61 half-hour slots over 30 hours, end included', () => {
    const slots = timeSlots(at(8), at(14, 0, 13));
    expect(slots).toHaveLength(61);
    expect(slots.slice(0, 2).map((slot) => slot.label)).toEqual(['8:00 AM', '8:30 AM']);
    expect(slots.at(-1)).toEqual({ time: at(14, 0, 13), label: '2:00 PM' });
  });

  it('leaves out an end that falls between steps', () => {
    expect(timeSlots(at(8), at(9, 10)).map((slot) => slot.label)).toEqual([
      '8:00 AM',
      '8:30 AM',
      '9:00 AM',
    ]);
  });
});

describe('clock texts', () => {
  it.each([
    [at(21, 5), '9:05 PM'],
    [at(0, 30), '12:30 AM'],
    [at(12, 0), '12:00 PM'],
    [at(11, 59), '11:59 AM'],
    [at(9, 0), '9:00 AM'],
  ])('%#: %s', (time, text) => {
    expect(formatClockTime(time)).toBe(text);
  });

  it('joins a range with a spaced dash', () => {
    expect(formatTimeRange(at(23, 30), at(0, 15, 13))).toBe('11:30 PM - 12:15 AM');
  });
});

describe('programme geometry', () => {
  it('a 5-minute programme is 20 px wide at its start offset', () => {
    const short = program(at(9, 10), at(9, 15));
    expect(programWidth(short)).toBe(20);
    expect(programOffset(short, at(8))).toBe(280);
  });

  it.each([
    [at(19, 59), 0],
    [at(20), 0],
    [at(20, 15), 25],
    [at(20, 40), (40 / 60) * 100],
    [at(21), 100],
    [at(22), 100],
  ])('progress at %s of 20:00 to 21:00 is %s', (now, percent) => {
    expect(programProgress(program(at(20), at(21)), now)).toBe(percent);
  });
});

describe('visiblePrograms', () => {
  // 08:00 to 14:00 in one-hour programmes.
  const row = Array.from({ length: 6 }, (_, index) => program(at(8 + index), at(9 + index)));
  const startsBetween = (from: number, to: number, list = row) =>
    visiblePrograms(list, from, to).map((found) => found.startTime);

  it.each([
    {
      case: 'one running at from, one starting inside',
      from: at(9, 30),
      to: at(10, 30),
      starts: [9, 10],
    },
    { case: 'not one that ends exactly at from', from: at(10), to: at(11, 30), starts: [10, 11] },
    { case: 'not one that starts exactly at to', from: at(9, 30), to: at(11), starts: [9, 10] },
    {
      case: 'everything for a wide window',
      from: at(0),
      to: at(23),
      starts: [8, 9, 10, 11, 12, 13],
    },
    { case: 'nothing before the row', from: at(5), to: at(8), starts: [] },
    { case: 'nothing after the row', from: at(14), to: at(16), starts: [] },
    { case: 'one containing the whole window', from: at(12, 10), to: at(12, 20), starts: [12] },
  ])('finds $case', ({ from, to, starts }) => {
    expect(startsBetween(from, to)).toEqual(starts.map((hour) => at(hour)));
  });

  it('finds the same as a plain filter on a row with gaps', () => {
    const gappy = [
      program(at(8), at(8, 5)),
      program(at(9), at(11)),
      program(at(11), at(11, 1)),
      program(at(13), at(15)),
    ];
    for (let from = at(7); from < at(16); from += 7 * 60_000) {
      const to = from + 45 * 60_000;
      const expected = gappy.filter((item) => item.endTime > from && item.startTime < to);
      expect(visiblePrograms(gappy, from, to)).toEqual(expected);
    }
  });

  it('handles an empty row', () => {
    expect(visiblePrograms([], at(8), at(9))).toEqual([]);
  });
});
