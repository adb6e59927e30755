import { describe, expect, it } from 'vitest';
import type { Channel } from '../sources/channel';
import { quickTuneResults, type QuickTuneInput } from './quick-tune';

function channel(id: string, name = id): Channel {
  return { id, name, streamUrl: `http://127.0.0.1/${id}.m3u8`, number: 1 };
}

function names(input: Partial<QuickTuneInput> & Pick<QuickTuneInput, 'allChannels'>): string[] {
  return quickTuneResults({ favorites: new Set(), recentIds: [], query: '', ...input }).map(
    (result) => result.name,
  );
}

describe('quickTuneResults', () => {
  const cnn = [
    channel('cnn', 'CNN'),
    channel('cnni', 'CNN International'),
    channel('hln', 'HLN CNN'),
  ];

  it('ranks exact, prefix and contained matches with the favourite and recent points', () => {
    // Scores: CNN 300, CNN International 200 + 150, HLN CNN 100 + 200; the two of 300 keep the
    // passes' order, the user's own channels first.
    expect(
      names({ allChannels: cnn, favorites: new Set(['cnni']), recentIds: ['hln'], query: 'cnn' }),
    ).toEqual(['CNN International', 'HLN CNN', 'CNN']);
  });

  it.each([
    { case: 'the raw name is searched', query: 'uk:', expected: ['UK: BBC One'] },
    { case: 'case does not matter', query: 'bbc ONE', expected: ['UK: BBC One'] },
    { case: 'a trailing space is part of the query', query: 'one ', expected: [] },
    { case: 'no match gives nothing', query: 'zdf', expected: [] },
  ])('$case', ({ query, expected }) => {
    expect(names({ allChannels: [channel('bbc', 'UK: BBC One')], query })).toEqual(expected);
  });

  it('gives at most ten results', () => {
    const many = Array.from({ length: 30 }, (_, index) => channel(`n${index}`, `News ${index}`));
    expect(names({ allChannels: many, query: 'news' })).toHaveLength(10);
  });

  it('considers only the first 50 other matches: a later exact match can be missed', () => {
    const catalogue = [
      ...Array.from({ length: 60 }, (_, index) => channel(`s${index}`, `Sport ${index}`)),
      channel('exact', 'Sport'),
    ];
    expect(names({ allChannels: catalogue, query: 'sport' })).not.toContain('Sport');
    // Within the first 50 it wins.
    const early = [channel('exact', 'Sport'), ...catalogue.slice(0, 60)];
    expect(names({ allChannels: early, query: 'sport' })[0]).toBe('Sport');
    // A favourite is always considered, wherever it sits.
    expect(
      names({ allChannels: catalogue, favorites: new Set(['exact']), query: 'sport' })[0],
    ).toBe('Sport');
  });

  it('with an empty query lists the recently watched channels that are still there, in order', () => {
    const catalogue = Array.from({ length: 15 }, (_, index) => channel(`c${index}`));
    const recentIds = ['c3', 'gone', 'c1', ...catalogue.slice(4).map((entry) => entry.id)];
    const shown = names({ allChannels: catalogue, recentIds, query: '  ' });
    expect(shown).toHaveLength(10);
    expect(shown.slice(0, 3)).toEqual(['c3', 'c1', 'c4']);
    expect(names({ allChannels: catalogue, query: '' })).toEqual([]);
  });
});
