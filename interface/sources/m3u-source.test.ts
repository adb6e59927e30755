import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Program } from '../guide-data/program';
import type { ProgramsByGuideKey } from './channel';
import type { M3uConnection } from './connection';
import type { GuideDependencies } from './guide-dependencies';
import { loadM3UChannels, loadM3UGuide, parseM3U, readM3UAttribute } from './m3u-source';
import { sourceFetch } from './native-fetch';

vi.mock('./native-fetch', () => ({ sourceFetch: vi.fn() }));
const fetchMock = vi.mocked(sourceFetch);

afterEach(() => {
  fetchMock.mockReset();
});

const FIXTURES = '../../../shared/fixtures/m3u/';
const fixtures = import.meta.glob<string>('../../../shared/fixtures/m3u/**/*', {
  query: '?raw',
  import: 'default',
  eager: true,
});

function fixture(path: string): string {
  const text = fixtures[`${FIXTURES}${path}`];
  if (text === undefined) throw new Error(`No fixture ${path}`);
  return text;
}

describe('readM3UAttribute', () => {
  it.each([
    { line: '#EXTINF:-1 tvg-id="one.uk",One', name: 'tvg-id', value: 'one.uk' },
    { line: "#EXTINF:-1 tvg-id='one.uk',One", name: 'tvg-id', value: 'one.uk' },
    { line: '#EXTINF:-1 TVG-ID="one.uk",One', name: 'tvg-id', value: 'one.uk' },
    { line: '#EXTINF:-1 tvg-logo="",One', name: 'tvg-logo', value: '' },
    { line: '#EXTINF:-1,One', name: 'tvg-id', value: undefined },
    { line: '#EXTINF:-1 tvg-id=one.uk,One', name: 'tvg-id', value: undefined },
    { line: `#EXTINF:-1 a='x' a="y",One`, name: 'a', value: 'y' },
    { line: '#EXTINF:-1 a="it\'s",One', name: 'a', value: "it's" },
    { line: '#EXTINF:-1 a.b="dot",One', name: 'a.b', value: 'dot' },
    { line: '#EXTINF:-1 axb="no",One', name: 'a.b', value: undefined },
  ])('$name in $line is $value', ({ line, name, value }) => {
    expect(readM3UAttribute(line, name)).toBe(value);
  });
});

describe('parseM3U', () => {
  it.each([
    {
      case: 'the header gives the guide URL; a later x-tvg-url is ignored',
      text: '#EXTM3U x-tvg-url="http://g.example/a.xml"\n#EXTM3U x-tvg-url="http://g.example/b.xml"\n',
      guideUrl: 'http://g.example/a.xml',
    },
    {
      case: 'anything before #EXTM3U gives no guide URL',
      text: ' #EXTM3U x-tvg-url="http://g.example/a.xml"\n',
      guideUrl: undefined,
    },
    {
      case: 'a lower-case header gives no guide URL',
      text: '#extm3u x-tvg-url="http://g.example/a.xml"\n',
      guideUrl: undefined,
    },
    { case: 'an empty x-tvg-url is none', text: '#EXTM3U x-tvg-url=""\n', guideUrl: undefined },
  ])('$case', ({ text, guideUrl }) => {
    expect(parseM3U(text).guideUrl).toBe(guideUrl);
  });

  it.each([
    {
      case: 'tvg-name wins over the title',
      text: '#EXTINF:-1 tvg-name="Named",Title\nhttp://s/1',
      name: 'Named',
    },
    {
      case: 'the title after the last comma',
      text: '#EXTINF:-1 a="x,y", Title \nhttp://s/1',
      name: 'Title',
    },
    { case: 'neither gives the position', text: '#EXTINF:-1\nhttp://s/1', name: 'Channel 1' },
    {
      case: 'an empty tvg-name and title give the position',
      text: '#EXTINF:-1 tvg-name="",\nhttp://s/1',
      name: 'Channel 1',
    },
  ])('name: $case', ({ text, name }) => {
    expect(parseM3U(text).channels.map((channel) => channel.name)).toEqual([name]);
  });

  it('maps the attributes and leaves empty ones out', () => {
    const { channels } = parseM3U(
      '#EXTM3U\n  #EXTINF:-1 tvg-id="bbc1.uk" tvg-logo="" Group-Title=\'News\',BBC One  \n  http://s/bbc1  \n',
    );
    expect(channels).toEqual([
      {
        id: 'm3u-0',
        epgId: 'bbc1.uk',
        name: 'BBC One',
        group: 'News',
        streamUrl: 'http://s/bbc1',
        number: 1,
      },
    ]);
  });

  it.each([
    {
      case: 'option lines and blank lines before the URL are passed over',
      text: '#EXTINF:-1,One\n\n#EXTVLCOPT:x=1\n   \n#KODIPROP:y\nhttp://s/1\n',
      expected: [['m3u-0', 'One', 'http://s/1', 1]],
    },
    {
      case: 'two #EXTINF: lines then one URL make one channel from the first',
      text: '#EXTINF:-1,One\n#EXTINF:-1,Two\nhttp://s/1\n#EXTINF:-1,Three\nhttp://s/3',
      expected: [
        ['m3u-0', 'One', 'http://s/1', 1],
        ['m3u-1', 'Three', 'http://s/3', 2],
      ],
    },
    {
      case: 'a last #EXTINF: without a URL makes no channel',
      text: '#EXTINF:-1,One\nhttp://s/1\n#EXTINF:-1,Two\n#EXTVLCOPT:x=1\n',
      expected: [['m3u-0', 'One', 'http://s/1', 1]],
    },
    {
      case: 'URL lines without an #EXTINF: are ignored',
      text: 'http://s/0\n#EXTINF:-1,One\nhttp://s/1\nhttp://s/2',
      expected: [['m3u-0', 'One', 'http://s/1', 1]],
    },
    {
      case: 'a lower-case #extinf: is no entry',
      text: '#extinf:-1,One\nhttp://s/1',
      expected: [],
    },
    { case: 'an empty text', text: '', expected: [] },
  ])('$case', ({ text, expected }) => {
    const channels = parseM3U(text).channels;
    expect(channels.map((c) => [c.id, c.name, c.streamUrl, c.number])).toEqual(expected);
  });

  it('reads Windows line endings like Unix ones', () => {
    const unix =
      '#EXTM3U x-tvg-url="http://g/x.xml"\n#EXTINF:-1 tvg-id="a",A\n#EXTVLCOPT:x\nhttp://s/a\n';
    expect(parseM3U(unix.replaceAll('\n', '\r\n'))).toEqual(parseM3U(unix));
  });
});

describe('parseM3U on published playlists', () => {
  it.each([
    { path: 'iptv-org/ad.m3u', count: 1 },
    { path: 'iptv-org/de.m3u', count: 202 },
    { path: 'iptv-org/us.m3u', count: 891 },
    { path: 'iptv-org/Imam Hussein TV', count: 6 },
    { path: 'iptv-org/MongolianTVHD (1).m3u8', count: 71 },
    { path: 'iptv-org/417.m3u', count: 0 },
    { path: 'free-tv/playlist.m3u8', count: 2059 },
    { path: 'm3u-linter/input/require-link.m3u', count: 2 },
  ])('$path has $count channels with gapless ids and numbers', ({ path, count }) => {
    const { channels } = parseM3U(fixture(path));
    expect(channels).toHaveLength(count);
    channels.forEach((channel, index) => {
      expect([channel.id, channel.number]).toEqual([`m3u-${index}`, index + 1]);
      expect(channel.streamUrl).not.toMatch(/^#|^\s|\s$/);
    });
  });

  it('reads a CRLF playlist (iptv-org/ad.m3u)', () => {
    expect(parseM3U(fixture('iptv-org/ad.m3u')).channels).toEqual([
      {
        id: 'm3u-0',
        epgId: 'AndorraTV.ad@SD',
        name: 'Andorra TV (1080p)',
        streamUrl:
          'https://livesg1.rtva.hiway.media/65cea6ac-6944-4e45-b661-9dd47ea45c48/manifest.m3u8',
        number: 1,
      },
    ]);
  });

  it('prefers tvg-name and drops an empty logo (free-tv)', () => {
    const { channels, guideUrl } = parseM3U(fixture('free-tv/playlist.m3u8'));
    expect(guideUrl).toMatch(
      /^https:\/\/epgshare01\.online\/epgshare01\/epg_ripper_AL1\.xml\.gz, /,
    );
    expect(channels[0]).toEqual({
      id: 'm3u-0',
      epgId: 'Kanali7.al',
      name: 'Kanali 7',
      logo: 'https://i.imgur.com/rL2v9pM.png',
      group: 'Albania',
      streamUrl: 'https://fe.tring.al/delta/105/out/u/1200_1.m3u8',
      number: 1,
    });
    const ctv2 = channels.find((channel) => channel.name === 'CTV 2');
    expect(ctv2).toMatchObject({
      group: 'Canada',
      streamUrl: 'http://stream.cammonitorplus.net/1731/index.m3u8',
    });
    expect(ctv2).not.toHaveProperty('logo');
    expect(ctv2).not.toHaveProperty('epgId');
  });

  it('skips comment lines between entries (Imam Hussein TV)', () => {
    const { channels } = parseM3U(fixture('iptv-org/Imam Hussein TV'));
    expect(channels[4]).toMatchObject({
      id: 'm3u-4',
      epgId: 'alzahra.ar',
      name: 'Al Zahra TV',
      group: 'Religious',
      streamUrl: 'https://ak.imamhussein.live/alzahratvlive/alzahra.smil/playlist.m3u8',
    });
  });

  it('takes the URL past option lines and unanswered entries (m3u-linter require-link)', () => {
    const { channels } = parseM3U(fixture('m3u-linter/input/require-link.m3u'));
    expect(channels.map((channel) => [channel.name, channel.streamUrl])).toEqual([
      [
        '16 Anni e Incinta Italy (720p)',
        expect.stringMatching(/^https:\/\/stitcher-ipv4\.pluto\.tv\/.*us_privacy=1YNY$/),
      ],
      ['Example', 'folder/index.m3u8'],
    ]);
  });

  it('names an entry without a comma by its position (m3u-linter require-title)', () => {
    expect(parseM3U(fixture('m3u-linter/input/require-title.m3u')).channels).toEqual([
      {
        id: 'm3u-0',
        epgId: 'KGOTV.us',
        name: 'Channel 1',
        group: 'News',
        streamUrl: 'https://example.com/index.m3u8',
        number: 1,
      },
    ]);
  });
});

const connection: M3uConnection = {
  id: 'c1',
  type: 'm3u',
  name: 'M3U Playlist',
  createdAt: 1,
  playlistUrl: 'https://lists.example/tv.m3u',
};

const playlist =
  '#EXTM3U x-tvg-url="https://lists.example/guide.xml"\n#EXTINF:-1,One\nhttp://s/1\n';

function answer(body: string, status = 200): Promise<Response> {
  return Promise.resolve(new Response(body, { status }));
}

describe('loadM3UChannels', () => {
  it('fetches without options, reports each step and keeps the header guide URL', async () => {
    fetchMock.mockImplementation(() => answer(playlist));
    const progress: string[] = [];
    const result = await loadM3UChannels(connection, (text) => progress.push(text));
    expect(fetchMock.mock.calls).toEqual([['https://lists.example/tv.m3u']]);
    expect(progress).toEqual([
      'Downloading playlist...',
      'Parsing playlist...',
      '1 channels loaded',
    ]);
    expect(result.data.channels).toHaveLength(1);
    expect(result.data.programs.size).toBe(0);
    expect(result.activeConnection).toEqual({
      ...connection,
      epgUrl: 'https://lists.example/guide.xml',
    });
  });

  it.each([
    {
      stored: 'https://mine.example/guide.xml',
      header: playlist,
      epgUrl: 'https://mine.example/guide.xml',
    },
    { stored: '', header: playlist, epgUrl: 'https://lists.example/guide.xml' },
    { stored: undefined, header: '#EXTM3U\n', epgUrl: undefined },
  ])(
    'a stored guide URL $stored with the playlist header gives $epgUrl',
    async ({ stored, header, epgUrl }) => {
      fetchMock.mockImplementation(() => answer(header));
      const input: M3uConnection =
        stored === undefined ? connection : { ...connection, epgUrl: stored };
      const { activeConnection } = await loadM3UChannels(input);
      expect((activeConnection as M3uConnection).epgUrl).toBe(epgUrl);
    },
  );

  it('fails on an HTTP error with the status', async () => {
    fetchMock.mockImplementation(() => answer('gone', 404));
    await expect(loadM3UChannels(connection)).rejects.toThrow('Failed to download playlist: 404');
  });

  it('passes a network failure on unchanged', async () => {
    fetchMock.mockRejectedValue(new Error('Connection refused'));
    await expect(loadM3UChannels(connection)).rejects.toThrow('Connection refused');
  });
});

function guideDeps(programs: ProgramsByGuideKey): GuideDependencies & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    parseGuideInWorker: (text) => {
      calls.push(`parse ${text}`);
      return Promise.resolve(programs);
    },
    writeGuideCache: (_programs, connectionId) => {
      calls.push(`cache ${connectionId ?? ''}`);
      return Promise.resolve();
    },
  };
}

const program: Program = { id: 'a-1', channelId: 'a', title: 'News', startTime: 1, endTime: 2 };

describe('loadM3UGuide', () => {
  it.each([{ epgUrl: undefined }, { epgUrl: '' }])(
    'yields none at once for epgUrl $epgUrl',
    async ({ epgUrl }) => {
      const progress: string[] = [];
      const input: M3uConnection = epgUrl === undefined ? connection : { ...connection, epgUrl };
      expect(await loadM3UGuide(input, (text) => progress.push(text))).toBeNull();
      expect(progress).toEqual([]);
      expect(fetchMock).not.toHaveBeenCalled();
    },
  );

  it('downloads, parses and caches under the connection id before reporting', async () => {
    fetchMock.mockImplementation(() => answer('<tv/>'));
    const programs: ProgramsByGuideKey = new Map([
      ['a', [program]],
      ['b', []],
    ]);
    const deps = guideDeps(programs);
    const progress: string[] = [];
    const result = await loadM3UGuide(
      { ...connection, epgUrl: 'https://lists.example/guide.xml' },
      (text) => progress.push(text),
      deps,
    );
    expect(result).toBe(programs);
    expect(fetchMock.mock.calls).toEqual([['https://lists.example/guide.xml']]);
    expect(deps.calls).toEqual(['parse <tv/>', 'cache c1']);
    expect(progress).toEqual([
      'Downloading EPG data...',
      'Parsing EPG data...',
      'Caching guide data...',
      'EPG loaded: 2 channels with guide data',
    ]);
  });

  it('fails on an HTTP error with the status', async () => {
    fetchMock.mockImplementation(() => answer('', 404));
    await expect(
      loadM3UGuide(
        { ...connection, epgUrl: 'https://lists.example/guide.xml' },
        undefined,
        guideDeps(new Map()),
      ),
    ).rejects.toThrow('EPG download failed: 404');
  });
});
