// The values a playback controller publishes for the player screen and its panels, their
// initial records, and the pure readings of the engine and the media element they come from.
import { type PlaybackLogLevel } from './audio-codecs';
import { type EngineTrack, type PlaybackEngine } from './hls-engine';
import { type PlaybackMode, type PlaybackSettings } from './playback-settings';

export const PlaybackStatus = {
  idle: 'idle',
  loading: 'loading',
  buffering: 'buffering',
  playing: 'playing',
  error: 'error',
} as const;
export type PlaybackStatus = (typeof PlaybackStatus)[keyof typeof PlaybackStatus];

export type LoadPhase = 'idle' | 'connecting' | 'playlist' | 'segments' | 'buffering' | 'ready';

export interface LoadProgress {
  phase: LoadPhase;
  /** 0 to 100; never goes down within a build. */
  percent: number;
  label: string;
  detail: string;
  /** Bytes of playlists and segments loaded in this build. */
  loadedBytes: number;
  fragmentsLoaded: number;
  bufferedSeconds: number;
  /** Milliseconds since the Unix epoch. */
  updatedAt: number;
}

export interface PlaybackHealth {
  status: PlaybackStatus;
  mode: PlaybackMode;
  bufferSeconds: number;
  liveLatencySeconds: number | null;
  targetLatencySeconds: number | null;
  /** Engine level index. */
  currentLevel: number;
  /** Engine level index, −1 for no cap. */
  autoLevelCapping: number;
  /** Bits per second. */
  bandwidthEstimate: number | null;
  stallCount: number;
  recoveryCount: number;
  retryCount: number;
  startupMs: number | null;
  lastError: string | null;
  updatedAt: number;
}

export interface PlaybackEvent {
  /** 1 for the controller's first event, then one more per event over its whole life. */
  id: number;
  at: number;
  level: PlaybackLogLevel;
  message: string;
  detail?: string;
}

export interface QualityLevel {
  /** The engine's level index. */
  index: number;
  height?: number;
  width?: number;
  bitrate: number;
  /** 720p, or 850k when the level has no height. */
  label: string;
}

export interface MediaTrack {
  id: number;
  name: string;
  lang: string;
}

/** Where playback stands in a stream that has an end (a recording from the archive). */
export interface RecordingPosition {
  /** Seconds from the start of the recording. */
  position: number;
  /** Seconds; 0 until the engine knows it. */
  duration: number;
  /** Playback reached the end. */
  ended: boolean;
}

/** What the player screen and its panels render from. */
export interface PlaybackSnapshot {
  playbackSettings: PlaybackSettings;
  isLoading: boolean;
  loadProgress: LoadProgress;
  status: PlaybackStatus;
  /** `status` is buffering, not loading, and no error is shown. */
  isBuffering: boolean;
  error: string | null;
  audioTracks: readonly MediaTrack[];
  subtitleTracks: readonly MediaTrack[];
  qualityLevels: readonly QualityLevel[];
  currentAudioTrack: number;
  /** −1 for off. */
  currentSubtitleTrack: number;
  /** −1 for Auto. */
  currentQualityLevel: number;
  health: PlaybackHealth;
  /** Newest first, at most 60. */
  events: readonly PlaybackEvent[];
  hlsRef: PlaybackEngine | null;
  /** Set for a stream with an end, null for live streams. */
  recording: RecordingPosition | null;
}

export function initialProgress(): LoadProgress {
  return {
    phase: 'idle',
    percent: 0,
    label: 'Preparing stream',
    detail: '',
    loadedBytes: 0,
    fragmentsLoaded: 0,
    bufferedSeconds: 0,
    updatedAt: 0,
  };
}

export function initialHealth(
  status: PlaybackStatus,
  mode: PlaybackMode,
  now: number,
): PlaybackHealth {
  return {
    status,
    mode,
    bufferSeconds: 0,
    liveLatencySeconds: null,
    targetLatencySeconds: null,
    currentLevel: -1,
    autoLevelCapping: -1,
    bandwidthEstimate: null,
    stallCount: 0,
    recoveryCount: 0,
    retryCount: 0,
    startupMs: null,
    lastError: null,
    updatedAt: now,
  };
}

/** Seconds buffered ahead of the playhead in the range that holds it. */
export function bufferAhead(element: HTMLMediaElement | null): number {
  if (!element) return 0;
  const { buffered, currentTime } = element;
  for (let index = 0; index < buffered.length; index += 1) {
    const start = buffered.start(index);
    const end = buffered.end(index);
    if (start <= currentTime && currentTime <= end) return Math.max(0, end - currentTime);
  }
  return 0;
}

/** Highest first: by height, then bitrate; levels without a height by bitrate alone. */
export function listQualityLevels(engine: Pick<PlaybackEngine, 'levels'>): QualityLevel[] {
  return engine.levels
    .map((level, index): QualityLevel => {
      const label = level.height
        ? `${level.height}p`
        : `${Math.round((level.bitrate || 0) / 1000)}k`;
      return {
        index,
        ...(level.height === undefined ? {} : { height: level.height }),
        ...(level.width === undefined ? {} : { width: level.width }),
        bitrate: level.bitrate || 0,
        label,
      };
    })
    .sort((a, b) => {
      if (a.height && b.height && a.height !== b.height) return b.height - a.height;
      return b.bitrate - a.bitrate;
    });
}

export function displayedQualityLevel(
  engine: Pick<PlaybackEngine, 'autoLevelEnabled' | 'currentLevel'>,
): number {
  return engine.autoLevelEnabled ? -1 : engine.currentLevel;
}

export function mediaTracks(tracks: readonly EngineTrack[]): MediaTrack[] {
  return tracks.map((track) => ({ id: track.id, name: track.name ?? '', lang: track.lang ?? '' }));
}
