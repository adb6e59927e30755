import { describe, expect, it } from 'vitest';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import {
  currentProgramIndex,
  layoutMiniRow,
  markLabel,
  miniGuideChannels,
  miniGuideWindow,
  nowAndNext,
  shiftForStep,
  shownRowRange,
  timeMarks,
} from './mini-guide-model';

const MINUTE = 60_000;
const at = (hours: number, minutes = 0) => new Date(2025, 5, 14, hours, minutes).getTime();
const channel = (id: string): Channel => ({ id, name: id, streamUrl: `http://s/${id}`, number: 1 });
const program = (start: number, end: number, title = 'Show'): Program => ({
  id: `c-${start}`,
  channelId: 'c',
  title,
  startTime: start,
  endTime: end,
});

describe('the mini guide channel list', () => {
  const [a, b, c, hidden] = ['a', 'b', 'c', 'hidden'].map(channel) as [
    Channel,
    Channel,
    Channel,
    Channel,
  ];
  const all = [a, b, c, hidden];
  it.each([
    ['in the filtered list', 'b', ['a', 'b', 'c'], 1],
    ['filtered out: listed first', 'hidden', ['hidden', 'a', 'b', 'c'], 0],
    ['unknown: the list from its top', 'gone', ['a', 'b', 'c'], 0],
  ])('playing channel %s', (_case, playing, ids, index) => {
    const list = miniGuideChannels(all, [a, b, c], playing);
    expect(list.channels.map(({ id }) => id)).toEqual(ids);
    expect(list.currentIndex).toBe(index);
  });
});

describe('rows shown around the focus', () => {
  it.each([
    [0, 3, { first: 0, count: 3 }],
    [2, 3, { first: 0, count: 3 }],
    [0, 20, { first: 0, count: 5 }],
    [10, 20, { first: 8, count: 5 }],
    [19, 20, { first: 15, count: 5 }],
    [18, 20, { first: 15, count: 5 }],
    [0, 0, { first: 0, count: 0 }],
  ])('focus %i of %i', (focused, length, range) => {
    expect(shownRowRange(focused, length)).toEqual(range);
  });
});

describe('currentProgramIndex', () => {
  const list = [program(at(20), at(21)), program(at(21), at(22)), program(at(23), at(24))];
  it.each([
    [at(21, 30), 1],
    [at(20), 0],
    [at(22, 30), 0],
    [at(19), 0],
  ])('at %s is %s', (time, index) => {
    expect(currentProgramIndex(list, time)).toBe(index);
  });
  it('is none for no programmes', () => {
    expect(currentProgramIndex([], at(20))).toBeNull();
  });
});

describe('window steps', () => {
  const openedAt = at(20);
  const { start, end } = miniGuideWindow(openedAt, 0);

  it('runs from 30 minutes before opening to 3 hours after', () => {
    expect([start, end]).toEqual([at(19, 30), at(23)]);
  });

  it.each([
    ['right, middle 40 min past the end', end + 40 * MINUTE, 'right', 70 * MINUTE],
    ['right, middle inside', end - MINUTE, 'right', 0],
    ['left, middle 10 min before the start', start - 10 * MINUTE, 'left', -40 * MINUTE],
    ['left, middle inside', start + MINUTE, 'left', 0],
    ['left, middle past the end', end + 40 * MINUTE, 'left', 0],
  ] as const)('stepping %s', (_case, middle, direction, shift) => {
    expect(shiftForStep(openedAt, 0, middle, direction)).toBe(shift);
  });

  it('adds to an earlier shift', () => {
    const shifted = miniGuideWindow(openedAt, 70 * MINUTE);
    expect(shiftForStep(openedAt, 70 * MINUTE, shifted.end + 10 * MINUTE, 'right')).toBe(
      110 * MINUTE,
    );
  });
});

describe('programme blocks', () => {
  const window = miniGuideWindow(at(20), 0);
  it('places the programmes overlapping the window at 4 px a minute, cut to the strip', () => {
    const blocks = layoutMiniRow(
      [
        program(at(18), at(19)),
        program(at(19), at(20)),
        program(at(20), at(20, 2)),
        program(at(22), at(24)),
        program(at(24), at(25)),
      ],
      window,
      840,
    );
    expect(blocks.map(({ left, width }) => [left, width])).toEqual([
      [0, 120],
      [120, 20],
      [600, 240],
    ]);
  });
});

describe('time marks', () => {
  it('labels full hours with AM or PM and half hours with minutes only', () => {
    expect(markLabel(at(21))).toBe('9 PM');
    expect(markLabel(at(20, 30))).toBe('8:30');
    expect(markLabel(at(12))).toBe('12 PM');
    expect(markLabel(at(0))).toBe('12 AM');
  });

  it('steps every 30 minutes from the rounded-up start, highlighting the one near opening', () => {
    const openedAt = at(20, 10);
    const marks = timeMarks(miniGuideWindow(openedAt, 0), openedAt);
    expect(marks.map(({ label }) => label)).toEqual([
      '8 PM',
      '8:30',
      '9 PM',
      '9:30',
      '10 PM',
      '10:30',
      '11 PM',
    ]);
    expect(marks[0]?.left).toBe(80);
    expect(marks.filter(({ isNow }) => isNow).map(({ label }) => label)).toEqual(['8 PM']);
  });
});

describe('now and next', () => {
  it('reads the programme airing, its progress and the first one after it', () => {
    const reading = nowAndNext(
      [
        program(at(20), at(21), 'Before'),
        program(at(21), at(22), 'Now'),
        program(at(22, 5), at(23), 'Next'),
      ],
      at(21, 10),
    );
    expect(reading.current?.title).toBe('Now');
    expect(reading.next?.title).toBe('Next');
    expect(reading.progress).toBeCloseTo(100 / 6);
  });

  it('shows no guide data and no next in a gap, although later programmes exist', () => {
    const reading = nowAndNext([program(at(20), at(21)), program(at(22), at(23))], at(21, 30));
    expect(reading).toEqual({ current: null, next: null, progress: 0 });
  });

  it('has no next after the last programme', () => {
    expect(nowAndNext([program(at(20), at(22))], at(21)).next).toBeNull();
  });
});
