// A player controller for view tests: it records the calls the screen makes and publishes the
// snapshot a test sets, without an engine or a media element.
import { vi } from 'vitest';
import { defaultPlaybackSettings, type PlaybackSettings } from '../playback-settings';
import {
  initialHealth,
  initialProgress,
  PlaybackStatus,
  type PlaybackSnapshot,
} from '../playback-state';
import type { PlayerController } from '../use-playback-controller';

export function initialSnapshot(): PlaybackSnapshot {
  return {
    playbackSettings: { ...defaultPlaybackSettings },
    isLoading: false,
    loadProgress: initialProgress(),
    status: PlaybackStatus.playing,
    isBuffering: false,
    error: null,
    audioTracks: [],
    subtitleTracks: [],
    qualityLevels: [],
    currentAudioTrack: 0,
    currentSubtitleTrack: -1,
    currentQualityLevel: -1,
    health: initialHealth(PlaybackStatus.playing, 'balanced', 0),
    events: [],
    hlsRef: null,
    recording: null,
  };
}

export class FakePlayerController implements PlayerController {
  snapshot = initialSnapshot();
  readonly urls: string[] = [];
  readonly listeners = new Set<() => void>();
  started = false;
  disposed = false;
  readonly retry = vi.fn();
  readonly setAudioTrack = vi.fn();
  readonly setSubtitleTrack = vi.fn();
  readonly setQualityLevel = vi.fn();
  readonly seekTo = vi.fn();
  readonly seekBy = vi.fn();
  readonly updatePlaybackSettings = vi.fn(
    (change: Partial<PlaybackSettings>): PlaybackSettings => ({
      ...this.snapshot.playbackSettings,
      ...change,
    }),
  );

  constructor(url: string) {
    this.urls.push(url);
  }

  readonly getSnapshot = () => this.snapshot;

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  /** Publishes a change, as the controller does. */
  publish(change: Partial<PlaybackSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  start(): void {
    this.started = true;
    this.disposed = false;
  }

  setUrl(url: string): void {
    if (this.urls.at(-1) !== url) this.urls.push(url);
  }

  setVideoElement(): void {
    // The fake plays nothing.
  }

  dispose(): void {
    this.disposed = true;
    this.started = false;
  }

  diagnosticsText(channelName: string): string {
    return `Velomir Stream Diagnostics\nChannel: ${channelName}`;
  }
}
