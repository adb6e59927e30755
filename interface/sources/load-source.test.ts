import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Connection, FreeConnection, M3uConnection, XtreamConnection } from './connection';
import type { GuideDependencies } from './guide-dependencies';
import { loadChannels, loadGuide } from './load-source';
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

const m3u: M3uConnection = {
  id: 'm1',
  type: 'm3u',
  name: 'M3U Playlist',
  createdAt: 1,
  playlistUrl: 'https://lists.example/tv.m3u',
  epgUrl: 'https://lists.example/guide.xml',
};

const free: FreeConnection = {
  id: 'f1',
  type: 'free',
  name: 'Free Channels',
  createdAt: 1,
  countries: ['us'],
};

const unknownKind = { ...free, type: 'radio' } as unknown as Connection;

const noGuideParts: GuideDependencies = {
  parseGuideInWorker: () => Promise.reject(new Error('not expected')),
  writeGuideCache: () => Promise.reject(new Error('not expected')),
};

describe('loadChannels', () => {
  it('loads an M3U connection through the playlist', async () => {
    fetchMock.mockResolvedValue(new Response('#EXTM3U\n#EXTINF:-1,One\nhttp://s/1\n'));
    const { data, activeConnection } = await loadChannels(m3u);
    expect(data.channels.map((channel) => channel.id)).toEqual(['m3u-0']);
    expect(activeConnection).toEqual(m3u);
  });

  it('loads a free connection without a guide', async () => {
    fetchMock.mockResolvedValue(new Response('#EXTM3U\n#EXTINF:-1,One\nhttp://s/1\n'));
    const { data, activeConnection } = await loadChannels(free);
    expect(data.channels.map((channel) => [channel.id, channel.group])).toEqual([
      ['free-0', 'United States'],
    ]);
    expect(data.programs.size).toBe(0);
    expect(activeConnection).toBe(free);
    expect(await loadGuide(free, undefined, noGuideParts)).toBeNull();
  });

  const xtream: XtreamConnection = {
    id: 'x1',
    type: 'xtream',
    name: 'Xtream Provider',
    createdAt: 1,
    server: 'http://provider.example',
    username: 'viewer',
    password: 'secret',
  };

  it.each([
    {
      kind: 'an M3U',
      connection: m3u,
      answers: ['#EXTM3U\n'],
      error: 'No channels found in this playlist',
    },
    {
      kind: 'a free',
      connection: free,
      answers: ['#EXTM3U\n#EXTINF:-1,No URL follows\n'],
      error: 'No channels found for the chosen countries',
    },
    {
      kind: 'an Xtream Codes',
      connection: xtream,
      answers: ['{"user_info":{"auth":1}}', '[]', '[]'],
      error: 'No channels found in this account',
    },
  ])('fails $kind connection that yields no channel', async ({ connection, answers, error }) => {
    for (const body of answers) fetchMock.mockResolvedValueOnce(new Response(body));
    await expect(loadChannels(connection)).rejects.toThrow(new Error(error));
  });

  it('asks for nothing when the saved password could not be read', async () => {
    const withoutPassword = { ...xtream, password: undefined } as unknown as Connection;
    for (const load of [loadChannels, loadGuide]) {
      await expect(load(withoutPassword)).rejects.toThrow(
        'The saved password could not be read from the keyring; enter it again to connect.',
      );
    }
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it('fails for a kind it does not know', async () => {
    await expect(loadChannels(unknownKind)).rejects.toThrow('Unknown connection type: radio');
  });
});

describe('loadGuide', () => {
  it.each([
    { kind: 'free', connection: free },
    { kind: 'unknown', connection: unknownKind },
    { kind: 'M3U without a guide URL', connection: { ...m3u, epgUrl: '' } },
  ])('yields none at once for a $kind connection', async ({ connection }) => {
    const progress: string[] = [];
    expect(await loadGuide(connection, (text) => progress.push(text), noGuideParts)).toBeNull();
    expect(progress).toEqual([]);
    expect(fetchMock).not.toHaveBeenCalled();
  });
});
