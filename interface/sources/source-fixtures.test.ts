import { describe, expect, it, vi } from 'vitest';
import type { Channel } from './channel';
import { parseM3U } from './m3u-source';
import { mapXtreamChannels } from './xtream-source';

// Playlists and provider answers published by other projects, kept beside the repository.
const PLAYLISTS = '../../../shared/fixtures/m3u/';
const playlists = import.meta.glob<string>('../../../shared/fixtures/m3u/**/*', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const PROVIDERS = '../../../shared/fixtures/xtream/go.xtream-codes/';
const answers = import.meta.glob<unknown>('../../../shared/fixtures/xtream/**/*.json', {
  import: 'default',
  eager: true,
});

function playlist(path: string): string {
  const text = playlists[`${PLAYLISTS}${path}`];
  if (text === undefined) throw new Error(`No playlist ${path}`);
  return text;
}

function answer(provider: string, name: string): unknown[] {
  const json = answers[`${PROVIDERS}${provider}/${name}.json`];
  if (!Array.isArray(json)) throw new Error(`No list ${provider}/${name}`);
  return json;
}

const streamUrl = (streamId: string): string => `http://tv.example/live/u/p/${streamId}.m3u8`;

describe('parseM3U on published playlists', () => {
  it.each([
    { path: 'iptv-org/ad.m3u', count: 1 },
    { path: 'iptv-org/de.m3u', count: 202 },
    { path: 'iptv-org/fr.m3u', count: 135 },
    { path: 'iptv-org/in.m3u', count: 160 },
    { path: 'iptv-org/uk.m3u', count: 216 },
    { path: 'iptv-org/us.m3u', count: 891 },
    { path: 'iptv-org/Imam Hussein TV', count: 6 },
    { path: 'iptv-org/MongolianTVHD (1).m3u8', count: 71 },
    // An HTML snippet saved under a playlist's name.
    { path: 'iptv-org/417.m3u', count: 0 },
    { path: 'free-tv/playlist.m3u8', count: 2059 },
    { path: 'm3u-linter/input/attribute-quotes.m3u', count: 1 },
    { path: 'm3u-linter/input/no-dash.m3u', count: 1 },
    { path: 'm3u-linter/input/no-empty-lines.m3u', count: 1 },
    { path: 'm3u-linter/input/no-extra-comma.m3u', count: 1 },
    { path: 'm3u-linter/input/no-multi-spaces.m3u', count: 1 },
    { path: 'm3u-linter/input/no-trailing-spaces.m3u', count: 1 },
    { path: 'm3u-linter/input/no-whitespace-before-title.m3u', count: 1 },
    { path: 'm3u-linter/input/require-header.m3u', count: 1 },
    { path: 'm3u-linter/input/require-info.m3u', count: 0 },
    { path: 'm3u-linter/input/require-link.m3u', count: 2 },
    { path: 'm3u-linter/input/require-title.m3u', count: 1 },
    { path: 'm3u-linter/input/space-before-paren.m3u', count: 1 },
    { path: 'm3u-linter/input/valid.m3u', count: 2 },
  ])('$path has $count channels with gapless ids and numbers', ({ path, count }) => {
    const { channels } = parseM3U(playlist(path));
    expect(channels).toHaveLength(count);
    channels.forEach((channel, index) => {
      expect([channel.id, channel.number]).toEqual([`m3u-${index}`, index + 1]);
      expect(channel.streamUrl).not.toMatch(/^#|^\s|\s$/);
      expect(channel.name).not.toBe('');
    });
  });

  it('covers every playlist in the folder', () => {
    expect(Object.keys(playlists)).toHaveLength(23);
  });

  it('reads a CRLF playlist (iptv-org/ad.m3u)', () => {
    expect(parseM3U(playlist('iptv-org/ad.m3u')).channels).toEqual([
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
    const { channels, guideUrl } = parseM3U(playlist('free-tv/playlist.m3u8'));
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
    const { channels } = parseM3U(playlist('iptv-org/Imam Hussein TV'));
    expect(channels[4]).toMatchObject({
      id: 'm3u-4',
      epgId: 'alzahra.ar',
      name: 'Al Zahra TV',
      group: 'Religious',
      streamUrl: 'https://ak.imamhussein.live/alzahratvlive/alzahra.smil/playlist.m3u8',
    });
  });

  it('takes the URL past option lines and unanswered entries (m3u-linter require-link)', () => {
    const { channels } = parseM3U(playlist('m3u-linter/input/require-link.m3u'));
    expect(channels.map((channel) => [channel.name, channel.streamUrl])).toEqual([
      [
        '16 Anni e Incinta Italy (720p)',
        expect.stringMatching(/^https:\/\/stitcher-ipv4\.pluto\.tv\/.*us_privacy=1YNY$/),
      ],
      ['Example', 'folder/index.m3u8'],
    ]);
  });

  it('names an entry without a comma by its position (m3u-linter require-title)', () => {
    expect(parseM3U(playlist('m3u-linter/input/require-title.m3u')).channels).toEqual([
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

  it('reads the option lines that ask for a user agent or a referrer (iptv-org)', () => {
    const us = parseM3U(playlist('iptv-org/us.m3u')).channels;
    expect(us.find((channel) => channel.epgId === 'A3Bikini.us')?.requestHeaders).toEqual({
      'User-Agent':
        'Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/92.0.4515.131 Safari/537.36',
    });
    const india = parseM3U(playlist('iptv-org/in.m3u')).channels;
    expect(india.find((channel) => channel.name === 'DD News (576p) [Not 24/7]')).toMatchObject({
      requestHeaders: { Referer: 'https://webcast.gov.in/' },
      streamUrl: 'https://playhls.media.nic.in/hls/live/ddnews/ddnews.m3u8',
    });
    // Only the entries with option lines carry headers.
    expect(us.filter((channel) => channel.requestHeaders !== undefined).length).toBeLessThan(20);
  });

  it('keeps the commas of a quoted value and of the title (m3u-linter no-extra-comma)', () => {
    // The user-agent value holds "(KHTML, like Gecko)"; the title is "Example (A,B)".
    const [channel] = parseM3U(playlist('m3u-linter/input/no-extra-comma.m3u')).channels;
    expect(channel?.name).toBe('Example (A,B)');
  });
});

describe('Xtream Codes channels of published provider answers', () => {
  it.each([
    { provider: 'eternal', count: 2607 },
    { provider: 'tnt', count: 3462 },
  ])('$provider: one channel per stream, ids unique, every group found', ({ provider, count }) => {
    const streams = answer(provider, 'get_live_streams');
    const channels = mapXtreamChannels(answer(provider, 'get_live_categories'), streams, streamUrl);
    expect(channels).toHaveLength(count);
    expect(new Set(channels.map((channel) => channel.id)).size).toBe(count);
    const faults = channels.filter(
      (channel) =>
        channel.group === undefined ||
        !/^http:\/\/tv\.example\/live\/u\/p\/\d+\.m3u8$/.test(channel.streamUrl) ||
        channel.epgId === '' ||
        channel.logo === '',
    );
    expect(faults).toEqual([]);
  });

  it('maps the first stream of a provider as sent (eternal)', () => {
    const [first] = mapXtreamChannels(
      answer('eternal', 'get_live_categories'),
      answer('eternal', 'get_live_streams'),
      streamUrl,
    );
    expect(first).toEqual<Channel>({
      id: 'xtream-21467',
      name: '24/7 COPS (ETV)',
      group: '24/7',
      streamUrl: 'http://tv.example/live/u/p/21467.m3u8',
      number: 1,
    });
  });

  it('keeps every good stream of a real list that bad entries were mixed into (tnt)', () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const streams = answer('tnt', 'get_live_streams');
    // Categories sent with numeric ids, as some panels do, while the streams carry texts.
    const categories = answer('tnt', 'get_live_categories').map((category) => ({
      ...(category as Record<string, unknown>),
      category_id: Number((category as { category_id: string }).category_id),
    }));
    const hostile = [null, 42, 'stream', [], { name: 'No id' }, { stream_id: null }];
    const mixed = streams.flatMap((stream, index) =>
      index % 500 === 0 ? [...hostile, stream, stream] : [stream],
    );
    const channels = mapXtreamChannels(categories, mixed, streamUrl);
    expect(channels.map((channel) => channel.id)).toEqual(
      streams.map((stream) => `xtream-${(stream as { stream_id: number }).stream_id}`),
    );
    expect(channels.every((channel) => channel.group !== undefined)).toBe(true);
  });
});
