// The player screen's link to its playback controller: what the screen needs of it, so that unit
// tests can hand the screen a fake, and the product's controller on hls.js.
import { PlaybackController } from './playback-controller';
import type { PlaybackSettings } from './playback-settings';
import type { PlaybackSnapshot } from './playback-state';
import type { RequestHeaders } from '../sources/request-headers';

export interface PlayerController {
  readonly getSnapshot: () => PlaybackSnapshot;
  readonly subscribe: (listener: () => void) => () => void;
  start(): void;
  setUrl(url: string, requestHeaders?: RequestHeaders): void;
  setVideoElement(video: HTMLVideoElement | null): void;
  dispose(): void;
  setAudioTrack(id: number): void;
  setSubtitleTrack(id: number): void;
  setQualityLevel(level: number): void;
  updatePlaybackSettings(change: Partial<PlaybackSettings>): PlaybackSettings;
  retry(): void;
  /** Seconds from the start of a recording; nothing for a live stream. */
  seekTo(seconds: number): void;
  seekBy(seconds: number): void;
  diagnosticsText(channelName: string): string;
}

export type CreatePlayerController = (
  url: string,
  requestHeaders?: RequestHeaders,
) => PlayerController;

export const createPlaybackController: CreatePlayerController = (url, requestHeaders) =>
  new PlaybackController({ url, requestHeaders, video: null });
