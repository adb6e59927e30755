import { describe, expect, it } from 'vitest';
import type { Channel } from '../sources/channel';
import { buildFavoritesExport, exportFileName, matchFavoritesFile } from './favorites-file';

const channel = (id: string, name: string, extra: Partial<Channel> = {}): Channel => ({
  id,
  name,
  streamUrl: `http://127.0.0.1:9/${id}.m3u8`,
  number: 1,
  ...extra,
});

const loaded = [
  channel('xtream-1', 'BBC One HD', { group: 'UK', number: 101 }),
  channel('xtream-2', 'CNN'),
  channel('xtream-3', 'Arte'),
];

describe('buildFavoritesExport', () => {
  it('writes the loaded favourites in channel order, leaving out those no longer loaded', () => {
    const favorites = new Set(['xtream-3', 'gone-1', 'xtream-1', 'gone-2']);
    const file = buildFavoritesExport(
      loaded,
      favorites,
      new Date(Date.UTC(2026, 0, 2, 3, 4, 5, 6)),
    );
    expect(file).toEqual({
      version: 1,
      exportedAt: '2026-01-02T03:04:05.006Z',
      favorites: [
        { id: 'xtream-1', name: 'BBC One HD', group: 'UK', number: '101' },
        { id: 'xtream-3', name: 'Arte', group: null, number: '1' },
      ],
    });
  });

  it('names the file after the UTC date', () => {
    expect(exportFileName(new Date(Date.UTC(2026, 11, 31, 23, 59)))).toBe(
      'velomir-favorites-2026-12-31.json',
    );
  });
});

describe('matchFavoritesFile', () => {
  it.each([
    ['an array', [{ id: 'xtream-1' }]],
    ['null', null],
    ['a number', 7],
    ['favorites as text', { favorites: 'xtream-1' }],
    ['favorites as an object', { favorites: { id: 'xtream-1' } }],
    ['another program’s settings', { theme: 'dark', channels: [] }],
  ])('refuses %s as having no favorites', (_, parsed) => {
    expect(matchFavoritesFile(parsed, loaded)).toEqual({ kind: 'noFavorites' });
  });

  it.each([
    [
      'by id',
      [{ id: 'xtream-2', name: 'Other name' }],
      { kind: 'matched', channelIds: ['xtream-2'], unmatchedCount: 0 },
    ],
    [
      'by name, ignoring case, from another connection',
      [
        { id: 'm3u-9', name: 'bbc one hd' },
        { id: 'm3u-8', name: 'ARTE' },
        { id: 'm3u-7', name: 'Unknown' },
      ],
      { kind: 'matched', channelIds: ['xtream-1', 'xtream-3'], unmatchedCount: 1 },
    ],
    [
      'with hostile entries skipped',
      [null, 5, 'xtream-1', { id: 12, name: ['CNN'] }, { id: '', name: '' }, { name: 'Cnn' }],
      { kind: 'matched', channelIds: ['xtream-2'], unmatchedCount: 5 },
    ],
    ['with nothing known', [{ id: 'a', name: 'b' }, {}], { kind: 'noMatch', entryCount: 2 }],
    ['with no entries', [], { kind: 'noMatch', entryCount: 0 }],
  ])('matches %s', (_, favorites, expected) => {
    expect(matchFavoritesFile({ version: 1, favorites }, loaded)).toEqual(expected);
  });
});
