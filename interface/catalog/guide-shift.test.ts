import { describe, expect, it } from 'vitest';
import type { Program } from '../guide-data/program';
import type { Channel, ProgramsByGuideKey } from '../sources/channel';
import { channelShiftMs, connectionOffsetHours, programsKey, shiftedPrograms } from './guide-shift';

const HOUR = 3_600_000;
const base = Date.UTC(2025, 2, 1, 18);

function channel(id: string, epgId?: string, guideShiftHours?: number): Channel {
  return {
    id,
    name: id,
    streamUrl: `http://127.0.0.1/${id}`,
    number: 1,
    ...(epgId === undefined ? {} : { epgId }),
    ...(guideShiftHours === undefined ? {} : { guideShiftHours }),
  };
}

/** An evening of hour-long shows on the key, 18:00 to 21:00. */
function evening(key: string): Program[] {
  return [0, 1, 2].map((hour) => ({
    id: `${key}-${base + hour * HOUR}`,
    channelId: key,
    title: `Show ${18 + hour}`,
    startTime: base + hour * HOUR,
    endTime: base + (hour + 1) * HOUR,
  }));
}

const airing = (programs: readonly Program[] | undefined, time: number) =>
  programs?.find((program) => program.startTime <= time && time < program.endTime)?.title;

describe('channelShiftMs', () => {
  it.each<[string, number | undefined, number, number]>([
    ['no shift, no offset', undefined, 0, 0],
    ['a zero shift', 0, 0, 0],
    ['two hours back', -2, 0, -2 * HOUR],
    ['an hour and a half on', 1.5, 0, 1.5 * HOUR],
    ['a quarter hour', 0.25, 0, 900_000],
    ['no shift with an offset', undefined, -0.5, -0.5 * HOUR],
    ['shift and offset add up', 1.5, 1, 2.5 * HOUR],
    ['shift and offset cancel', -2, 2, 0],
    ['not a number', Number.NaN, 1, HOUR],
    ['endless', Number.POSITIVE_INFINITY, 0, 0],
  ])('%s', (_, shift, offset, expected) => {
    expect(channelShiftMs(channel('a', undefined, shift), offset)).toBe(expected);
  });
});

describe('connectionOffsetHours', () => {
  it.each<[unknown, number]>([
    [undefined, 0],
    ['2', 0],
    [null, 0],
    [1.5, 1.5],
    [-3, -3],
    [1.3, 1.5],
    [-0.2, 0],
    [30, 12],
    [-30, -12],
  ])('reads %s as %s', (stored, hours) => {
    expect(Object.is(connectionOffsetHours({ guideOffsetHours: stored }), hours)).toBe(true);
  });
});

describe('shiftedPrograms', () => {
  const guide: ProgramsByGuideKey = new Map([
    ['one.uk', evening('one.uk')],
    ['two.uk', evening('two.uk')],
  ]);
  const at1930 = base + 1.5 * HOUR;

  it('hands on the loaded map itself when nothing moves', () => {
    const channels = [channel('a', 'one.uk'), channel('b', 'two.uk', 0)];
    expect(shiftedPrograms(guide, channels, 0)).toBe(guide);
  });

  it('moves a shifted channel under a key of its own and leaves the loaded guide alone', () => {
    const channels = [channel('a', 'one.uk', -2), channel('b', 'two.uk')];
    const shown = shiftedPrograms(guide, channels, 0);
    const moved = shown.get(programsKey(channels[0]!))!;
    expect(programsKey(channels[0]!)).not.toBe('one.uk');
    expect(moved.map((program) => program.startTime)).toEqual([base - 2 * HOUR, base - HOUR, base]);
    // Ids keep the guide's times; the owner key is the one the list is held under.
    expect(moved[0]).toMatchObject({ id: `one.uk-${base}`, channelId: programsKey(channels[0]!) });
    expect(guide.get('one.uk')![0]!.startTime).toBe(base);
    expect(shown.get('two.uk')).toBe(guide.get('two.uk'));
  });

  it('gives two channels sharing a guide key their own times', () => {
    const original = channel('a', 'one.uk');
    const plusOne = channel('a1', 'one.uk', 1);
    const shown = shiftedPrograms(guide, [original, plusOne], 0);
    expect(airing(shown.get(programsKey(original)), at1930)).toBe('Show 19');
    expect(airing(shown.get(programsKey(plusOne)), at1930)).toBe('Show 18');
  });

  it('moves every channel by the offset, on top of its own shift', () => {
    const channels = [
      channel('a', 'one.uk', 1.5),
      channel('b', 'two.uk'),
      channel('c', 'two.uk', -1),
      channel('d'),
    ];
    const shown = shiftedPrograms(guide, channels, 1);
    expect(shown.get('two.uk')![0]!.startTime).toBe(base + HOUR);
    expect(shown.get(programsKey(channels[0]!))![0]!.startTime).toBe(base + 2.5 * HOUR);
    // Its own -1 and the offset's +1 cancel: the guide's times, still under its own key.
    expect(shown.get(programsKey(channels[2]!))).toEqual(
      evening('two.uk').map((program) => ({ ...program, channelId: programsKey(channels[2]!) })),
    );
    expect(shown.has('one.uk')).toBe(false);
    expect(shown.has('d')).toBe(false);
    expect(airing(shown.get('two.uk'), at1930)).toBe('Show 18');
  });
});
