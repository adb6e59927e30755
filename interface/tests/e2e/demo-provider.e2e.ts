// The stand-in provider that the end-to-end tests and benchmarks talk to.
import { spawnSync } from 'node:child_process';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mediaPlaylist, segment } from '../../../tools/demo-provider/hls.mjs';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';

describe('the demo provider', () => {
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;

  beforeAll(async () => {
    provider = await startDemoProvider();
  });
  afterAll(() => provider.close());

  const text = async (path: string) => {
    const response = await fetch(provider.url + path);
    return { status: response.status, body: await response.text() };
  };

  it('serves a playlist that points at its guide, and a guide covering now', async () => {
    const playlist = await text('/playlist.m3u?channels=3');
    expect(playlist.body.split('\n')[0]).toBe(
      `#EXTM3U x-tvg-url="${provider.url}/guide.xml?channels=3"`,
    );
    expect(playlist.body.match(/^#EXTINF:/gm)).toHaveLength(3);

    const guide = await text('/guide.xml?channels=3&days=2');
    const now = Date.now();
    const covering = [
      ...guide.body.matchAll(/start="(\d{14}) \+0000" stop="(\d{14}) \+0000"/g),
    ].filter(([, start = '', stop = '']) => {
      const time = (stamp: string) =>
        Date.UTC(
          +stamp.slice(0, 4),
          +stamp.slice(4, 6) - 1,
          +stamp.slice(6, 8),
          +stamp.slice(8, 10),
          +stamp.slice(10, 12),
        );
      return time(start) <= now && now < time(stop);
    });
    expect(covering).toHaveLength(3);
  });

  it('answers the Xtream Codes API by account', async () => {
    const login = async (user: string) =>
      JSON.parse((await text(`/player_api.php?username=${user}&password=demo`)).body) as {
        user_info: { auth: number; status?: string; message?: string };
      };
    expect((await login('demo')).user_info).toMatchObject({ auth: 1, status: 'Active' });
    expect((await login('expired')).user_info).toMatchObject({ auth: 1, status: 'Expired' });
    expect((await login('refused')).user_info).toEqual({
      auth: 0,
      message: 'Invalid username or password',
    });
    const streams = JSON.parse(
      (await text('/player_api.php?username=demo&password=demo&action=get_live_streams')).body,
    ) as unknown[];
    expect(streams).toHaveLength(200);
  });

  it('has the free directory and the faults', async () => {
    expect((await text('/countries/us.m3u')).body).toMatch(/^#EXTM3U\n#EXTINF/);
    expect((await text('/countries/zz.m3u')).status).toBe(404);
    expect((await text('/fault/status/503')).status).toBe(503);
    const redirected = await fetch(provider.url + '/fault/redirect/3?to=/countries/gb.m3u');
    expect(redirected.url).toBe(provider.url + '/countries/gb.m3u');
  });

  it('serves live HLS: renditions, segments made by ffmpeg, and Xtream Codes stream addresses', async () => {
    const master = await text('/streams/7/index.m3u8');
    const variants = master.body.split('\n').filter((line) => line.startsWith('http'));
    expect(variants).toEqual(
      ['240p', '360p', '720p'].map((name) => `${provider.url}/streams/7/${name}.m3u8`),
    );
    expect(master.body).toContain('CODECS="avc1.42c015,mp4a.40.2"');

    const media = await text('/streams/7/240p.m3u8');
    const firstSegment = media.body.split('\n').find((line) => line.endsWith('.ts')) ?? '';
    const bytes = new Uint8Array(
      await (await fetch(`${provider.url}/streams/7/${firstSegment}`)).arrayBuffer(),
    );
    expect(bytes.length).toBeGreaterThan(10_000);
    expect(bytes[0]).toBe(0x47); // MPEG-TS sync byte
    expect(bytes.length % 188).toBe(0);

    expect((await text('/live/demo/demo/1007.m3u8')).body).toBe(master.body);
    expect((await text('/live/demo/wrong/1007.m3u8')).status).toBe(403);
    expect((await text('/streams/7/1080p.m3u8')).status).toBe(404);

    // One stream signals HE-AAC; its audio is the 24 kHz AAC core.
    const heAac = await text('/streams/he-aac/index.m3u8');
    expect(heAac.body).toContain('CODECS="avc1.4d401e,mp4a.40.5"');
    expect(heAac.body).toContain(`${provider.url}/streams/he-aac/he-aac.m3u8`);
    const heAacMedia = await text('/streams/he-aac/he-aac.m3u8');
    const heAacSegment = heAacMedia.body.split('\n').find((line) => line.endsWith('.ts')) ?? '';
    const heAacBytes = new Uint8Array(
      await (await fetch(`${provider.url}/streams/he-aac/${heAacSegment}`)).arrayBuffer(),
    );
    expect(heAacBytes[0]).toBe(0x47);
    expect(probeAudio(heAacBytes)).toBe('aac,LC,24000');
    expect(probeAudio(bytes)).toBe('aac,LC,48000');
  }, 120_000);

  it('slides the live window with the clock, its timestamps running on over each pass of the loop', async () => {
    const segmentMs = 2000;
    const sequences = (playlist: string) =>
      playlist
        .split('\n')
        .filter((line) => line.endsWith('.ts'))
        .map((line) => Number(/(\d+)\.ts$/.exec(line)?.[1]));
    expect(sequences(mediaPlaylist('240p', 0, 0))).toEqual([0]);
    // A 20 s window: the newest ten segments.
    const later = mediaPlaylist('240p', 0, 14 * segmentMs + 1);
    expect(sequences(later)).toEqual([5, 6, 7, 8, 9, 10, 11, 12, 13, 14]);
    expect(later).toContain('#EXT-X-MEDIA-SEQUENCE:5\n');
    expect(later).not.toContain('DISCONTINUITY');

    // The same encoded segment, one and two passes of the 24-second loop later.
    const starts = await Promise.all(
      [1, 13, 25].map(async (sequence) =>
        probeStart((await segment('240p', sequence)) ?? new Uint8Array()),
      ),
    );
    expect(starts.map((start) => Math.round(start - (starts[0] ?? 0)))).toEqual([0, 24, 48]);
  });

  it('keeps the timestamps of fMP4 variants running on as well', async () => {
    const fetchBytes = async (path: string) =>
      Buffer.from(await (await fetch(provider.url + path)).arrayBuffer());
    const init = await fetchBytes('/streams/eac3/main/init.mp4');
    const starts = await Promise.all(
      [1, 13].map(async (sequence) =>
        probeStart(Buffer.concat([init, await fetchBytes(`/streams/eac3/main/${sequence}.m4s`)])),
      ),
    );
    expect(Math.round((starts[1] ?? 0) - (starts[0] ?? 0))).toBe(24);
  }, 120_000);
});

/** When the media of a segment starts, as ffprobe reads it. */
function probeStart(bytes: Uint8Array): number {
  const probe = spawnSync(
    'ffprobe',
    ['-v', 'error', '-i', 'pipe:0', '-show_entries', 'format=start_time', '-of', 'csv=p=0'],
    { input: bytes },
  );
  return Number(probe.stdout.toString().trim());
}

/** The audio stream of an MPEG-TS segment as ffprobe reads it: codec, profile and sampling rate. */
function probeAudio(bytes: Uint8Array): string {
  const probe = spawnSync(
    'ffprobe',
    [
      ...['-v', 'error', '-select_streams', 'a', '-i', 'pipe:0'],
      ...['-show_entries', 'stream=codec_name,profile,sample_rate', '-of', 'csv=p=0'],
    ],
    { input: bytes },
  );
  // The stream is listed once more under its MPEG-TS program.
  return probe.stdout.toString().trim().split('\n')[0] ?? '';
}
