// The playback controller: one per open player. It builds the HLS engine for a stream URL on the
// player's video element (or hands the URL to the element), publishes startup progress, a status,
// a health record and an event log, and climbs a fixed recovery ladder on stalls and errors:
// engine restarts, media recovery with codec fallbacks, load retries, rebuilds of the player.
//
// Views read the published snapshot (subscribe + getSnapshot, replaced whole at every change) and
// call the operations; they never touch the engine. Everything runs on the page thread. Each
// build has a generation: its timers are cancelled at teardown and also do nothing once the
// generation has moved on, so a late callback of an old build never acts on a new one.
import {
  ErrorDetails,
  ErrorTypes,
  Events,
  type BufferCodecsData,
  type ErrorData,
  type FragLoadedData,
  type HlsListeners,
  type LevelLoadedData,
  type ManifestLoadedData,
} from 'hls.js';
import {
  applyAudioCodecFallback,
  audioRemapNote,
  hevcSupported,
  installSourceBufferRemap,
  type PlaybackLogLevel,
} from './audio-codecs';
import { rememberEstimate } from './bandwidth-memory';
import { engineConfigFor } from './engine-profiles';
import type { RequestHeaders } from '../sources/request-headers';
import { hlsEngine, type EngineFactory, type PlaybackEngine } from './hls-engine';
import {
  readPlaybackSettings,
  savePlaybackSettings,
  subscribePlaybackSettings,
  type PlaybackSettings,
} from './playback-settings';
import {
  bufferAhead,
  displayedQualityLevel,
  type RecordingPosition,
  initialHealth,
  initialProgress,
  listQualityLevels,
  mediaTracks,
  PlaybackStatus,
  type LoadProgress,
  type PlaybackEvent,
  type PlaybackHealth,
  type PlaybackSnapshot,
} from './playback-state';
import {
  errorSummary,
  formatBitrate,
  formatSeconds,
  mediaErrorText,
  progressSummary,
  redactStreamUrl,
  redactUrlsInText,
} from './playback-text';
import { elementStartsBySelf, hasPlayed, installStartSeekGuard } from './start-seek-guard';

export const MAX_EVENTS = 60;
const WAITING_GRACE_MS = 1500;
const STALL_RESTART_MS = 5000;
const STALL_REBUILD_MS = 15_000;
const MAX_AUTOMATIC_REBUILDS = 3;
const MAX_NETWORK_RETRIES = 3;
const HEALTH_PERIOD_MS = 1000;
const HAVE_FUTURE_DATA = 3;
const UNREADABLE_SEGMENT_LIMIT = 6;
/** Closer than this to the end of a recording, a wait is the end and no stall. */
const RECORDING_END_SLACK_SECONDS = 0.5;
/**
 * A recording's first frames often begin a moment after zero (audio and video start a few
 * milliseconds apart); a start point up to this far before them moves onto them.
 */
const RECORDING_START_GAP_SECONDS = 2;
/**
 * A recording with media buffered at the playhead and no frame shown this long after its playlist
 * is stuck: a healthy start shows its first frame well within it, and the restart is only a seek.
 */
const RECORDING_START_STALL_MS = 2500;
/** How long a restarted recording gets before it is rebuilt. */
const RECORDING_RESTART_STALL_MS = 6000;
/**
 * WebKit's media source now and then fails by itself ("Stream format is not supported") and the
 * engine, finding its buffers gone, attaches a fresh one that plays. So while the engine drives
 * the element, an element error is shown only if playback has not come back within this time.
 */
const ELEMENT_ERROR_GRACE_MS = 4000;
/**
 * How long seeks over the gap before the first frames are left to the element. An element that
 * has not started over the gap by then will not, and the engine's seeks go through.
 */
const START_SEEK_SKIP_MS = 1500;

export const playbackErrors = {
  unsupportedCodec: 'Unsupported codec - this stream uses a format that cannot be played',
  hevcMissing:
    'This stream requires HEVC (H.265). Install the GStreamer FFmpeg decoders (the "gstreamer1.0-libav" package) to enable playback.',
  streamUnavailable: 'Stream unavailable - check your connection',
  recoveryExhausted: 'Playback failed after multiple recovery attempts',
  hlsUnsupported: 'HLS not supported in this browser',
} as const;

const HLS_MIME_TYPE = 'application/vnd.apple.mpegurl';

function finiteOrNull(value: number | null | undefined): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

type Timer = ReturnType<typeof setTimeout>;

/** What a build owns; a fresh one at the start of every build. */
interface Build {
  generation: number;
  startedAt: number;
  playingSince: number | null;
  stallStartedAt: number | null;
  networkErrorStreak: number;
  /** Segments the engine could not read since one was last buffered. */
  unreadableSegments: number;
  mediaRecoveryStage: number;
  manualQuality: boolean;
  stallCount: number;
  recoveryCount: number;
  retryCount: number;
  lastLevel: number;
  loadedBytes: number;
  fragmentsLoaded: number;
  startupCapReleased: boolean;
  /** The playlist has an end: a recording rather than a live stream. */
  finite: boolean;
  /** A recording's start point was checked against its first buffered frames. */
  startAligned: boolean;
  /** The element error that waits out its grace, if any; each error is a fresh mark. */
  pendingElementError: object | null;
  /** When a seek over the gap before the first frames was first left to the element. */
  startSeeksSkippedSince: number | null;
  /** The last seek asked of the element was left out; the engine's report of it is not news. */
  lastSeekSkipped: boolean;
  timers: Set<Timer>;
  healthTimer: ReturnType<typeof setInterval> | undefined;
  /** Element listeners and the audio buffer remapping, removed at teardown. */
  cleanups: (() => void)[];
}

function newBuild(generation: number, now: number): Build {
  return {
    generation,
    startedAt: now,
    playingSince: null,
    stallStartedAt: null,
    networkErrorStreak: 0,
    unreadableSegments: 0,
    mediaRecoveryStage: 0,
    manualQuality: false,
    stallCount: 0,
    recoveryCount: 0,
    retryCount: 0,
    lastLevel: -1,
    loadedBytes: 0,
    fragmentsLoaded: 0,
    startupCapReleased: false,
    finite: false,
    startAligned: false,
    pendingElementError: null,
    startSeeksSkippedSince: null,
    lastSeekSkipped: false,
    timers: new Set(),
    healthTimer: undefined,
    cleanups: [],
  };
}

export interface PlaybackControllerOptions {
  url: string;
  /** The headers the channel's provider asks for on its stream requests. */
  requestHeaders?: RequestHeaders | undefined;
  video: HTMLVideoElement | null;
  /** The HLS engine; hls.js unless a test gives another. */
  engine?: EngineFactory;
}

function sameHeaders(a: RequestHeaders | undefined, b: RequestHeaders | undefined): boolean {
  const left = Object.entries(a ?? {});
  return (
    left.length === Object.keys(b ?? {}).length &&
    left.every(([name, value]) => b?.[name] === value)
  );
}

export class PlaybackController {
  private readonly engineFactory: EngineFactory;
  private url: string;
  private requestHeaders: RequestHeaders | undefined;
  private video: HTMLVideoElement | null;
  private snapshot: PlaybackSnapshot;
  private readonly listeners = new Set<() => void>();
  private engine: PlaybackEngine | null = null;
  private unsubscribeSettings: (() => void) | undefined;
  private buildGeneration = 0;
  private streamIdentity: string | undefined;
  private rebuildCount = 0;
  private rebuildToken = 0;
  private nextEventId = 1;
  private build: Build = newBuild(0, 0);
  private started = false;
  /** Where a rebuilt recording carries on; live streams always start at their live edge. */
  private resumeAt = 0;

  constructor({ url, requestHeaders, video, engine = hlsEngine }: PlaybackControllerOptions) {
    this.engineFactory = engine;
    this.url = url;
    this.requestHeaders = requestHeaders;
    this.video = video;
    const settings = readPlaybackSettings();
    this.snapshot = {
      playbackSettings: settings,
      isLoading: false,
      loadProgress: initialProgress(),
      status: PlaybackStatus.idle,
      isBuffering: false,
      error: null,
      audioTracks: [],
      subtitleTracks: [],
      qualityLevels: [],
      currentAudioTrack: 0,
      currentSubtitleTrack: -1,
      currentQualityLevel: -1,
      health: initialHealth(PlaybackStatus.idle, settings.streamingMode, Date.now()),
      events: [],
      hlsRef: null,
      recording: null,
    };
  }

  // --- what views use -----------------------------------------------------------------------

  readonly getSnapshot = (): PlaybackSnapshot => this.snapshot;

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Subscribes to the settings for the controller's life and makes the first build. */
  start(): void {
    if (this.started) return;
    this.started = true;
    this.unsubscribeSettings = subscribePlaybackSettings((settings) => {
      this.onSettingsChanged(settings);
    });
    this.rebuild();
  }

  /** A new channel: a new identity, so a fresh rebuild allowance and an empty event log. */
  setUrl(url: string, requestHeaders?: RequestHeaders): void {
    if (url === this.url && sameHeaders(requestHeaders, this.requestHeaders)) return;
    this.url = url;
    this.requestHeaders = requestHeaders;
    if (!this.started) return;
    this.teardown();
    this.resumeAt = 0;
    this.buildPlayer();
  }

  setVideoElement(video: HTMLVideoElement | null): void {
    if (video === this.video) return;
    if (this.started) this.teardown();
    this.video = video;
    if (this.started) this.buildPlayer();
  }

  /** Closing the player: the last build is torn down and the settings subscription ends. */
  dispose(): void {
    if (!this.started) return;
    this.started = false;
    this.rebuildToken += 1;
    this.unsubscribeSettings?.();
    this.unsubscribeSettings = undefined;
    this.teardown();
  }

  setAudioTrack(id: number): void {
    if (!this.engine) return;
    this.engine.audioTrack = id;
    this.publish({ currentAudioTrack: id });
  }

  /** −1 turns subtitles off. */
  setSubtitleTrack(id: number): void {
    if (!this.engine) return;
    this.engine.subtitleTrack = id;
    this.publish({ currentSubtitleTrack: id });
  }

  /** An engine level index, or −1 for Auto (which also lifts any stability cap). */
  setQualityLevel(level: number): void {
    const engine = this.engine;
    if (!engine) return;
    engine.currentLevel = level;
    this.build.manualQuality = level >= 0;
    if (level === -1) engine.autoLevelCapping = -1;
    this.build.lastLevel = level;
    this.publish({ currentQualityLevel: level });
    this.logEvent('info', level === -1 ? 'Quality set to Auto' : `Quality set to level ${level}`);
  }

  /** Saves the change; the controller learns the stored record through its subscription. */
  updatePlaybackSettings(change: Partial<PlaybackSettings>): PlaybackSettings {
    return savePlaybackSettings({ ...this.snapshot.playbackSettings, ...change });
  }

  /** Moves within a recording; clamped to it. A recording that ended plays again from there. */
  seekTo(seconds: number): void {
    const video = this.video;
    if (!video || !this.build.finite || !Number.isFinite(seconds)) return;
    const duration = Number.isFinite(video.duration) ? video.duration : 0;
    const target = Math.max(0, Math.min(seconds, duration - RECORDING_END_SLACK_SECONDS * 2));
    video.currentTime = target;
    if (video.paused || video.ended) this.play(video);
    this.publishRecording(true);
  }

  seekBy(seconds: number): void {
    const video = this.video;
    if (video) this.seekTo(video.currentTime + seconds);
  }

  /** Always starts a new build, with the full rebuild allowance. */
  retry(): void {
    this.rebuildCount = 0;
    this.rebuildPlayer('Manual retry', true);
  }

  diagnosticsText(channelName: string): string {
    const health = this.snapshot.health;
    const lines = [
      'Velomir Stream Diagnostics',
      `Channel: ${channelName}`,
      `URL: ${redactStreamUrl(this.url)}`,
      `Mode: ${health.mode}`,
      `Status: ${health.status}`,
      `Buffer: ${formatSeconds(health.bufferSeconds)}`,
      `Live latency: ${formatSeconds(health.liveLatencySeconds)}`,
      `Target latency: ${formatSeconds(health.targetLatencySeconds)}`,
      `Quality level: ${health.currentLevel}`,
      `Auto level cap: ${health.autoLevelCapping}`,
      `Bandwidth estimate: ${formatBitrate(health.bandwidthEstimate)}`,
      `Startup: ${health.startupMs === null ? 'n/a' : `${health.startupMs}ms`}`,
      `Stalls: ${health.stallCount}`,
      `Recoveries: ${health.recoveryCount}`,
      `Retries: ${health.retryCount}`,
      `Last error: ${health.lastError ?? 'none'}`,
      '',
      'Recent events:',
      ...this.snapshot.events.map(
        (event) =>
          `- ${new Date(event.at).toISOString()} [${event.level}] ${event.message}` +
          (event.detail === undefined ? '' : ` (${event.detail})`),
      ),
    ];
    return lines.join('\n');
  }

  // --- publishing ---------------------------------------------------------------------------

  private publish(change: Partial<PlaybackSnapshot>): void {
    const next = { ...this.snapshot, ...change };
    next.isBuffering = next.status === 'buffering' && !next.isLoading && next.error === null;
    this.snapshot = next;
    for (const listener of [...this.listeners]) listener();
  }

  /** Published when the shown second, the duration or the end changes, or when forced. */
  private publishRecording(force = false): void {
    const video = this.video;
    if (!video || !this.build.finite) return;
    const next: RecordingPosition = {
      position: Number.isFinite(video.currentTime) ? video.currentTime : 0,
      duration: Number.isFinite(video.duration) ? video.duration : 0,
      ended: video.ended,
    };
    const previous = this.snapshot.recording;
    const same =
      previous !== null &&
      Math.floor(previous.position) === Math.floor(next.position) &&
      previous.duration === next.duration &&
      previous.ended === next.ended;
    if (!same || force) this.publish({ recording: next });
  }

  /** A recording's playhead at (or within a moment of) its end: waiting there is no stall. */
  private atRecordingEnd(): boolean {
    const video = this.video;
    if (!video || !this.build.finite) return false;
    if (video.ended) return true;
    const duration = video.duration;
    return Number.isFinite(duration) && duration - video.currentTime < RECORDING_END_SLACK_SECONDS;
  }

  private publishHealth(change: Partial<PlaybackHealth>): void {
    this.publish({ health: { ...this.snapshot.health, ...change } });
  }

  private setStatus(status: PlaybackStatus): void {
    this.publish({ status });
  }

  /** Also given to the codec fallbacks. Details pass through URL redaction. */
  private readonly logEvent = (level: PlaybackLogLevel, message: string, detail?: string) => {
    const event: PlaybackEvent = {
      id: this.nextEventId,
      at: Date.now(),
      level,
      message,
      ...(detail === undefined ? {} : { detail: redactUrlsInText(detail) }),
    };
    this.nextEventId += 1;
    this.publish({ events: [event, ...this.snapshot.events].slice(0, MAX_EVENTS) });
  };

  private updateProgress(partial: Partial<LoadProgress>): void {
    const build = this.build;
    const previous = this.snapshot.loadProgress;
    const bufferedSeconds = partial.bufferedSeconds ?? bufferAhead(this.video);
    const loadedBytes = partial.loadedBytes ?? build.loadedBytes;
    const fragmentsLoaded = partial.fragmentsLoaded ?? build.fragmentsLoaded;
    const percent = Math.min(
      100,
      Math.round(Math.max(previous.percent, partial.percent ?? previous.percent)),
    );
    this.publish({
      loadProgress: {
        ...previous,
        ...partial,
        percent,
        bufferedSeconds,
        loadedBytes,
        fragmentsLoaded,
        detail: partial.detail ?? progressSummary(loadedBytes, fragmentsLoaded, bufferedSeconds),
        updatedAt: Date.now(),
      },
    });
  }

  // --- builds -------------------------------------------------------------------------------

  /** A timer of the current build: cancelled at teardown, inert once the generation moves on. */
  private schedule(delayMs: number, action: () => void): void {
    const build = this.build;
    const timer = setTimeout(() => {
      build.timers.delete(timer);
      if (build.generation !== this.buildGeneration) return;
      action();
    }, delayMs);
    build.timers.add(timer);
  }

  private rebuild(): void {
    this.teardown();
    this.buildPlayer();
  }

  private buildPlayer(): void {
    this.buildGeneration += 1;
    const video = this.video;
    if (!video) return;
    const settings = this.snapshot.playbackSettings;
    const mode = settings.streamingMode;
    const identity = `${this.url}|${mode}|${String(settings.preferStability)}`;
    const identityChanged = identity !== this.streamIdentity;
    if (identityChanged) {
      this.streamIdentity = identity;
      this.rebuildCount = 0;
    }
    const removeRemap = installSourceBufferRemap(this.logEvent);
    this.destroyEngine();
    const now = Date.now();
    const build = newBuild(this.buildGeneration, now);
    this.build = build;
    build.cleanups.push(removeRemap);

    this.publish({
      status: PlaybackStatus.loading,
      isLoading: true,
      error: null,
      loadProgress: {
        ...initialProgress(),
        phase: 'connecting',
        percent: 5,
        label: 'Connecting to stream',
        detail: mode,
        updatedAt: now,
      },
      audioTracks: [],
      subtitleTracks: [],
      qualityLevels: [],
      currentAudioTrack: 0,
      currentSubtitleTrack: -1,
      currentQualityLevel: -1,
      recording: null,
      health: initialHealth(PlaybackStatus.loading, mode, now),
      ...(identityChanged ? { events: [] } : {}),
    });
    this.logEvent('info', 'Loading stream', identityChanged ? mode : 'recovery reload');
    this.attachElementListeners(video, build);

    const url = this.url;
    if (url.includes('.m3u8')) {
      if (this.engineFactory.isSupported()) {
        const config = engineConfigFor(settings, url, this.requestHeaders);
        if (this.resumeAt > 0) config.startPosition = this.resumeAt;
        const engine = this.engineFactory.create(config);
        this.engine = engine;
        this.publish({ hlsRef: engine });
        this.attachEngineListeners(engine);
        build.cleanups.push(
          installStartSeekGuard(video, (from, to) => this.skipStartSeek(video, build, from, to)),
        );
        engine.loadSource(url);
        engine.attachMedia(video);
      } else if (video.canPlayType(HLS_MIME_TYPE)) {
        video.src = url;
        this.play(video);
      } else {
        this.publish({
          error: playbackErrors.hlsUnsupported,
          isLoading: false,
          status: PlaybackStatus.error,
        });
      }
    } else {
      video.src = url;
      this.play(video);
    }

    build.healthTimer = setInterval(() => {
      if (build.generation === this.buildGeneration) this.snapshotHealth();
    }, HEALTH_PERIOD_MS);
  }

  private teardown(): void {
    const build = this.build;
    // A recording rebuilt after a stall or an error carries on where it was.
    const video = this.video;
    if (build.finite && video !== null && !video.ended && video.currentTime > 0) {
      this.resumeAt = video.currentTime;
    }
    for (const timer of build.timers) clearTimeout(timer);
    build.timers.clear();
    if (build.healthTimer !== undefined) clearInterval(build.healthTimer);
    build.healthTimer = undefined;
    for (const cleanup of build.cleanups.splice(0).reverse()) cleanup();
    // The element lets go of the engine's media source first, so the web view takes its media
    // pipeline down whole. The engine's own clean-up would take the buffers out of a source still
    // playing, one at a time, and that can stop the web view's media pipeline for good.
    releaseSource(video);
    this.destroyEngine();
  }

  private destroyEngine(): void {
    const engine = this.engine;
    if (!engine) return;
    this.engine = null;
    engine.destroy();
    this.publish({ hlsRef: null });
  }

  private play(video: HTMLVideoElement): void {
    try {
      // A refused start (autoplay rules, a source the element rejects) is not an error here.
      void Promise.resolve(video.play()).catch(() => undefined);
    } catch {
      // Some elements throw instead of rejecting.
    }
  }

  private onSettingsChanged(settings: PlaybackSettings): void {
    const previous = this.snapshot.playbackSettings;
    this.publish({ playbackSettings: settings });
    const profileChanged =
      previous.streamingMode !== settings.streamingMode ||
      previous.preferStability !== settings.preferStability;
    if (profileChanged && this.started) this.rebuild();
  }

  // --- the media element --------------------------------------------------------------------

  private attachElementListeners(video: HTMLVideoElement, build: Build): void {
    const handlers: [string, () => void][] = [
      [
        'loadstart',
        () => {
          this.updateProgress({ phase: 'connecting', percent: 8, label: 'Opening stream' });
        },
      ],
      [
        'progress',
        () => {
          const buffered = bufferAhead(video);
          this.updateProgress({
            phase: 'buffering',
            percent: Math.min(94, 62 + 8 * buffered),
            label: 'Buffering video',
            bufferedSeconds: buffered,
          });
        },
      ],
      [
        'waiting',
        () => {
          this.onWaiting('video waiting');
        },
      ],
      [
        'stalled',
        () => {
          this.onWaiting('video stalled');
        },
      ],
      [
        'playing',
        () => {
          this.onPlaying();
        },
      ],
      [
        'canplay',
        () => {
          if (this.snapshot.status !== PlaybackStatus.loading) return;
          this.updateProgress({ phase: 'ready', percent: 95, label: 'Starting playback' });
        },
      ],
      [
        'timeupdate',
        () => {
          this.publishRecording();
        },
      ],
      [
        'durationchange',
        () => {
          this.publishRecording();
        },
      ],
      [
        'seeked',
        () => {
          this.publishRecording(true);
        },
      ],
      [
        'ended',
        () => {
          if (!this.build.finite) return;
          this.build.stallStartedAt = null;
          this.publishRecording(true);
          this.logEvent('info', 'Recording ended');
        },
      ],
      [
        'error',
        () => {
          this.onElementError(mediaErrorText(video.error), build);
        },
      ],
    ];
    for (const [name, handler] of handlers) {
      const guarded = () => {
        if (build.generation === this.buildGeneration) handler();
      };
      video.addEventListener(name, guarded);
      build.cleanups.push(() => {
        video.removeEventListener(name, guarded);
      });
    }
  }

  private onElementError(text: string, build: Build): void {
    this.publishHealth({ lastError: text });
    this.logEvent('error', 'Video element error', text);
    const fail = () => {
      this.publish({ error: text, isLoading: false, status: PlaybackStatus.error });
    };
    if (this.engine === null) {
      fail();
      return;
    }
    const error = {};
    build.pendingElementError = error;
    this.schedule(ELEMENT_ERROR_GRACE_MS, () => {
      if (build.pendingElementError === error) fail();
    });
  }

  private onPlaying(): void {
    const build = this.build;
    build.pendingElementError = null;
    const engine = this.engine;
    if (engine) {
      rememberEstimate(this.url, engine.bandwidthEstimate);
      this.releaseStartupCap(engine, 'playback started');
    }
    const now = Date.now();
    const startup = now - build.startedAt;
    build.playingSince = now;
    this.publish({ isLoading: false, error: null });
    this.endStall();
    const health = this.snapshot.health;
    this.publishHealth({ startupMs: health.startupMs ?? startup });
    this.updateProgress({
      phase: 'ready',
      percent: 100,
      label: 'Playing',
      detail: `${startup}ms startup`,
    });
    this.logEvent('info', 'Playback started', `${startup}ms`);
  }

  /** Later restarts of loading within this engine choose their level from the estimate. */
  private releaseStartupCap(engine: PlaybackEngine, detail: string): void {
    if (this.build.startupCapReleased) return;
    this.build.startupCapReleased = true;
    engine.startLevel = -1;
    this.logEvent('info', 'Released startup quality cap', detail);
  }

  private endStall(): void {
    this.build.stallStartedAt = null;
    if (this.snapshot.status !== PlaybackStatus.error) this.setStatus(PlaybackStatus.playing);
  }

  /** See `installStartSeekGuard`: a seek the element does not need at the start is left out. */
  private skipStartSeek(video: HTMLVideoElement, build: Build, from: number, to: number): boolean {
    const now = Date.now();
    const since = build.startSeeksSkippedSince;
    const skip =
      build.generation === this.buildGeneration &&
      (since === null || now - since <= START_SEEK_SKIP_MS) &&
      elementStartsBySelf({
        from,
        to,
        bufferedStart: bufferedFrom(video, from)?.start,
        played: hasPlayed(video),
      });
    build.lastSeekSkipped = skip;
    if (skip && since === null) {
      build.startSeeksSkippedSince = now;
      this.logEvent(
        'info',
        'Starting over the gap before the first frames',
        `${from.toFixed(3)}s -> ${to.toFixed(3)}s`,
      );
    }
    return skip;
  }

  /**
   * A recording's first buffered frames often begin a moment after its start point, as audio and
   * video start a few milliseconds apart. The element then waits at a point it has no frame for,
   * and the engine jumps the gap only after the element has reported a stall, with a seek in the
   * middle of starting playback that the web view's media pipeline can leave hanging. Moving the
   * start point onto the first frames as soon as both tracks have some is the seek a live start
   * makes at the same moment. A gap of a frame or two the element starts over by itself, and
   * `skipStartSeek` leaves the playhead where it is.
   */
  private alignRecordingStart(): void {
    const build = this.build;
    const video = this.video;
    if (!video || !build.finite || build.startAligned || build.playingSince !== null) return;
    const range = bufferedFrom(video, video.currentTime);
    if (range === undefined) return;
    build.startAligned = true;
    const gap = range.start - video.currentTime;
    if (gap > 0 && gap <= RECORDING_START_GAP_SECONDS) video.currentTime = startInside(range);
  }

  /**
   * A recording that shows no frame a while after its playlist arrived, with frames buffered at
   * the playhead, is stuck rather than slow: first the playhead is set again (a seek restarts the
   * media pipeline) and the element asked to play, then a new build carries on from there. Nothing
   * buffered means the engine is still loading; its own retries and time-outs look after that.
   * Live streams start at the engine's live edge and keep their own stall handling.
   */
  private watchRecordingStart(delayMs: number, restarted: boolean): void {
    this.schedule(delayMs, () => {
      const video = this.video;
      if (!video || this.build.playingSince !== null) return;
      if (this.snapshot.status !== PlaybackStatus.loading) return;
      const range = bufferedFrom(video, video.currentTime);
      if (range === undefined) {
        this.watchRecordingStart(delayMs, restarted);
        return;
      }
      if (restarted) {
        this.rebuildPlayer('Recording did not start');
        return;
      }
      this.countRecovery('Restarting a recording that did not start');
      video.currentTime = range.start > video.currentTime ? startInside(range) : video.currentTime;
      this.play(video);
      this.watchRecordingStart(RECORDING_RESTART_STALL_MS, true);
    });
  }

  /** Short waits just after playback starts are looked at again later instead of counted. */
  private onWaiting(detail: string): void {
    if (this.atRecordingEnd()) return;
    const build = this.build;
    const elapsed = build.playingSince === null ? 0 : Date.now() - build.playingSince;
    if (build.playingSince === null || elapsed < WAITING_GRACE_MS) {
      this.updateProgress({ phase: 'buffering', percent: 96, label: 'Buffering video' });
      this.schedule(WAITING_GRACE_MS - elapsed, () => {
        const video = this.video;
        if (
          this.snapshot.status === PlaybackStatus.playing &&
          video !== null &&
          video.readyState < HAVE_FUTURE_DATA
        ) {
          this.handleStall(detail);
        }
      });
      return;
    }
    this.handleStall(detail);
  }

  // --- the recovery ladder ------------------------------------------------------------------

  private handleStall(detail: string): void {
    const status = this.snapshot.status;
    if (status === PlaybackStatus.loading || status === PlaybackStatus.error) return;
    if (this.atRecordingEnd()) return;
    const build = this.build;
    if (build.stallStartedAt !== null) {
      this.setStatus(PlaybackStatus.buffering);
      return;
    }
    const stallStartedAt = Date.now();
    build.stallStartedAt = stallStartedAt;
    build.stallCount += 1;
    this.publishHealth({ stallCount: build.stallCount });
    this.logEvent('warning', 'Playback stalled', detail);
    if (build.stallCount >= 2) this.stepDownForStability(detail);
    this.setStatus(PlaybackStatus.buffering);

    const sameStall = () =>
      build.stallStartedAt === stallStartedAt && this.snapshot.status === PlaybackStatus.buffering;
    this.schedule(STALL_RESTART_MS, () => {
      const engine = this.engine;
      if (!sameStall() || !engine) return;
      this.countRecovery('Restarting HLS loading after stall');
      engine.startLoad();
    });
    this.schedule(STALL_REBUILD_MS, () => {
      if (sameStall()) this.rebuildPlayer('Long playback stall');
    });
  }

  private countRecovery(message: string): void {
    this.build.recoveryCount += 1;
    this.publishHealth({ recoveryCount: this.build.recoveryCount });
    this.logEvent('recovery', message);
  }

  /** After repeated stalls: back to Auto from a hand-picked level, else cap Auto one level lower. */
  private stepDownForStability(detail: string): void {
    const engine = this.engine;
    if (!engine || !this.snapshot.playbackSettings.preferStability) return;
    const levelCount = engine.levels.length;
    if (levelCount <= 1) return;
    const build = this.build;
    if (!engine.autoLevelEnabled && build.manualQuality) {
      engine.currentLevel = -1;
      build.manualQuality = false;
      this.publish({ currentQualityLevel: -1 });
      this.logEvent('recovery', 'Returned quality to Auto', detail);
      return;
    }
    const cap = engine.autoLevelCapping >= 0 ? engine.autoLevelCapping : levelCount - 1;
    const level = engine.currentLevel >= 0 ? engine.currentLevel : cap;
    const newCap = Math.max(0, Math.min(cap, level) - 1);
    if (newCap < cap) {
      engine.autoLevelCapping = newCap;
      this.logEvent('recovery', `Temporarily capped Auto quality at level ${newCap}`, detail);
    }
  }

  private handleError(data: ErrorData): void {
    const summary = errorSummary(data);
    this.publishHealth({ lastError: redactUrlsInText(summary) });
    if (!data.fatal) {
      switch (data.details) {
        case ErrorDetails.BUFFER_STALLED_ERROR:
        case ErrorDetails.BUFFER_NUDGE_ON_STALL:
          this.handleStall(summary);
          return;
        case ErrorDetails.BUFFER_SEEK_OVER_HOLE:
          if (!this.build.lastSeekSkipped) this.logEvent('recovery', 'Skipped buffer gap', summary);
          return;
        default:
          this.logEvent('warning', 'HLS warning', summary);
          if (data.details === ErrorDetails.FRAG_PARSING_ERROR) this.countUnreadableSegment();
          return;
      }
    }
    this.logEvent('error', 'HLS fatal error', summary);
    switch (data.type) {
      case ErrorTypes.MEDIA_ERROR:
        this.recoverMediaError(data);
        return;
      case ErrorTypes.NETWORK_ERROR:
        this.retryNetwork(data);
        return;
      default:
        this.rebuildPlayer(summary);
    }
  }

  /**
   * On a live stream the engine skips a segment it cannot read and tries the next, for as long as
   * the stream goes on; when none can be read, nothing would ever end the loading. A run of them
   * with nothing buffered in between needs a new build: reattaching the media element cannot make
   * the bytes readable, and the rebuild allowance ends a stream that stays unreadable.
   */
  private countUnreadableSegment(): void {
    const build = this.build;
    build.unreadableSegments += 1;
    if (build.unreadableSegments < UNREADABLE_SEGMENT_LIMIT) return;
    build.unreadableSegments = 0;
    this.rebuildPlayer('Unreadable segments');
  }

  /**
   * The engine's media recovery: a fresh media source on the same element. The element lets go of
   * the old source first, for the reason `teardown` gives.
   */
  private reattachMedia(engine: PlaybackEngine): void {
    releaseSource(this.video);
    engine.recoverMediaError();
  }

  private recoverMediaError(data: ErrorData): void {
    const engine = this.engine;
    if (!engine) return;
    const build = this.build;
    const codecAddError = data.details === ErrorDetails.BUFFER_ADD_CODEC_ERROR;
    // The engine reports the same refusal at manifest time when the playlist names its codecs.
    const incompatibleCodecs =
      data.details === ErrorDetails.BUFFER_INCOMPATIBLE_CODECS_ERROR ||
      data.details === ErrorDetails.MANIFEST_INCOMPATIBLE_CODECS_ERROR;
    const note = codecAddError ? audioRemapNote(data) : undefined;
    if (note !== undefined && build.mediaRecoveryStage < 2) {
      build.mediaRecoveryStage += 1;
      this.countRecovery('Recovering audio codec fallback');
      this.logEvent('recovery', 'Retrying with AAC-LC SourceBuffer', note);
      this.reattachMedia(engine);
    } else if (codecAddError && build.mediaRecoveryStage === 0) {
      build.mediaRecoveryStage = 1;
      this.countRecovery('Recovering codec buffer error');
      this.reattachMedia(engine);
    } else if (
      codecAddError &&
      data.sourceBufferName === 'audio' &&
      build.mediaRecoveryStage === 1
    ) {
      build.mediaRecoveryStage = 2;
      this.countRecovery('Recovering codec buffer error with audio codec swap');
      engine.swapAudioCodec();
      this.reattachMedia(engine);
    } else if (codecAddError || incompatibleCodecs) {
      this.publish({
        error: hevcSupported() ? playbackErrors.unsupportedCodec : playbackErrors.hevcMissing,
        isLoading: false,
        status: PlaybackStatus.error,
      });
      this.destroyEngine();
    } else if (build.mediaRecoveryStage === 0) {
      build.mediaRecoveryStage = 1;
      this.countRecovery('Recovering media error');
      this.reattachMedia(engine);
    } else if (build.mediaRecoveryStage === 1) {
      build.mediaRecoveryStage = 2;
      this.countRecovery('Recovering media error with audio codec swap');
      engine.swapAudioCodec();
      this.reattachMedia(engine);
    } else {
      this.rebuildPlayer('Repeated media error');
    }
  }

  /**
   * Retries after 1, 2 and 4 seconds on top of the engine's own; a fourth failure in a row ends
   * the attempt. A playlist that never loaded is asked for again, since restarting the engine's
   * loading only resumes streams whose playlist it already has.
   */
  private retryNetwork(data: ErrorData): void {
    const engine = this.engine;
    if (!engine) return;
    const build = this.build;
    build.networkErrorStreak += 1;
    build.retryCount += 1;
    this.publishHealth({ retryCount: build.retryCount });
    if (build.networkErrorStreak > MAX_NETWORK_RETRIES) {
      this.publish({
        error: playbackErrors.streamUnavailable,
        isLoading: false,
        status: PlaybackStatus.error,
      });
      return;
    }
    const delay = 1000 * 2 ** (build.networkErrorStreak - 1);
    this.logEvent('recovery', 'Retrying stream load', `${delay}ms`);
    const playlistMissing = engine.levels.length === 0 || isManifestFailure(data);
    this.schedule(delay, () => {
      if (this.engine !== engine) return;
      if (playlistMissing) engine.loadSource(this.url);
      else engine.startLoad();
    });
  }

  private rebuildPlayer(reason: string, manual = false): void {
    if (!manual && this.rebuildCount >= MAX_AUTOMATIC_REBUILDS) {
      this.logEvent('error', playbackErrors.recoveryExhausted, reason);
      this.destroyEngine();
      this.publish({
        error: playbackErrors.recoveryExhausted,
        isLoading: false,
        status: PlaybackStatus.error,
      });
      this.publishHealth({ lastError: redactUrlsInText(reason) });
      return;
    }
    if (!manual) this.rebuildCount += 1;
    this.logEvent('recovery', 'Rebuilding stream player', reason);
    // Like a state change that re-renders: the build is replaced after the current callback
    // (an engine event, a timer) has returned, and several requests in a row make one build.
    this.rebuildToken += 1;
    const token = this.rebuildToken;
    const generation = this.buildGeneration;
    queueMicrotask(() => {
      // Nothing to do when another build (a new channel, new settings) came first.
      if (token !== this.rebuildToken || generation !== this.buildGeneration) return;
      if (this.started) this.rebuild();
    });
  }

  // --- the engine ---------------------------------------------------------------------------

  private attachEngineListeners(engine: PlaybackEngine): void {
    const on = <E extends keyof HlsListeners>(
      event: E,
      handler: (data: Parameters<HlsListeners[E]>[1]) => void,
    ) => {
      const listener = ((_name: E, data: Parameters<HlsListeners[E]>[1]) => {
        // A destroyed or replaced engine may still be finishing a dispatch.
        if (this.engine === engine) handler(data);
      }) as HlsListeners[E];
      engine.on(event, listener);
    };

    on(Events.MANIFEST_LOADING, () => {
      this.updateProgress({ phase: 'playlist', percent: 12, label: 'Requesting playlist' });
    });
    on(Events.MANIFEST_LOADED, (data: ManifestLoadedData) => {
      this.build.loadedBytes += data.stats.loaded;
      this.updateProgress({ phase: 'playlist', percent: 25, label: 'Playlist loaded' });
    });
    const tracks = () => ({
      audioTracks: mediaTracks(engine.audioTracks),
      currentAudioTrack: engine.audioTrack,
      subtitleTracks: mediaTracks(engine.subtitleTracks),
      currentSubtitleTrack: engine.subtitleTrack,
    });
    on(Events.MANIFEST_PARSED, () => {
      const level = displayedQualityLevel(engine);
      this.build.lastLevel = level;
      this.publish({
        error: null,
        ...tracks(),
        qualityLevels: listQualityLevels(engine),
        currentQualityLevel: level,
      });
      this.updateProgress({ phase: 'segments', percent: 40, label: 'Preparing decoder' });
      const count = engine.levels.length;
      this.logEvent('info', 'Manifest parsed', `${count} ${count === 1 ? 'level' : 'levels'}`);
      if (this.video) this.play(this.video);
    });
    on(Events.LEVEL_LOADED, (data: LevelLoadedData) => {
      const build = this.build;
      build.loadedBytes += data.stats.loaded;
      const finite = !data.details.live;
      if (finite && !build.finite) {
        build.finite = true;
        this.logEvent(
          'info',
          'Recording with an end',
          `${Math.round(data.details.totalduration)}s`,
        );
        this.publishRecording(true);
        this.watchRecordingStart(RECORDING_START_STALL_MS, false);
      }
      const label = finite ? 'Recording playlist loaded' : 'Live playlist loaded';
      this.updateProgress({ phase: 'playlist', percent: 35, label });
    });
    // The engine fills its track lists for the chosen rendition after the manifest is parsed.
    for (const event of [
      Events.AUDIO_TRACKS_UPDATED,
      Events.SUBTITLE_TRACKS_UPDATED,
      Events.AUDIO_TRACK_SWITCHED,
      Events.SUBTITLE_TRACK_SWITCH,
    ] as const) {
      on(event, () => {
        this.publish(tracks());
      });
    }
    on(Events.FRAG_LOADING, () => {
      this.updateProgress({ phase: 'segments', percent: 55, label: 'Downloading video segment' });
    });
    on(Events.FRAG_LOADED, (data: FragLoadedData) => {
      const build = this.build;
      build.loadedBytes += data.payload.byteLength;
      build.fragmentsLoaded += 1;
      build.networkErrorStreak = 0;
      rememberEstimate(this.url, engine.bandwidthEstimate);
      const buffered = bufferAhead(this.video);
      this.updateProgress({
        phase: 'buffering',
        percent: Math.min(94, 58 + 12 * build.fragmentsLoaded + Math.min(5 * buffered, 20)),
        label: build.fragmentsLoaded === 1 ? 'First segment loaded' : 'Building buffer',
        bufferedSeconds: buffered,
      });
      if (this.snapshot.status !== PlaybackStatus.error) this.publish({ error: null });
    });
    on(Events.FRAG_BUFFERED, () => {
      rememberEstimate(this.url, engine.bandwidthEstimate);
    });
    // The engine reports a segment it could not read as buffered too, with nothing appended.
    on(Events.BUFFER_APPENDED, () => {
      this.build.unreadableSegments = 0;
      this.alignRecordingStart();
    });
    on(Events.BUFFER_APPENDING, () => {
      this.updateProgress({ phase: 'buffering', percent: 72, label: 'Buffering video' });
    });
    on(Events.LEVEL_SWITCHED, () => {
      const level = displayedQualityLevel(engine);
      this.build.lastLevel = level;
      this.publish({ currentQualityLevel: level });
    });
    on(Events.BUFFER_CODECS, (data: BufferCodecsData) => {
      applyAudioCodecFallback(data, this.logEvent);
    });
    on(Events.ERROR, (data: ErrorData) => {
      this.handleError(data);
    });
  }

  /** Once a second from the start of a build. */
  private snapshotHealth(): void {
    const engine = this.engine;
    const build = this.build;
    const estimate = engine?.bandwidthEstimate;
    this.publishHealth({
      status: this.snapshot.status,
      mode: this.snapshot.playbackSettings.streamingMode,
      bufferSeconds: bufferAhead(this.video),
      liveLatencySeconds: finiteOrNull(engine?.latency),
      targetLatencySeconds: finiteOrNull(engine?.targetLatency),
      currentLevel: engine ? engine.currentLevel : build.lastLevel,
      autoLevelCapping: engine ? engine.autoLevelCapping : -1,
      bandwidthEstimate: typeof estimate === 'number' ? estimate : null,
      stallCount: build.stallCount,
      recoveryCount: build.recoveryCount,
      retryCount: build.retryCount,
      updatedAt: Date.now(),
    });
  }
}

interface BufferedRange {
  start: number;
  end: number;
}

/** Leaves the element without media; a media source it played is closed with everything in it. */
function releaseSource(video: HTMLVideoElement | null): void {
  if (!video) return;
  video.removeAttribute('src');
  video.load();
}

/** The buffered range holding `time`, else the first one after it. */
function bufferedFrom(video: HTMLVideoElement, time: number): BufferedRange | undefined {
  const ranges = video.buffered;
  for (let index = 0; index < ranges.length; index += 1) {
    const range = { start: ranges.start(index), end: ranges.end(index) };
    if (range.end > time) return range;
  }
  return undefined;
}

/** A point just inside a range's start, clear of rounding at its edge. */
function startInside(range: BufferedRange): number {
  return Math.min(range.start + 0.05, (range.start + range.end) / 2);
}

function isManifestFailure(data: ErrorData): boolean {
  return (
    data.details === ErrorDetails.MANIFEST_LOAD_ERROR ||
    data.details === ErrorDetails.MANIFEST_LOAD_TIMEOUT ||
    data.details === ErrorDetails.MANIFEST_PARSING_ERROR
  );
}
