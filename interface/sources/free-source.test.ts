import { afterEach, describe, expect, it, vi } from 'vitest';
import { freeCountries, freePlaylistUrl, loadFreeChannels } from './free-source';
import type * as NativeFetch from './native-fetch';
import { sourceFetch } from './native-fetch';

vi.mock('./native-fetch', async (importOriginal) => ({
  ...(await importOriginal<typeof NativeFetch>()),
  sourceFetch: vi.fn(),
}));
const fetchMock = vi.mocked(sourceFetch);

afterEach(() => {
  fetchMock.mockReset();
});

const directory = 'http://127.0.0.1:9/iptv';

function playlist(...entries: [name: string, group?: string][]): string {
  const lines = entries.map(
    ([name, group], index) =>
      `#EXTINF:-1 tvg-id="${name}.id"${group === undefined ? '' : ` group-title="${group}"`},${name}\nhttp://streams.example/${index}.m3u8`,
  );
  return `#EXTM3U x-tvg-url="http://guide.example/ignored.xml"\n${lines.join('\n')}\n`;
}

function serve(playlists: Record<string, string | number | Error>): void {
  fetchMock.mockImplementation((url) => {
    const code = /\/countries\/(\w+)\.m3u$/.exec(url)?.[1] ?? '';
    const answer = playlists[code] ?? 404;
    if (answer instanceof Error) return Promise.reject(answer);
    return Promise.resolve(
      typeof answer === 'number' ? new Response('gone', { status: answer }) : new Response(answer),
    );
  });
}

describe('freeCountries', () => {
  it('lists twenty countries with their flags, United States first', () => {
    expect(freeCountries).toHaveLength(20);
    expect(freeCountries[0]).toEqual({ code: 'us', name: 'United States', flag: '🇺🇸' });
    expect(freeCountries.find((country) => country.code === 'kr')?.flag).toBe('🇰🇷');
    expect(new Set(freeCountries.map((country) => country.code)).size).toBe(20);
  });

  it('builds the playlist address under the directory', () => {
    expect(freePlaylistUrl('gb', directory)).toBe('http://127.0.0.1:9/iptv/countries/gb.m3u');
  });
});

describe('loadFreeChannels', () => {
  it('runs ids and numbers over the countries in their order, with country groups', async () => {
    serve({
      us: playlist(['ABC'], ['CBS', 'News']),
      gb: playlist(['BBC One', 'General']),
      de: playlist(['Das Erste', 'News'], ['ZDF']),
    });
    const progress: string[] = [];
    const channels = await loadFreeChannels(
      ['us', 'gb', 'de'],
      (text) => progress.push(text),
      directory,
    );
    expect(
      channels.map(({ id, number, name, group, epgId }) => [id, number, name, group, epgId]),
    ).toEqual([
      ['free-0', 1, 'ABC', 'United States', 'ABC.id'],
      ['free-1', 2, 'CBS', 'United States: News', 'CBS.id'],
      ['free-2', 3, 'BBC One', 'United Kingdom: General', 'BBC One.id'],
      ['free-3', 4, 'Das Erste', 'Germany: News', 'Das Erste.id'],
      ['free-4', 5, 'ZDF', 'Germany', 'ZDF.id'],
    ]);
    expect(progress).toEqual([
      'Fetching US channels...',
      'US: 2 channels',
      'Fetching GB channels...',
      'GB: 1 channels',
      'Fetching DE channels...',
      'DE: 2 channels',
      '5 free channels loaded',
    ]);
    expect(fetchMock.mock.calls.map(([url, options]) => [url, options])).toEqual([
      [`${directory}/countries/us.m3u`, {}],
      [`${directory}/countries/gb.m3u`, {}],
      [`${directory}/countries/de.m3u`, {}],
    ]);
  });

  it('skips failing countries with a warning and never fails', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const networkError = new Error('Connection refused');
    serve({ us: playlist(['ABC']), gb: 404, fr: networkError, zz: playlist(['Local']) });
    const progress: string[] = [];
    const channels = await loadFreeChannels(
      ['us', 'gb', 'fr', 'zz'],
      (text) => progress.push(text),
      directory,
    );
    expect(channels.map(({ id, group }) => [id, group])).toEqual([
      ['free-0', 'United States'],
      // A code outside the table keeps the playlist's own group.
      ['free-1', undefined],
    ]);
    expect(warn.mock.calls).toEqual([
      ['Failed to fetch gb playlist: 404'],
      ['Error fetching fr playlist:', networkError],
    ]);
    expect(progress.at(-1)).toBe('2 free channels loaded');
  });

  it('ends with no channels when no country answers', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    serve({});
    const progress: string[] = [];
    await expect(
      loadFreeChannels(['us', 'gb'], (text) => progress.push(text), directory),
    ).resolves.toEqual([]);
    expect(progress.at(-1)).toBe('0 free channels loaded');
  });
});
