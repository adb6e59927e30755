// The playback engine inside the real window: hls.js on WebKitGTK's media source, every request
// through the host's HTTP service, live streams from the demo provider (made by ffmpeg), and
// the provider's stream faults. The harness page drives a PlaybackController on a video element
// as the player screen will.
import { spawnSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { prepareStreams } from '../../../tools/demo-provider/hls.mjs';
import { prepareVariant, variantNames } from '../../../tools/demo-provider/hls-variants.mjs';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  artifactsDir,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { type Session } from './webdriver.ts';

interface PlayerView {
  status: string;
  error: string | null;
  /** Every error text shown since the player started, in order. */
  errors: string[];
  events: [level: string, message: string, detail: string][];
  time: number;
  frames: number;
  audioTracks: { id: number; name: string; lang: string }[];
  subtitleTracks: { id: number; name: string; lang: string }[];
  cues: number;
}

// Page-side prelude: a video element and a controller on it, as the player screen has them.
const PLAYER = `${LOAD_MODULES}
  if (!window.testPlayer) {
    const { PlaybackController } = await load('player/playback-controller');
    const video = document.createElement('video');
    video.style.cssText = 'position:fixed;left:0;top:0;width:640px;height:360px;background:#000';
    document.body.append(video);
    window.testPlayer = {
      video,
      controller: null,
      errors: [],
      start(url) {
        this.stop();
        this.errors = [];
        this.controller = new PlaybackController({ url, video });
        this.controller.subscribe(() => {
          const error = this.controller.getSnapshot().error;
          if (error !== null && this.errors.at(-1) !== error) this.errors.push(error);
        });
        this.controller.start();
      },
      stop() {
        this.controller?.dispose();
        this.controller = null;
      },
      read() {
        const snapshot = this.controller.getSnapshot();
        const quality = video.getVideoPlaybackQuality();
        let cues = 0;
        for (const track of video.textTracks) cues += track.cues ? track.cues.length : 0;
        return {
          status: snapshot.status,
          error: snapshot.error,
          errors: this.errors,
          events: snapshot.events.map((e) => [e.level, e.message, e.detail ?? '']),
          time: video.currentTime,
          frames: quality.totalVideoFrames,
          audioTracks: snapshot.audioTracks,
          subtitleTracks: snapshot.subtitleTracks,
          cues,
        };
      },
    };
  }
  const player = window.testPlayer;`;

// A platform whose media source refuses some codecs, as others do: its type test says no and
// it will not create a buffer for them. Installed before the controller, which wraps on top.
const REFUSE_CODECS = `
  const refused = new RegExp(arguments[0]);
  for (const source of [window.MediaSource, window.ManagedMediaSource]) {
    if (!source) continue;
    const test = source.isTypeSupported.bind(source);
    source.isTypeSupported = (type) => !refused.test(type) && test(type);
  }
  const create = MediaSource.prototype.addSourceBuffer;
  MediaSource.prototype.addSourceBuffer = function (type) {
    if (refused.test(type)) throw new DOMException('Unsupported codec: ' + type, 'NotSupportedError');
    return create.call(this, type);
  };`;

/** Mean brightness and its standard deviation (0 to 1) of a region of a PNG, by ImageMagick. */
function imageFigures(path: string, region: string): number[] {
  const result = spawnSync(
    'convert',
    [
      ...[path, '-crop', region, '-colorspace', 'Gray'],
      ...['-format', '%[fx:mean] %[fx:standard_deviation]', 'info:'],
    ],
    { timeout: 30_000 },
  );
  return result.stdout.toString().trim().split(' ').map(Number);
}

const messages = (view: PlayerView) => view.events.map(([, message]) => message);

describe('playback in the real window', () => {
  let environment: Environment;
  let session: Session;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;

  const start = (path: string) =>
    session.run<null>(`${PLAYER} player.start(arguments[0]); return null;`, provider.url + path);
  const waitFor = (accept: (view: PlayerView) => boolean, limitMs = 30_000) =>
    session.waitFor<PlayerView>(`${PLAYER} return player.read();`, accept, limitMs);
  /** Until the playhead has moved `seconds` past where it was when playing began. */
  const playsOn = async (seconds: number, limitMs = 30_000) => {
    const playing = await waitFor((view) => view.status === 'playing' && view.time > 0, limitMs);
    return waitFor((view) => view.status === 'playing' && view.time > playing.time + seconds);
  };
  const requests = async (since: number) =>
    (await (await fetch(`${provider.url}/requests?since=${since}`)).json()) as {
      path: string;
      at: number;
    }[];

  beforeAll(async () => {
    provider = await startDemoProvider();
    // ffmpeg encodes each stream once per machine; not what the tests time.
    await prepareStreams();
    for (const name of variantNames) await prepareVariant(name);
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.navigate(HARNESS_PAGE);
    await session.setScriptTimeout(60_000);
  }, 300_000);

  let codecsRefused = false;
  /** Makes the page's media source refuse the codecs matching `pattern` until the test ends. */
  const refuseCodecs = async (pattern: string) => {
    codecsRefused = true;
    await session.run(`${PLAYER} ${REFUSE_CODECS} return null;`, pattern);
  };

  afterEach(async () => {
    await session.run(`${PLAYER} player.stop(); return null;`).catch(() => null);
    if (codecsRefused) {
      codecsRefused = false;
      await session.navigate(HARNESS_PAGE);
    }
  });

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('plays a channel: the playhead moves and frames are painted', async () => {
    await start('/streams/1/index.m3u8');
    const view = await playsOn(3);
    expect(view.error).toBeNull();
    expect(view.frames).toBeGreaterThan(25);
    expect(messages(view)).toEqual(
      expect.arrayContaining(['Loading stream', 'Manifest parsed', 'Playback started']),
    );
    const screenshots = join(artifactsDir, 'player');
    mkdirSync(screenshots, { recursive: true });
    const screen = join(screenshots, 'playing-screen.png');
    await environment.screenshot(screen);
    // The video's corner of the page, under the window's 19 px title bar, holds the moving test
    // picture, not a flat black box.
    const [mean = 0, spread = 0] = imageFigures(screen, '640x360+0+19');
    expect(mean).toBeGreaterThan(0.1);
    expect(spread).toBeGreaterThan(0.1);
  });

  it('recovers from a segment that answers 404 once without showing an error', async () => {
    await start('/fault/hls/segment-status/404/once/streams/2/index.m3u8');
    const view = await playsOn(8);
    const segments = (await requests(0))
      .map(({ path }) => path)
      .filter((path) => path.includes('/segment-status/404/once/streams/2/'))
      .filter((path) => path.endsWith('.ts'))
      .map((path) => path.replace(/^.*\/(\d+)\.ts$/, '$1'));
    // The failed segment was asked for again, and playback went on past it.
    const repeated = segments.filter((sequence, index) => segments.indexOf(sequence) !== index);
    expect(repeated.length).toBeGreaterThan(0);
    expect(view.errors).toEqual([]);
    expect(messages(view)).not.toContain('HLS fatal error');
  });

  it('gets over a media source that fails by itself without showing an error', async () => {
    // WebKit's media source now and then fails on its own; a source the element cannot read
    // fails it the same way: the element reports the format unsupported and the engine finds
    // its buffers gone.
    await start('/streams/2/index.m3u8');
    await playsOn(1);
    await session.run(`${PLAYER} player.video.src = 'data:video/mp4,unreadable'; return null;`);
    const view = await playsOn(4);
    expect(view.errors).toEqual([]);
    expect(messages(view)).toEqual(
      expect.arrayContaining(['Video element error', 'Recovering media error']),
    );
  });

  it('restarts loading when a stall lasts past 5 s, and playback continues', async () => {
    // One rendition: the engine cannot step down instead of waiting for the stalled segment.
    await start('/fault/hls/segment-stall/11000/streams/subtitles/index.m3u8');
    await waitFor((view) => messages(view).includes('Playback stalled'), 30_000);
    await waitFor((view) => messages(view).includes('Restarting HLS loading after stall'), 15_000);
    const view = await playsOn(4, 30_000);
    expect(view.errors).toEqual([]);
    // Events are newest first. WebKitGTK's media source sometimes takes nothing more after a long
    // wait, though the held segment then comes; the next step of the ladder, the rebuild at 15 s,
    // is what plays on in that case, and it may only come after the restart.
    const ladder = messages(view).filter((message) =>
      ['Restarting HLS loading after stall', 'Rebuilding stream player'].includes(message),
    );
    expect(ladder.at(-1)).toBe('Restarting HLS loading after stall');
    expect(ladder.length, JSON.stringify(view.events)).toBeLessThanOrEqual(2);
  }, 90_000);

  it('shows "Stream unavailable" after four manifest failures, and Retry plays', async () => {
    // One rendition here and in the switch below: late in the provider's clock an automatic
    // rendition switch can leave the web view's media source stuck, which is not what these time.
    await start('/fault/hls/manifest-status/503/4/streams/subtitles/index.m3u8');
    const failed = await waitFor((view) => view.status === 'error', 30_000);
    expect(failed.error).toBe('Stream unavailable - check your connection');
    expect(failed.events.filter(([, message]) => message === 'Retrying stream load')).toEqual([
      ['recovery', 'Retrying stream load', '4000ms'],
      ['recovery', 'Retrying stream load', '2000ms'],
      ['recovery', 'Retrying stream load', '1000ms'],
    ]);
    await session.run(`${PLAYER} player.controller.retry(); return null;`);
    const view = await playsOn(2);
    expect(view.error).toBeNull();
  }, 90_000);

  it('starts a young stream over the gap before its first frames without a seek', async () => {
    // A stream that began a moment ago is played from its start, where its first frames come a
    // frame after zero. A seek there, while WebKit still joins the audio and the video, can stop
    // its media pipeline for good; the element starts over the gap by itself.
    const young = await startDemoProvider();
    try {
      await session.run(
        `${PLAYER} window.startSeeks = [];
        player.video.addEventListener('seeking', () => {
          if (player.video.played.length === 0) window.startSeeks.push(player.video.currentTime);
        });
        player.start(arguments[0]); return null;`,
        `${young.url}/streams/1/index.m3u8`,
      );
      const view = await playsOn(2);
      expect(await session.run<number[]>('return window.startSeeks;')).toEqual([]);
      expect(messages(view)).toContain('Starting over the gap before the first frames');
      expect(view.errors).toEqual([]);
    } finally {
      await young.close();
    }
  });

  it('tears the old stream down on a switch: no request of it afterwards', async () => {
    await start('/streams/subtitles/index.m3u8');
    await playsOn(2);
    const switchedAt = await session.run<number>(
      `${PLAYER} player.controller.setUrl(arguments[0]); return Date.now();`,
      `${provider.url}/streams/audio-only/index.m3u8`,
    );
    await playsOn(6);
    // A request already on its way through the host when the switch came may arrive just after.
    const late = (await requests(switchedAt + 250)).filter(({ path }) =>
      path.startsWith('/streams/subtitles/'),
    );
    expect(late).toEqual([]);
    const fresh = (await requests(switchedAt)).filter(({ path }) =>
      path.startsWith('/streams/audio-only/'),
    );
    expect(fresh.length).toBeGreaterThan(3);
  }, 90_000);

  it('plays HE-AAC signalled audio through the AAC-LC remap where HE-AAC is refused', async () => {
    // WebKitGTK plays HE-AAC itself; this is the platform that does not.
    await refuseCodecs('mp4a\\.40\\.5');
    await start('/streams/he-aac-init/index.m3u8');
    const view = await playsOn(3);
    expect(view.events).toContainEqual([
      'recovery',
      'Remapped audio codec',
      'mp4a.40.5 -> mp4a.40.2',
    ]);
    expect(view.errors).toEqual([]);
  });

  it.each([
    { name: 'HEVC video', path: '/streams/hevc/index.m3u8' },
    { name: 'AC-3 audio', path: '/streams/ac3/index.m3u8' },
    { name: 'E-AC-3 audio', path: '/streams/eac3/index.m3u8' },
    { name: 'HE-AAC signalled in the playlist', path: '/streams/he-aac/index.m3u8' },
    { name: 'audio without video', path: '/streams/audio-only/index.m3u8' },
  ])('plays $name', async ({ path }) => {
    await start(path);
    const view = await playsOn(3);
    expect(view.errors).toEqual([]);
    expect(messages(view)).not.toContain('HLS fatal error');
  });

  it('lists the audio languages and switches between them', async () => {
    await start('/streams/multi-audio/index.m3u8');
    const view = await playsOn(2);
    expect(view.audioTracks.map(({ name, lang }) => [name, lang])).toEqual([
      ['English', 'en'],
      ['Deutsch', 'de'],
      ['Français', 'fr'],
    ]);
    await session.run(`${PLAYER} player.controller.setAudioTrack(2); return null;`);
    const switched = await playsOn(3);
    expect(switched.errors).toEqual([]);
    expect(messages(switched)).not.toContain('HLS fatal error');
  });

  it('shows WebVTT subtitles once a subtitle track is chosen', async () => {
    await start('/streams/subtitles/index.m3u8');
    const view = await playsOn(1);
    expect(view.subtitleTracks.map(({ name, lang }) => [name, lang])).toEqual([
      ['English', 'en'],
      ['Deutsch', 'de'],
    ]);
    await session.run(`${PLAYER} player.controller.setSubtitleTrack(1); return null;`);
    const shown = await waitFor((current) => current.cues > 0);
    expect(shown.cues).toBeGreaterThan(0);
  });

  it.each([
    {
      name: 'a playlist that is not HLS',
      path: '/fault/hls/html-manifest/streams/9/index.m3u8',
      text: 'Stream unavailable - check your connection',
    },
    {
      name: 'segments that are web pages',
      path: '/fault/hls/html-segments/streams/9/index.m3u8',
      text: 'Playback failed after multiple recovery attempts',
    },
  ])(
    'ends $name in a message',
    async ({ path, text }) => {
      await start(path);
      const view = await waitFor((current) => current.status === 'error', 110_000);
      expect(view.error, JSON.stringify(view.events.slice(0, 12))).toBe(text);
    },
    120_000,
  );

  it('explains HEVC where the platform cannot decode it', async () => {
    await refuseCodecs('hvc1|hev1');
    await start('/streams/hevc/index.m3u8');
    const view = await waitFor((current) => current.status === 'error');
    expect(view.error).toBe(
      'This stream requires HEVC (H.265). Install the GStreamer FFmpeg decoders (the "gstreamer1.0-libav" package) to enable playback.',
    );
  });

  it('ends a stream that never answers in "Stream unavailable", leaving no transfer open', async () => {
    await start('/delay/600000/streams/10/index.m3u8');
    const view = await waitFor((current) => current.status === 'error', 140_000);
    expect(view.error).toBe('Stream unavailable - check your connection');
    expect(view.events.filter(([, message]) => message === 'HLS fatal error')).toHaveLength(4);
    const transfers = await session.run<number>(
      `${LOAD_MODULES} return (await (await load('native/http')).stats()).transfers;`,
    );
    expect(transfers).toBe(0);
  }, 150_000);

  it('cancels the host-side transfer when the loader is aborted', async () => {
    const outcome = await session.run<{ before: number; after: number; calls: string[] }>(
      `${LOAD_MODULES}
       const { NativeSegmentLoader } = await load('player/native-segment-loader');
       const { stats } = await load('native/http');
       const calls = [];
       const record = (name) => () => calls.push(name);
       const callbacks = {
         onSuccess: record('success'), onError: record('error'), onTimeout: record('timeout'),
         onAbort: record('abort'),
       };
       const loader = new NativeSegmentLoader();
       loader.load({ url: arguments[0], responseType: 'arraybuffer' },
         { loadPolicy: { maxLoadTimeMs: 60000 }, timeout: 0 }, callbacks);
       while (loader.stats.loading.first === 0) await new Promise((done) => setTimeout(done, 20));
       const before = (await stats()).transfers;
       loader.abort();
       let after = before;
       for (let tries = 0; tries < 100 && after > 0; tries += 1) {
         await new Promise((done) => setTimeout(done, 50));
         after = (await stats()).transfers;
       }
       await new Promise((done) => setTimeout(done, 200));
       return { before, after, calls };`,
      `${provider.url}/fault/stall`,
    );
    expect(outcome).toEqual({ before: 1, after: 0, calls: ['abort'] });
    const traffic = (await (await fetch(`${provider.url}/stats`)).json()) as { open: number };
    expect(traffic.open).toBe(0);
  });
});
