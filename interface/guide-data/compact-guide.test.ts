import { describe, expect, it } from 'vitest';
import {
  CompactGuideError,
  decodeCompactGuide,
  decodeCompactGuideInStages,
  type TimeSpan,
} from './compact-guide.ts';
import { guideChannelsOf, type GuideChannels } from './guide-channels.ts';
import { type ProgramsByKey } from './guide-programs.ts';
import { type Program } from './program.ts';

const HOUR = 3_600_000;
const T0 = Date.UTC(2026, 0, 10, 0);
const NO_STRING = 0xffff_ffff;

interface Fixture {
  programs: ProgramsByKey;
  channels?: GuideChannels;
}

/** Writes the compact form the host's reader writes, for the fixtures below. */
function encode({ programs, channels = new Map() }: Fixture, corrupt?: (view: DataView) => void) {
  const strings: string[] = [];
  const indexOf = new Map<string, number>();
  const intern = (value: string | undefined): number => {
    if (value === undefined) return NO_STRING;
    let index = indexOf.get(value);
    if (index === undefined) {
      index = strings.push(value) - 1;
      indexOf.set(value, index);
    }
    return index;
  };
  const all = [...programs.values()].flat();
  const keys = [...programs.keys()].map(intern);
  const titles = all.map((program) => intern(program.title));
  const descriptions = all.map((program) => intern(program.description));
  const categories = all.map((program) => intern(program.category));
  const channelIds = [...channels.keys()].map(intern);
  const channelNames = [...channels.values()].flat().map(intern);
  const text = strings.join('');
  const offsets = [0];
  for (const value of strings) offsets.push((offsets.at(-1) ?? 0) + value.length);

  const columns = [
    ...offsets,
    ...keys,
    ...[...programs.values()].map((list) => list.length),
    ...titles,
    ...descriptions,
    ...categories,
    ...channelIds,
    ...[...channels.values()].map((names) => names.length),
    ...channelNames,
  ];
  const textBytes = new TextEncoder().encode(text);
  const floatsAt = Math.ceil((48 + 4 * columns.length) / 8) * 8;
  const bytes = new Uint8Array(floatsAt + 16 * all.length + textBytes.length);
  const view = new DataView(bytes.buffer);
  bytes.set(new TextEncoder().encode('VGD1'));
  view.setUint32(4, 2, true);
  view.setFloat64(8, T0, true);
  [strings.length, keys.length, all.length, text.length].forEach((value, index) => {
    view.setUint32(16 + 4 * index, value, true);
  });
  view.setBigUint64(32, BigInt(textBytes.length), true);
  view.setUint32(40, channelIds.length, true);
  view.setUint32(44, channelNames.length, true);
  columns.forEach((value, index) => {
    view.setUint32(48 + 4 * index, value, true);
  });
  all.forEach((program, index) => {
    view.setFloat64(floatsAt + 8 * index, program.startTime, true);
    view.setFloat64(floatsAt + 8 * (all.length + index), program.endTime, true);
  });
  bytes.set(textBytes, floatsAt + 16 * all.length);
  corrupt?.(view);
  return bytes;
}

function program(channelId: string, hour: number, title: string, extra: Partial<Program> = {}) {
  const startTime = T0 + hour * HOUR;
  return {
    id: `${channelId}-${startTime}`,
    channelId,
    title,
    startTime,
    endTime: startTime + HOUR,
    ...extra,
  };
}

// Three days on "news" (one of them in a reversed order the decode must keep), a channel whose
// programmes all lie outside the span, one entirely inside it and a key with none at all.
const fixture: Fixture = {
  programs: new Map([
    [
      'news',
      [
        program('news', 0, 'Early', { description: 'Ünïcode ✓', category: 'News' }),
        program('news', 30, 'Noon'),
        program('news', 29, 'Before noon', { category: 'News' }),
        program('news', 31, 'After noon'),
        program('news', 60, 'Late'),
      ],
    ],
    ['film', [program('film', 70, 'Tomorrow'), program('film', 71, 'Tomorrow')]],
    ['sport', [program('sport', 30, 'Match')]],
    ['empty', []],
  ]),
  channels: new Map([
    ['news', ['News One', 'N1']],
    ['film', []],
  ]),
};

// Programmes touching it: news at 29, 30 and 31 (31 ends at 32, past the end only by its end).
const span: TimeSpan = { start: T0 + 29.5 * HOUR, end: T0 + 32 * HOUR };

// Where the fixture's columns hold film's count and the title of film at 71, which is never in the
// span: 15 strings (16 offsets), 4 keys, then the counts and the titles of 8 programmes.
const FILM_COUNT_AT = 48 + 4 * (16 + 4 + 1);
const OUTSIDE_TITLE_AT = 48 + 4 * (16 + 4 + 4 + 6);

const titlesOf = (programs: ProgramsByKey) =>
  Object.fromEntries([...programs].map(([key, list]) => [key, list.map(({ title }) => title)]));

describe('decodeCompactGuide', () => {
  it('gives back the programmes, channels and order it was given', async () => {
    const decoded = await decodeCompactGuide(encode(fixture));
    expect([...decoded]).toEqual([...fixture.programs]);
    expect(guideChannelsOf(decoded)).toEqual(fixture.channels);
  });

  it('pauses between slices and ends with the same guide', async () => {
    const many: ProgramsByKey = new Map(
      ['a', 'b', 'c'].map((key) => [
        key,
        Array.from({ length: 1500 }, (_, hour) => program(key, hour, `${key}${hour % 7}`)),
      ]),
    );
    let pauses = 0;
    const decoded = await decodeCompactGuide(encode({ programs: many }), {
      sliceMs: 0,
      pause: () => {
        pauses += 1;
        return Promise.resolve();
      },
    });
    // The clock is read once per 1,024 programmes: 4,500 of them reach it four times.
    expect(pauses).toBe(4);
    expect([...decoded]).toEqual([...many]);
  });

  it.each<[string, (view: DataView) => void]>([
    [
      'an unknown version',
      (view) => {
        view.setUint32(4, 3, true);
      },
    ],
    [
      'a title index past the strings',
      (view) => {
        view.setUint32(OUTSIDE_TITLE_AT, 99, true);
      },
    ],
    [
      'a key longer than the programmes',
      (view) => {
        view.setUint32(FILM_COUNT_AT, 50, true);
      },
    ],
    [
      'a size that does not add up',
      (view) => {
        view.setUint32(24, 9, true);
      },
    ],
  ])('refuses %s', async (_case, corrupt) => {
    await expect(decodeCompactGuide(encode(fixture, corrupt))).rejects.toThrow(CompactGuideError);
  });
});

describe('decodeCompactGuideInStages', () => {
  it('decodes the span first, then the whole guide in the same records', async () => {
    // The rest waits for the page's turn: nothing more is decoded until the pause ends.
    let resume = (): void => undefined;
    const turn = new Promise<void>((resolve) => {
      resume = resolve;
    });
    const { first, complete } = decodeCompactGuideInStages(encode(fixture), span, {
      pause: () => turn,
    });
    expect(titlesOf(first)).toEqual({
      news: ['Noon', 'Before noon', 'After noon'],
      film: ['Tomorrow', 'Tomorrow'],
      sport: ['Match'],
      empty: [],
    });
    expect(guideChannelsOf(first)).toEqual(fixture.channels);
    let settled = false;
    void complete?.then(() => {
      settled = true;
    });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(settled).toBe(false);

    resume();
    const whole = await complete;
    expect([...(whole ?? [])]).toEqual([...(await decodeCompactGuide(encode(fixture)))]);
    expect(guideChannelsOf(whole ?? new Map())).toEqual(fixture.channels);
    expect(whole?.get('news')?.[1]).toBe(first.get('news')?.[0]);
    expect(whole?.get('film')?.[0]).toBe(first.get('film')?.[0]);
  });

  it('has nothing to follow when the span holds every programme', () => {
    const { first, complete } = decodeCompactGuideInStages(encode(fixture), {
      start: T0,
      end: T0 + 100 * HOUR,
    });
    expect(complete).toBeNull();
    expect([...first]).toEqual([...fixture.programs]);
  });

  it('refuses a damaged programme outside the span before returning anything', () => {
    const damaged = encode(fixture, (view) => {
      view.setUint32(OUTSIDE_TITLE_AT, 99, true);
    });
    expect(() => decodeCompactGuideInStages(damaged, span)).toThrow(CompactGuideError);
  });
});
