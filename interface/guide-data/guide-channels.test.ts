import { describe, expect, it } from 'vitest';
import { mergeGuides, wholeGuideOf, withGuideExtras } from './guide-channels.ts';
import { type ProgramsByKey } from './guide-programs.ts';
import { type Program } from './program.ts';

const guide = (key: string, ...titles: string[]): ProgramsByKey =>
  new Map([
    [
      key,
      titles.map<Program>((title, index) => ({
        id: `${key}-${index}`,
        channelId: key,
        title,
        startTime: index,
        endTime: index + 1,
      })),
    ],
  ]);

const titles = (programs: ProgramsByKey) =>
  [...programs].map(([key, list]) => `${key}: ${list.map(({ title }) => title).join(' ')}`);

describe('mergeGuides', () => {
  it('merges guides shown in part, and their wholes once they follow', async () => {
    const part = withGuideExtras(guide('a', 'now'), {
      whole: Promise.resolve(guide('a', 'now', 'later')),
    });
    const merged = mergeGuides([part, guide('b', 'plain'), guide('a', 'shadowed')]);
    expect(titles(merged)).toEqual(['a: now', 'b: plain']);
    const whole = await wholeGuideOf(merged);
    expect(titles(whole ?? new Map<string, Program[]>())).toEqual(['a: now later', 'b: plain']);
    expect(wholeGuideOf(mergeGuides([guide('a', 'x'), guide('b', 'y')]))).toBeNull();
  });
});
