import { describe, expect, it } from 'vitest';
import type { Program } from '../guide-data/program';
import { dayLabel } from './day-label';
import {
  channelInitials,
  channelNumberText,
  channelSchedule,
  durationMinutes,
  fullNameTitle,
  minutesLeftText,
} from './detail-model';

const MINUTE = 60_000;
const NOW = new Date(2025, 2, 12, 14, 20).getTime();

function program(startsIn: number, minutes: number, title = `at ${startsIn}`): Program {
  const startTime = NOW + startsIn * MINUTE;
  return {
    id: `k-${startTime}`,
    channelId: 'k',
    title,
    startTime,
    endTime: startTime + minutes * MINUTE,
  };
}

describe('channelSchedule', () => {
  it.each([
    {
      case: 'airing now, then the first one from its end',
      programs: [program(-30, 40), program(10, 30), program(40, 30)],
      current: 'at -30',
      next: 'at 10',
      progress: 75,
    },
    {
      case: 'a gap after the current one: next is the first starting at or after its end',
      programs: [program(-10, 20), program(60, 30)],
      current: 'at -10',
      next: 'at 60',
      progress: 50,
    },
    {
      case: 'only tomorrow: nothing now, the first of tomorrow next',
      programs: [program(24 * 60, 30, 'Tomorrow 1'), program(24 * 60 + 30, 30)],
      current: null,
      next: 'Tomorrow 1',
      progress: 0,
    },
    { case: 'no programmes', programs: undefined, current: null, next: null, progress: 0 },
  ])('$case', ({ programs, current, next, progress }) => {
    const schedule = channelSchedule(programs, NOW);
    expect(schedule.current?.title ?? null).toBe(current);
    expect(schedule.next?.title ?? null).toBe(next);
    expect(schedule.progress).toBeCloseTo(progress);
  });

  it('rounds the duration and rounds the minutes left up', () => {
    expect(durationMinutes(program(0, 45))).toBe(45);
    expect(durationMinutes({ ...program(0, 45), endTime: NOW + 45 * MINUTE + 29_000 })).toBe(45);
    expect(minutesLeftText(program(-10, 21.5), NOW)).toBe('12 min left');
  });
});

describe('channel texts', () => {
  it.each([
    ['BBC One', 'BO'],
    ['CNN', 'CN'],
    ['Das Erste', 'DE'],
    ['3sat', '3S'],
    ['é télé', 'ÉT'],
    ['', 'TV'],
    ['★ ★', 'TV'],
  ])('initials of %j are %s', (name, initials) => {
    expect(channelInitials(name)).toBe(initials);
  });

  it.each([
    [101, '101'],
    [0, null],
    [-3, null],
    [Number.NaN, null],
  ])('channel number %s shows as %s', (number, text) => {
    expect(channelNumberText({ number })).toBe(text);
  });

  it('hover text adds the provider name only when it differs', () => {
    expect(fullNameTitle('UK: BBC ONE FHD', 'BBC One')).toBe('BBC One\nUK: BBC ONE FHD');
    expect(fullNameTitle('Arte', 'Arte')).toBe('Arte');
  });
});

describe('dayLabel', () => {
  const at = (day: number, hour: number) => new Date(2025, 2, day, hour).getTime();
  it.each([
    { time: at(12, 23), label: null },
    { time: at(13, 1), label: 'Tomorrow, Thu 13 Mar' },
    { time: at(11, 22), label: 'Yesterday, Tue 11 Mar' },
    { time: at(15, 9), label: 'Sat 15 Mar' },
  ])('$time gives $label', ({ time, label }) => {
    expect(dayLabel(time, NOW)).toBe(label);
  });
});
