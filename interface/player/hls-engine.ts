// The HLS engine as the playback controller sees it: the events it listens to, the operations
// it calls and the properties it reads and sets. hls.js's own class has this shape; unit tests
// give a fake with the same one.
import Hls, { type HlsListeners } from 'hls.js';
import { type EngineConfig } from './engine-profiles';

export interface EngineLevel {
  height?: number;
  width?: number;
  bitrate: number;
}

export interface EngineTrack {
  id: number;
  name?: string;
  lang?: string;
}

/** The part of the HLS engine the controller uses; hls.js's own class has it. */
export interface PlaybackEngine {
  on<E extends keyof HlsListeners>(event: E, listener: HlsListeners[E]): void;
  loadSource(url: string): void;
  attachMedia(media: HTMLMediaElement): void;
  startLoad(startPosition?: number): void;
  recoverMediaError(): void;
  swapAudioCodec(): void;
  destroy(): void;
  readonly levels: readonly EngineLevel[];
  readonly audioTracks: readonly EngineTrack[];
  audioTrack: number;
  readonly subtitleTracks: readonly EngineTrack[];
  subtitleTrack: number;
  currentLevel: number;
  readonly autoLevelEnabled: boolean;
  autoLevelCapping: number;
  startLevel: number;
  readonly bandwidthEstimate: number;
  readonly latency: number;
  readonly targetLatency: number | null;
}

export interface EngineFactory {
  isSupported(): boolean;
  create(config: EngineConfig): PlaybackEngine;
}

export const hlsEngine: EngineFactory = {
  isSupported: () => Hls.isSupported(),
  create: (config) => new Hls(config),
};
