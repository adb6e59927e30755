import { ErrorDetails, ErrorTypes, Events, type ErrorData } from 'hls.js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NativeSegmentLoader } from './native-segment-loader';
import { PlaybackController, playbackErrors } from './playback-controller';
import { savePlaybackSettings } from './playback-settings';
import type { PlaybackSnapshot } from './playback-state';
import { fakeEngines, fakeVideo, type FakeEngine } from './testing/fake-playback';

vi.mock('../sources/native-fetch', () => ({ nativeFetch: vi.fn(), isInsideShell: () => true }));

const STREAM = 'http://provider.example/live/alice/s3cret/7.m3u8';
const OTHER = 'http://provider.example/live/alice/s3cret/8.m3u8';

function setup({
  url = STREAM,
  supported = true,
  requestHeaders = undefined as Record<string, string> | undefined,
} = {}) {
  const engines = fakeEngines(supported);
  const media = fakeVideo();
  const controller = new PlaybackController({
    url,
    requestHeaders,
    video: media.video,
    engine: engines.factory,
  });
  controller.start();
  const engine = (): FakeEngine => {
    const last = engines.created.at(-1);
    if (!last) throw new Error('no engine was created');
    return last;
  };
  const snapshot = (): PlaybackSnapshot => controller.getSnapshot();
  const messages = () => snapshot().events.map((event) => event.message);
  return { controller, engines, engine, ...media, snapshot, messages };
}

type Setup = ReturnType<typeof setup>;

/** How often the element had been told to load at each call of the engine's `method`. */
function loadsAtEachCall(
  player: Setup,
  engine: FakeEngine,
  method: 'destroy' | 'recoverMediaError',
) {
  const loads: number[] = [];
  const original = engine[method].bind(engine);
  engine[method] = () => {
    loads.push(player.state.loads);
    original();
  };
  return loads;
}

/** The engine's report that it moved the playhead over a gap in the buffer. */
function holeSkipped(player: Setup) {
  player.engine().emit(Events.ERROR, {
    type: ErrorTypes.MEDIA_ERROR,
    details: ErrorDetails.BUFFER_SEEK_OVER_HOLE,
    fatal: false,
    error: new Error('gap'),
  });
}

function fatal(type: ErrorTypes, details: ErrorDetails, extra: Partial<ErrorData> = {}): ErrorData {
  return { type, details, fatal: true, error: new Error(details), ...extra };
}

function parsed(player: Setup, heights = [240, 360, 720, 1080]) {
  player.engine().levels = heights.map((height, index) => ({
    height,
    width: Math.round((height * 16) / 9),
    bitrate: 500_000 * (index + 1),
  }));
  player.engine().emit(Events.MANIFEST_PARSED, {} as never);
}

function fragmentLoaded(player: Setup, bytes = 1000) {
  player.engine().emit(Events.FRAG_LOADED, { payload: new ArrayBuffer(bytes) } as never);
}

/** Plays for a while, past the grace period after the first `playing`. */
function playing(player: Setup, forMs = 2000) {
  player.fire('playing');
  vi.advanceTimersByTime(forMs);
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ now: Date.UTC(2025, 0, 15, 20, 0, 0) });
});
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('a build', () => {
  it('starts the engine on the stream with the mode profile and reports connecting', () => {
    const player = setup();
    expect(player.engine().calls).toEqual([`loadSource ${STREAM}`, 'attachMedia']);
    expect(player.engine().config).toMatchObject({ liveSyncDurationCount: 4, startLevel: 0 });
    expect(player.snapshot()).toMatchObject({
      status: 'loading',
      isLoading: true,
      isBuffering: false,
      error: null,
      currentAudioTrack: 0,
      currentSubtitleTrack: -1,
      currentQualityLevel: -1,
      loadProgress: {
        phase: 'connecting',
        percent: 5,
        label: 'Connecting to stream',
        detail: 'balanced',
      },
      health: { status: 'loading', mode: 'balanced', stallCount: 0 },
      hlsRef: player.engine(),
    });
    expect(player.snapshot().events).toMatchObject([
      { id: 1, level: 'info', message: 'Loading stream', detail: 'balanced' },
    ]);
  });

  it('walks startup progress to playing, never backwards, and releases the quality cap', () => {
    const player = setup();
    const percents: number[] = [];
    player.controller.subscribe(() => percents.push(player.snapshot().loadProgress.percent));
    const engine = player.engine();
    engine.emit(Events.MANIFEST_LOADING, {} as never);
    engine.emit(Events.MANIFEST_LOADED, { stats: { loaded: 400 } } as never);
    parsed(player);
    engine.emit(Events.LEVEL_LOADED, {
      stats: { loaded: 600 },
      details: { live: true, totalduration: 12 },
    } as never);
    engine.emit(Events.FRAG_LOADING, {} as never);
    player.state.buffered = [[0, 2]];
    fragmentLoaded(player, 250_000);
    expect(player.snapshot().loadProgress).toMatchObject({
      label: 'First segment loaded',
      loadedBytes: 251_000,
      fragmentsLoaded: 1,
      detail: '251 KB loaded · 1 segment · 2.0s buffered',
    });
    engine.emit(Events.BUFFER_APPENDING, {} as never);
    vi.advanceTimersByTime(850);
    player.fire('playing');

    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    expect(player.snapshot()).toMatchObject({
      status: 'playing',
      isLoading: false,
      loadProgress: { phase: 'ready', percent: 100, label: 'Playing', detail: '850ms startup' },
      health: { startupMs: 850 },
      currentQualityLevel: -1,
    });
    expect(player.snapshot().qualityLevels.map((level) => level.label)).toEqual([
      '1080p',
      '720p',
      '360p',
      '240p',
    ]);
    expect(engine.startLevel).toBe(-1);
    expect(player.messages()).toEqual([
      'Playback started',
      'Released startup quality cap',
      'Manifest parsed',
      'Loading stream',
    ]);
    expect(player.snapshot().events[2]?.detail).toBe('4 levels');
    expect(localStorage.getItem('velomir-hls-bandwidth-estimates')).toContain('provider.example');

    // Only the first `playing` of a build is measured; the cap is released once.
    vi.advanceTimersByTime(5000);
    player.fire('playing');
    expect(player.snapshot().health.startupMs).toBe(850);
    expect(player.messages().filter((m) => m === 'Released startup quality cap')).toHaveLength(1);
  });

  it('plays a URL without .m3u8 on the element alone', () => {
    const player = setup({ url: 'http://provider.example/movie.mp4' });
    expect(player.engines.created).toHaveLength(0);
    expect(player.video.getAttribute('src')).toBe('http://provider.example/movie.mp4');
    player.fire('loadstart');
    expect(player.snapshot().loadProgress).toMatchObject({ percent: 8, label: 'Opening stream' });
    player.fire('playing');
    expect(player.snapshot()).toMatchObject({
      status: 'playing',
      audioTracks: [],
      qualityLevels: [],
      hlsRef: null,
    });
  });

  it.each([
    { nativeHls: 'maybe' as const, src: STREAM, error: null },
    { nativeHls: '' as const, src: null, error: 'HLS not supported in this browser' },
  ])('without the engine, native HLS "$nativeHls" gives $error', ({ nativeHls, src, error }) => {
    const engines = fakeEngines(false);
    const media = fakeVideo();
    media.state.nativeHls = nativeHls;
    const controller = new PlaybackController({
      url: STREAM,
      video: media.video,
      engine: engines.factory,
    });
    controller.start();
    expect(engines.created).toHaveLength(0);
    expect(media.video.getAttribute('src')).toBe(src);
    expect(controller.getSnapshot().error).toBe(error);
    expect(controller.getSnapshot().status).toBe(error === null ? 'loading' : 'error');
  });

  it('shows the media element error texts at once when the element plays alone', () => {
    const player = setup({ url: 'http://provider.example/movie.mp4' });
    player.state.error = { code: 3, message: 'pipeline' } as MediaError;
    player.fire('error');
    expect(player.snapshot()).toMatchObject({
      status: 'error',
      error: 'Stream decode error',
      isLoading: false,
      health: { lastError: 'Stream decode error' },
    });
    expect(player.snapshot().events[0]).toMatchObject({
      level: 'error',
      message: 'Video element error',
      detail: 'Stream decode error',
    });
    // A later `playing` clears the text but the status stays.
    player.fire('playing');
    expect(player.snapshot()).toMatchObject({ status: 'error', error: null });
  });

  it('gives the engine time to mend an element error before showing it', () => {
    const player = setup();
    parsed(player);
    player.state.error = { code: 4, message: '' } as MediaError;
    player.fire('error');
    // Logged at once, shown only if playback does not come back.
    expect(player.snapshot()).toMatchObject({
      status: 'loading',
      error: null,
      health: { lastError: 'Stream format is not supported' },
    });
    expect(player.messages()[0]).toBe('Video element error');
    vi.advanceTimersByTime(3900);
    expect(player.snapshot().error).toBeNull();
    vi.advanceTimersByTime(100);
    expect(player.snapshot()).toMatchObject({
      status: 'error',
      error: 'Stream format is not supported',
      isLoading: false,
    });
  });

  it('never shows an element error that playback got over', () => {
    const player = setup();
    parsed(player);
    player.state.error = { code: 4, message: '' } as MediaError;
    player.fire('error');
    vi.advanceTimersByTime(2000);
    player.fire('playing');
    // A second failure gets its own full grace, not what was left of the first.
    vi.advanceTimersByTime(1000);
    player.fire('error');
    vi.advanceTimersByTime(3000);
    expect(player.snapshot()).toMatchObject({ status: 'playing', error: null });
    player.fire('playing');
    vi.advanceTimersByTime(10_000);
    expect(player.snapshot()).toMatchObject({ status: 'playing', error: null });
    expect(player.messages().filter((m) => m === 'Video element error')).toHaveLength(2);
  });

  it('leaves seeks over a start gap of a frame or two to the element, for a while', async () => {
    const player = setup();
    parsed(player, [720]);
    const { video } = player;
    player.state.buffered = [[0.021, 4]];
    video.currentTime = 0.1;
    holeSkipped(player);
    video.currentTime = 0.2;
    expect(player.state.currentTime).toBe(0);
    // The engine reports the jump it asked for; it did not happen.
    expect(player.messages()).not.toContain('Skipped buffer gap');
    expect(
      player.messages().filter((m) => m === 'Starting over the gap before the first frames'),
    ).toHaveLength(1);
    // The live edge is no gap to start over.
    video.currentTime = 24;
    expect(player.state.currentTime).toBe(24);
    player.state.currentTime = 0;
    // An element that has not started over the gap by now will not.
    await vi.advanceTimersByTimeAsync(1501);
    video.currentTime = 0.1;
    holeSkipped(player);
    expect(player.state.currentTime).toBe(0.1);
    expect(player.messages()).toContain('Skipped buffer gap');

    // A new build guards again; a disposed controller leaves the element as it found it.
    player.controller.setUrl(OTHER);
    player.state.currentTime = 0;
    video.currentTime = 0.1;
    expect(player.state.currentTime).toBe(0);
    player.controller.dispose();
    video.currentTime = 0.1;
    expect(player.state.currentTime).toBe(0.1);
  });
});

describe('network retries', () => {
  const networkFailure = fatal(ErrorTypes.NETWORK_ERROR, ErrorDetails.LEVEL_LOAD_ERROR);

  it('retries after 1, 2 and 4 seconds, then reports the stream unavailable', () => {
    const player = setup();
    parsed(player);
    const engine = player.engine();
    const retriedAt: number[] = [];
    const started = Date.now();
    engine.startLoad = () => retriedAt.push(Date.now() - started);
    for (let failure = 0; failure < 3; failure += 1) {
      engine.emit(Events.ERROR, networkFailure);
      vi.advanceTimersByTime(10_000);
    }
    expect(retriedAt).toEqual([1000, 12_000, 24_000]);
    expect(
      player
        .snapshot()
        .events.filter((e) => e.message === 'Retrying stream load')
        .map((e) => e.detail),
    ).toEqual(['4000ms', '2000ms', '1000ms']);
    engine.emit(Events.ERROR, networkFailure);
    expect(player.snapshot()).toMatchObject({
      status: 'error',
      error: 'Stream unavailable - check your connection',
      isLoading: false,
      health: { retryCount: 4 },
    });
    expect(engine.destroyed).toBe(false);
    vi.advanceTimersByTime(60_000);
    expect(player.engines.created).toHaveLength(1);
  });

  it('starts counting again after a segment loads', () => {
    const player = setup();
    parsed(player);
    const engine = player.engine();
    for (let failure = 0; failure < 3; failure += 1) {
      engine.emit(Events.ERROR, networkFailure);
      vi.advanceTimersByTime(5000);
    }
    fragmentLoaded(player);
    engine.emit(Events.ERROR, networkFailure);
    expect(player.snapshot().error).toBeNull();
    expect(player.snapshot().events[0]).toMatchObject({ detail: '1000ms' });
  });

  it('asks again for a playlist that never loaded', () => {
    const player = setup();
    const engine = player.engine();
    engine.emit(Events.ERROR, fatal(ErrorTypes.NETWORK_ERROR, ErrorDetails.MANIFEST_LOAD_ERROR));
    vi.advanceTimersByTime(1000);
    expect(engine.calls.slice(2)).toEqual([`loadSource ${STREAM}`]);
  });
});

describe('rebuilds', () => {
  const otherFatal = fatal(ErrorTypes.OTHER_ERROR, ErrorDetails.INTERNAL_EXCEPTION);

  async function failAndRebuild(player: Setup) {
    player.engine().emit(Events.ERROR, otherFatal);
    await vi.advanceTimersByTimeAsync(0);
  }

  it('allows three automatic rebuilds per stream, then fails for good', async () => {
    const player = setup();
    for (let rebuild = 0; rebuild < 3; rebuild += 1) await failAndRebuild(player);
    expect(player.engines.created).toHaveLength(4);
    expect(player.engines.created.slice(0, 3).every((engine) => engine.destroyed)).toBe(true);
    expect(
      player
        .snapshot()
        .events.map((e) => e.detail)
        .filter((d) => d === 'recovery reload'),
    ).toHaveLength(3);

    await failAndRebuild(player);
    expect(player.engines.created).toHaveLength(4);
    expect(player.engine().destroyed).toBe(true);
    expect(player.snapshot()).toMatchObject({
      status: 'error',
      error: 'Playback failed after multiple recovery attempts',
      hlsRef: null,
    });
    expect(player.snapshot().events[0]).toMatchObject({
      level: 'error',
      message: 'Playback failed after multiple recovery attempts',
    });
    // The event ids run on over the rebuilds, and the log was kept.
    const ids = player.snapshot().events.map((event) => event.id);
    expect(ids).toEqual([...ids].sort((a, b) => b - a));
    expect(ids.at(-1)).toBe(1);
  });

  it.each([
    {
      name: 'retry',
      recover: (player: Setup) => {
        player.controller.retry();
      },
    },
    {
      name: 'a new channel',
      recover: (player: Setup) => {
        player.controller.setUrl(OTHER);
      },
    },
  ])('$name restores the full allowance', async ({ recover }) => {
    const player = setup();
    for (let rebuild = 0; rebuild < 4; rebuild += 1) await failAndRebuild(player);
    expect(player.snapshot().status).toBe('error');
    recover(player);
    await vi.advanceTimersByTimeAsync(0);
    expect(player.snapshot()).toMatchObject({ status: 'loading', error: null });
    for (let rebuild = 0; rebuild < 3; rebuild += 1) await failAndRebuild(player);
    expect(player.snapshot().status).toBe('loading');
  });

  it('retry always builds again, logging why', async () => {
    const player = setup();
    player.controller.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(player.engines.created).toHaveLength(2);
    expect(player.messages().slice(0, 2)).toEqual(['Loading stream', 'Rebuilding stream player']);
    expect(player.snapshot().events[1]?.detail).toBe('Manual retry');
  });
});

describe('stalls', () => {
  it.each([
    { readyState: 2, stalls: 1 },
    { readyState: 3, stalls: 0 },
  ])(
    'a wait 1 s after playing is looked at 0.5 s later (readyState $readyState)',
    ({ readyState, stalls }) => {
      const player = setup();
      player.fire('playing');
      vi.advanceTimersByTime(1000);
      player.state.readyState = readyState;
      player.fire('waiting');
      expect(player.snapshot().loadProgress).toMatchObject({ percent: 100 });
      vi.advanceTimersByTime(499);
      expect(player.snapshot().health.stallCount).toBe(0);
      vi.advanceTimersByTime(1);
      expect(player.snapshot().health.stallCount).toBe(stalls);
      expect(player.snapshot().status).toBe(stalls ? 'buffering' : 'playing');
    },
  );

  it('counts a wait after the grace period at once and shows buffering', () => {
    const player = setup();
    playing(player);
    player.fire('waiting');
    expect(player.snapshot()).toMatchObject({
      status: 'buffering',
      isBuffering: true,
      health: { stallCount: 1 },
    });
    expect(player.snapshot().events[0]).toMatchObject({
      level: 'warning',
      message: 'Playback stalled',
      detail: 'video waiting',
    });
    // Further waits during the same stall are not new stalls.
    player.fire('stalled');
    expect(player.snapshot().health.stallCount).toBe(1);
  });

  it.each([
    { lastsMs: 4000, restarts: 0, rebuilds: 0 },
    { lastsMs: 5000, restarts: 1, rebuilds: 0 },
    { lastsMs: 15_000, restarts: 1, rebuilds: 1 },
  ])(
    'a stall lasting $lastsMs ms restarts loading $restarts and rebuilds $rebuilds times',
    async ({ lastsMs, restarts, rebuilds }) => {
      const player = setup();
      playing(player);
      const engine = player.engine();
      player.fire('waiting');
      await vi.advanceTimersByTimeAsync(lastsMs);
      player.fire('playing');
      await vi.advanceTimersByTimeAsync(20_000);
      expect(engine.calls.filter((call) => call === 'startLoad')).toHaveLength(restarts);
      expect(player.engines.created).toHaveLength(1 + rebuilds);
      const rebuildReasons = player
        .snapshot()
        .events.filter((event) => event.message === 'Rebuilding stream player');
      expect(rebuildReasons.map((event) => event.detail)).toEqual(
        rebuilds ? ['Long playback stall'] : [],
      );
    },
  );

  it('treats the engine stall reports as stalls and other warnings as warnings', () => {
    const player = setup();
    playing(player);
    const engine = player.engine();
    const nonFatal = (details: ErrorDetails) =>
      ({ type: ErrorTypes.MEDIA_ERROR, details, fatal: false, error: new Error('x') }) as ErrorData;
    engine.emit(Events.ERROR, nonFatal(ErrorDetails.BUFFER_SEEK_OVER_HOLE));
    engine.emit(Events.ERROR, nonFatal(ErrorDetails.BUFFER_APPEND_ERROR));
    engine.emit(Events.ERROR, nonFatal(ErrorDetails.BUFFER_STALLED_ERROR));
    expect(player.messages().slice(0, 3)).toEqual([
      'Playback stalled',
      'HLS warning',
      'Skipped buffer gap',
    ]);
    expect(player.snapshot().health.lastError).toBe('non-fatal mediaError: bufferStalledError · x');
  });
});

describe('recordings', () => {
  const ARCHIVE = 'http://provider.example/timeshift/alice/s3cret/60/2025-01-15:18-00/7.m3u8';

  /** A recording of an hour, loaded and playing at `at` seconds. */
  function recording(at = 0) {
    const player = setup({ url: ARCHIVE });
    parsed(player, [720]);
    player.engine().emit(Events.LEVEL_LOADED, {
      stats: { loaded: 600 },
      details: { live: false, totalduration: 3600 },
    } as never);
    player.state.duration = 3600;
    player.state.currentTime = at;
    player.fire('durationchange');
    playing(player);
    return player;
  }

  it('publishes the position of a stream with an end, and nothing for a live one', () => {
    const live = setup();
    parsed(live);
    live.engine().emit(Events.LEVEL_LOADED, {
      stats: { loaded: 600 },
      details: { live: true, totalduration: 12 },
    } as never);
    live.fire('timeupdate');
    expect(live.snapshot().recording).toBeNull();

    const player = recording(10);
    expect(player.snapshot().recording).toEqual({ position: 10, duration: 3600, ended: false });
    player.state.currentTime = 70.4;
    player.fire('timeupdate');
    expect(player.snapshot().recording?.position).toBe(70.4);
    expect(player.snapshot().loadProgress.label).toBe('Playing');
  });

  it('seeks within the recording only', () => {
    const player = recording(100);
    player.controller.seekBy(30);
    expect(player.state.currentTime).toBe(130);
    player.controller.seekBy(-500);
    expect(player.state.currentTime).toBe(0);
    player.controller.seekTo(10_000);
    expect(player.state.currentTime).toBe(3599);

    const live = setup();
    live.state.currentTime = 50;
    live.controller.seekBy(30);
    expect(live.state.currentTime).toBe(50);
  });

  it('takes waiting at the end for the end, not a stall, and reports the end', async () => {
    const player = recording(3599.8);
    player.fire('waiting');
    player.engine().emit(Events.ERROR, {
      type: ErrorTypes.MEDIA_ERROR,
      details: ErrorDetails.BUFFER_STALLED_ERROR,
      fatal: false,
    } as ErrorData);
    player.state.ended = true;
    player.fire('ended');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(player.snapshot()).toMatchObject({
      status: 'playing',
      health: { stallCount: 0 },
      recording: { ended: true },
    });
    expect(player.engines.created).toHaveLength(1);
    expect(player.messages()).toContain('Recording ended');
  });

  it('carries on where it was after a rebuild of a long stall', async () => {
    const player = recording(1200);
    player.state.readyState = 1;
    player.fire('waiting');
    await vi.advanceTimersByTimeAsync(15_000);
    expect(player.engines.created).toHaveLength(2);
    expect(player.engine().config.startPosition).toBe(1200);
    player.engine().emit(Events.LEVEL_LOADED, {
      stats: { loaded: 600 },
      details: { live: false, totalduration: 3600 },
    } as never);

    // A new stream starts from its beginning.
    player.controller.setUrl(STREAM);
    expect(player.engine().config.startPosition).toBeUndefined();
  });

  /** A recording whose playlist is loaded and whose first frame has not been shown. */
  function startingRecording(url = ARCHIVE, live = false) {
    const player = setup({ url });
    parsed(player, [720]);
    player.engine().emit(Events.LEVEL_LOADED, {
      stats: { loaded: 600 },
      details: { live, totalduration: 3600 },
    } as never);
    return player;
  }

  it.each([
    { what: 'a recording a moment before its frames', live: false, buffered: 0.3, at: 0.35 },
    // The element starts over a frame's gap by itself; a seek there could hang its pipeline.
    { what: 'a recording a frame before its frames', live: false, buffered: 0.021, at: 0 },
    { what: 'a recording far before its frames', live: false, buffered: 10, at: 0 },
    { what: 'a live stream', live: true, buffered: 0.021, at: 0 },
  ])('starts $what at the right point', ({ live, buffered, at }) => {
    const player = startingRecording(live ? STREAM : ARCHIVE, live);
    player.engine().emit(Events.BUFFER_APPENDED, {} as never);
    expect(player.state.currentTime).toBe(0);
    player.state.buffered = [[buffered, buffered + 4]];
    player.engine().emit(Events.BUFFER_APPENDED, {} as never);
    expect(player.state.currentTime).toBeCloseTo(at, 6);

    // Only the first frames count: later appends leave the playhead alone.
    player.state.currentTime = 0;
    player.engine().emit(Events.BUFFER_APPENDED, {} as never);
    expect(player.state.currentTime).toBe(0);
  });

  it('restarts a recording stuck before its first frame, then rebuilds it from there', async () => {
    const player = startingRecording();
    player.state.readyState = 1;
    player.state.buffered = [[0.021, 8]];
    player.state.currentTime = 0.1;
    await vi.advanceTimersByTimeAsync(2400);
    expect(player.messages()).not.toContain('Restarting a recording that did not start');
    await vi.advanceTimersByTimeAsync(100);
    expect(player.messages()).toContain('Restarting a recording that did not start');
    expect(player.snapshot().health.recoveryCount).toBe(1);
    expect(player.engines.created).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(6000);
    expect(player.engines.created).toHaveLength(2);
    expect(player.engine().config.startPosition).toBe(0.1);
    expect(player.messages()).toContain('Rebuilding stream player');
  });

  it.each([
    { what: 'a recording that starts playing', url: ARCHIVE, live: false, plays: true },
    { what: 'a recording with nothing buffered yet', url: ARCHIVE, live: false, plays: false },
    { what: 'a live stream', url: STREAM, live: true, plays: false },
  ])('leaves $what to start in its own time', async ({ url, live, plays }) => {
    const player = startingRecording(url, live);
    player.state.readyState = 1;
    if (live || plays) player.state.buffered = [[0.021, 8]];
    if (plays) player.fire('playing');
    await vi.advanceTimersByTimeAsync(30_000);
    expect(player.engines.created).toHaveLength(1);
    expect(player.messages()).not.toContain('Restarting a recording that did not start');
  });
});

describe('quality under stalls', () => {
  function stall(player: Setup) {
    player.fire('waiting');
    player.fire('playing');
    vi.advanceTimersByTime(2000);
  }

  it('caps Auto one level lower from the second stall on, never below 0', () => {
    const player = setup();
    parsed(player);
    playing(player);
    const engine = player.engine();
    engine.currentLevel = 3;
    engine.autoLevelEnabled = true;
    stall(player);
    expect(engine.autoLevelCapping).toBe(-1);
    stall(player);
    expect(engine.autoLevelCapping).toBe(2);
    expect(player.snapshot().events.find((e) => e.level === 'recovery')?.message).toBe(
      'Temporarily capped Auto quality at level 2',
    );
    engine.currentLevel = 2;
    engine.autoLevelEnabled = true;
    stall(player);
    expect(engine.autoLevelCapping).toBe(1);
    engine.currentLevel = 0;
    engine.autoLevelEnabled = true;
    stall(player);
    stall(player);
    expect(engine.autoLevelCapping).toBe(0);

    player.controller.setQualityLevel(-1);
    expect(engine.autoLevelCapping).toBe(-1);
    expect(player.snapshot().events[0]?.message).toBe('Quality set to Auto');
  });

  it('returns a hand-picked level to Auto instead of capping', () => {
    const player = setup();
    parsed(player);
    playing(player);
    player.controller.setQualityLevel(3);
    expect(player.snapshot().currentQualityLevel).toBe(3);
    expect(player.snapshot().events[0]?.message).toBe('Quality set to level 3');
    stall(player);
    stall(player);
    expect(player.engine().currentLevel).toBe(-1);
    expect(player.engine().autoLevelCapping).toBe(-1);
    expect(player.snapshot().currentQualityLevel).toBe(-1);
    expect(player.messages()).toContain('Returned quality to Auto');
  });

  it('leaves quality alone without the stability option or with one level', () => {
    savePlaybackSettings({ preferStability: false });
    const player = setup();
    parsed(player);
    playing(player);
    stall(player);
    stall(player);
    expect(player.engine().autoLevelCapping).toBe(-1);

    localStorage.clear();
    const single = setup();
    parsed(single, [720]);
    playing(single);
    stall(single);
    stall(single);
    expect(single.engine().autoLevelCapping).toBe(-1);
  });
});

describe('media errors', () => {
  const codecAdd = (sourceBufferName: 'audio' | 'video', mimeType: string) =>
    fatal(ErrorTypes.MEDIA_ERROR, ErrorDetails.BUFFER_ADD_CODEC_ERROR, {
      sourceBufferName,
      mimeType,
    });

  it.each([
    {
      hevc: ['video/mp4;codecs="hvc1.1.6.L93.B0"'],
      text: 'Unsupported codec - this stream uses a format that cannot be played',
    },
    {
      hevc: [],
      text: 'This stream requires HEVC (H.265). Install the GStreamer FFmpeg decoders (the "gstreamer1.0-libav" package) to enable playback.',
    },
  ])('a video codec error recovers once, then explains ($text)', ({ hevc, text }) => {
    vi.stubGlobal('MediaSource', { isTypeSupported: (type: string) => hevc.includes(type) });
    const player = setup();
    const error = codecAdd('video', 'video/mp4;codecs="hvc1.1.6.L120.90"');
    player.engine().emit(Events.ERROR, error);
    expect(player.engine().calls.at(-1)).toBe('recoverMediaError');
    expect(player.messages()[0]).toBe('Recovering codec buffer error');
    player.engine().emit(Events.ERROR, error);
    expect(player.snapshot()).toMatchObject({ status: 'error', error: text, hlsRef: null });
    expect(player.engines.created[0]?.destroyed).toBe(true);
    vi.unstubAllGlobals();
  });

  it('a manifest of codecs the platform refuses explains at once', () => {
    const player = setup();
    player
      .engine()
      .emit(
        Events.ERROR,
        fatal(ErrorTypes.MEDIA_ERROR, ErrorDetails.MANIFEST_INCOMPATIBLE_CODECS_ERROR),
      );
    expect(player.snapshot().status).toBe('error');
    expect([playbackErrors.unsupportedCodec, playbackErrors.hevcMissing]).toContain(
      player.snapshot().error,
    );
  });

  it('retries an audio buffer with AAC-LC, then swaps the codec, then gives up', () => {
    vi.stubGlobal('MediaSource', { isTypeSupported: (type: string) => type.includes('mp4a.40.2') });
    const player = setup();
    const engine = player.engine();
    const heAac = codecAdd('audio', 'audio/mp4;codecs="mp4a.40.5"');
    engine.emit(Events.ERROR, heAac);
    engine.emit(Events.ERROR, heAac);
    expect(engine.calls.slice(2)).toEqual(['recoverMediaError', 'recoverMediaError']);
    expect(player.snapshot().events[0]).toMatchObject({
      message: 'Retrying with AAC-LC SourceBuffer',
      detail: 'audio/mp4;codecs="mp4a.40.5" -> audio/mp4;codecs="mp4a.40.2"',
    });
    expect(player.snapshot().health.recoveryCount).toBe(2);
    engine.emit(Events.ERROR, heAac);
    expect(player.snapshot().status).toBe('error');
    vi.unstubAllGlobals();
  });

  it('swaps the audio codec on the second error of an audio buffer without a remap', () => {
    const player = setup();
    const engine = player.engine();
    const ac3 = codecAdd('audio', 'audio/mp4;codecs="ac-3"');
    engine.emit(Events.ERROR, ac3);
    engine.emit(Events.ERROR, ac3);
    expect(engine.calls.slice(2)).toEqual([
      'recoverMediaError',
      'swapAudioCodec',
      'recoverMediaError',
    ]);
    expect(player.messages()).toContain('Recovering codec buffer error with audio codec swap');
  });

  it('recovers, swaps, then rebuilds on repeated other media errors', async () => {
    const player = setup();
    const engine = player.engine();
    // Each recovery finds the element already let go of the old media source, as at teardown.
    const loadsAtRecovery = loadsAtEachCall(player, engine, 'recoverMediaError');
    const loads = player.state.loads;
    const decode = fatal(ErrorTypes.MEDIA_ERROR, ErrorDetails.FRAG_PARSING_ERROR);
    engine.emit(Events.ERROR, decode);
    engine.emit(Events.ERROR, decode);
    engine.emit(Events.ERROR, decode);
    await vi.advanceTimersByTimeAsync(0);
    expect(loadsAtRecovery).toEqual([loads + 1, loads + 2]);
    expect(engine.calls.slice(2)).toEqual([
      'recoverMediaError',
      'swapAudioCodec',
      'recoverMediaError',
      'destroy',
    ]);
    expect(player.engines.created).toHaveLength(2);
    expect(
      player.snapshot().events.find((e) => e.message === 'Rebuilding stream player')?.detail,
    ).toBe('Repeated media error');
    // The new build starts the ladder again.
    player.engine().emit(Events.ERROR, decode);
    expect(player.engine().calls.at(-1)).toBe('recoverMediaError');
  });

  it('rebuilds after six unreadable segments in a row', async () => {
    const player = setup();
    const engine = player.engine();
    const unreadable = {
      ...fatal(ErrorTypes.MEDIA_ERROR, ErrorDetails.FRAG_PARSING_ERROR),
      fatal: false,
    };
    // Appended media ends a run; a segment reported buffered with nothing appended does not.
    for (let error = 0; error < 5; error += 1) engine.emit(Events.ERROR, unreadable);
    engine.emit(Events.BUFFER_APPENDED, {} as never);
    for (let error = 0; error < 4; error += 1) engine.emit(Events.ERROR, unreadable);
    engine.emit(Events.FRAG_BUFFERED, {} as never);
    engine.emit(Events.ERROR, unreadable);
    await vi.advanceTimersByTimeAsync(0);
    expect(player.engines.created).toHaveLength(1);
    engine.emit(Events.ERROR, unreadable);
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.calls).not.toContain('recoverMediaError');
    expect(player.engines.created).toHaveLength(2);
    expect(
      player.snapshot().events.find((e) => e.message === 'Rebuilding stream player')?.detail,
    ).toBe('Unreadable segments');
  });

  it('remaps refused HE-AAC in the engine codec report', () => {
    vi.stubGlobal('MediaSource', { isTypeSupported: (type: string) => type.includes('mp4a.40.2') });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const player = setup();
    const data = { audio: { id: 'main', container: 'audio/mp4', codec: 'mp4a.40.5' } };
    player.engine().emit(Events.BUFFER_CODECS, data as never);
    expect(data.audio.codec).toBe('mp4a.40.2');
    expect(player.snapshot().events[0]).toMatchObject({
      level: 'recovery',
      message: 'Remapped audio codec',
      detail: 'mp4a.40.5 -> mp4a.40.2',
    });
    vi.unstubAllGlobals();
  });
});

describe('settings', () => {
  it('rebuilds at once on a new mode, with an empty log and a fresh allowance', () => {
    const player = setup();
    playing(player);
    player.controller.updatePlaybackSettings({ streamingMode: 'stable' });
    expect(player.engines.created).toHaveLength(2);
    expect(player.engines.created[0]?.destroyed).toBe(true);
    expect(player.engine().config).toMatchObject({ liveSyncDurationCount: 5 });
    expect(player.snapshot().events).toMatchObject([
      { message: 'Loading stream', detail: 'stable' },
    ]);
    expect(player.snapshot().playbackSettings.streamingMode).toBe('stable');
  });

  it('only republishes on a diagnostics change', () => {
    const player = setup();
    savePlaybackSettings({ showDiagnostics: true });
    expect(player.engines.created).toHaveLength(1);
    expect(player.snapshot().playbackSettings.showDiagnostics).toBe(true);
  });

  it('stops listening once disposed', () => {
    const player = setup();
    player.controller.dispose();
    savePlaybackSettings({ streamingMode: 'fast' });
    expect(player.engines.created).toHaveLength(1);
    expect(player.engine().destroyed).toBe(true);
  });
});

describe('teardown', () => {
  it('destroys the old engine and leaves its timers inert on a channel switch', () => {
    const player = setup();
    parsed(player);
    const old = player.engine();
    old.emit(Events.ERROR, fatal(ErrorTypes.NETWORK_ERROR, ErrorDetails.LEVEL_LOAD_ERROR));
    player.video.src = STREAM;
    player.controller.setUrl(OTHER);
    expect(old.destroyed).toBe(true);
    expect(player.video.hasAttribute('src')).toBe(false);
    vi.advanceTimersByTime(10_000);
    expect(old.calls).not.toContain('startLoad');
    expect(player.engine().calls).toEqual([`loadSource ${OTHER}`, 'attachMedia']);
    expect(player.snapshot().events).toHaveLength(1);
    // The old engine's late events reach nothing.
    old.emit(Events.FRAG_LOADING, {} as never);
    expect(player.snapshot().loadProgress.percent).toBe(5);
  });

  it("builds anew when the headers change, and gives each engine the channel's loader", () => {
    const player = setup({ requestHeaders: { 'User-Agent': 'Box/1' } });
    const first = player.engine();
    expect(first.config.loader).not.toBe(NativeSegmentLoader);
    player.controller.setUrl(STREAM, { 'User-Agent': 'Box/1' });
    expect(player.engines.created).toHaveLength(1);
    player.controller.setUrl(STREAM, { 'User-Agent': 'Box/2' });
    expect(first.destroyed).toBe(true);
    expect(player.engines.created).toHaveLength(2);
    player.controller.setUrl(STREAM);
    expect(player.engines.created).toHaveLength(3);
    expect(player.engine().config.loader).toBe(NativeSegmentLoader);
  });

  it('lets go of the element before the engine goes, so the engine leaves its media source be', () => {
    // The engine's own clean-up removes buffers from a media source the web view still plays,
    // which can stop the web view's media pipeline for good.
    const player = setup();
    const first = player.engine();
    const loadsAtDestroy = loadsAtEachCall(player, first, 'destroy');
    const before = player.state.loads;
    player.controller.dispose();
    expect(loadsAtDestroy).toEqual([before + 1]);
  });

  it('installs the audio buffer remap per build and removes it at the end', () => {
    const original = vi.fn();
    const prototype = { addSourceBuffer: original };
    vi.stubGlobal('MediaSource', { prototype, isTypeSupported: () => true });
    const player = setup();
    expect(prototype.addSourceBuffer).not.toBe(original);
    player.controller.setUrl(OTHER);
    expect(prototype.addSourceBuffer).not.toBe(original);
    player.controller.dispose();
    expect(prototype.addSourceBuffer).toBe(original);
    vi.unstubAllGlobals();
  });
});

describe('published values', () => {
  it('refreshes health every second from the engine and the element', () => {
    const player = setup();
    const engine = player.engine();
    engine.latency = 9.5;
    engine.targetLatency = 8;
    engine.bandwidthEstimate = Number.NaN;
    engine.autoLevelCapping = 1;
    player.state.buffered = [[10, 18]];
    player.state.currentTime = 12;
    vi.advanceTimersByTime(1000);
    expect(player.snapshot().health).toMatchObject({
      status: 'loading',
      mode: 'balanced',
      bufferSeconds: 6,
      liveLatencySeconds: 9.5,
      targetLatencySeconds: 8,
      autoLevelCapping: 1,
      bandwidthEstimate: Number.NaN,
    });
  });

  it('keeps the 60 newest events', () => {
    const player = setup();
    parsed(player);
    for (let level = 0; level < 70; level += 1) player.controller.setQualityLevel(level % 4);
    const events = player.snapshot().events;
    expect(events).toHaveLength(60);
    expect(events[0]?.id).toBe(72);
  });

  it('publishes the track lists the engine fills in after the manifest', () => {
    const player = setup();
    parsed(player);
    expect(player.snapshot().audioTracks).toEqual([]);
    player.engine().audioTracks = [{ id: 0, name: 'English', lang: 'en' }];
    player.engine().emit(Events.AUDIO_TRACKS_UPDATED, {} as never);
    player.engine().subtitleTracks = [{ id: 0, name: 'English', lang: 'en' }];
    player.engine().subtitleTrack = 0;
    player.engine().emit(Events.SUBTITLE_TRACK_SWITCH, {} as never);
    expect(player.snapshot()).toMatchObject({
      audioTracks: [{ id: 0, name: 'English', lang: 'en' }],
      subtitleTracks: [{ id: 0, name: 'English', lang: 'en' }],
      currentSubtitleTrack: 0,
    });
  });

  it('selects tracks on the engine', () => {
    const player = setup();
    player.engine().audioTracks = [
      { id: 0, name: 'English', lang: 'en' },
      { id: 1, name: 'Deutsch' },
    ];
    player.engine().subtitleTracks = [{ id: 0, lang: 'en' }];
    parsed(player);
    expect(player.snapshot().audioTracks).toEqual([
      { id: 0, name: 'English', lang: 'en' },
      { id: 1, name: 'Deutsch', lang: '' },
    ]);
    expect(player.snapshot().subtitleTracks).toEqual([{ id: 0, name: '', lang: 'en' }]);
    player.controller.setAudioTrack(1);
    player.controller.setSubtitleTrack(0);
    expect(player.engine()).toMatchObject({ audioTrack: 1, subtitleTrack: 0 });
    expect(player.snapshot()).toMatchObject({ currentAudioTrack: 1, currentSubtitleTrack: 0 });
  });

  it('writes a diagnostics report without credentials', () => {
    const player = setup();
    parsed(player);
    player.engine().emit(
      Events.ERROR,
      fatal(ErrorTypes.NETWORK_ERROR, ErrorDetails.LEVEL_LOAD_ERROR, {
        reason: `HTTP 404 for ${STREAM}?token=abc`,
      }),
    );
    vi.advanceTimersByTime(1000);
    const report = player.controller.diagnosticsText('News One HD');
    const lines = report.split('\n');
    expect(lines.slice(0, 18)).toEqual([
      'Velomir Stream Diagnostics',
      'Channel: News One HD',
      'URL: http://provider.example/live/[user]/[password]/7.m3u8',
      'Mode: balanced',
      'Status: loading',
      'Buffer: 0.0s',
      'Live latency: n/a',
      'Target latency: n/a',
      'Quality level: -1',
      'Auto level cap: -1',
      'Bandwidth estimate: 3.0 Mbps',
      'Startup: n/a',
      'Stalls: 0',
      'Recoveries: 0',
      'Retries: 1',
      'Last error: fatal networkError: levelLoadError · HTTP 404 for http://provider.example/live/[user]/[password]/7.m3u8?token=%5Bredacted%5D · levelLoadError',
      '',
      'Recent events:',
    ]);
    expect(lines[18]).toBe('- 2025-01-15T20:00:00.000Z [recovery] Retrying stream load (1000ms)');
    expect(lines.at(-1)).toBe('- 2025-01-15T20:00:00.000Z [info] Loading stream (balanced)');
    expect(report).not.toContain('s3cret');
    expect(report).not.toContain('alice');
  });
});
