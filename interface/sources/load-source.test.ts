import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Connection, FreeConnection, M3uConnection } from './connection';
import type { GuideDependencies } from './guide-dependencies';
import { loadChannels, loadGuide } from './load-source';
import { sourceFetch } from './native-fetch';

vi.mock('./native-fetch', () => ({ sourceFetch: vi.fn() }));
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
