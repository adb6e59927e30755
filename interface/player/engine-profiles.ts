// The HLS engine's configuration for one engine instance: settings common to every mode, then
// the profile of the chosen mode. Retry counts and first delays go through the engine's per-kind
// keys, which it applies to both error and time-out retries; the time-outs stay at its defaults.
import type { HlsConfig } from 'hls.js';
import { isInsideShell } from '../sources/native-fetch';
import { initialEstimate } from './bandwidth-memory';
import { nativeLoaderFor } from './native-segment-loader';
import { type PlaybackMode, type PlaybackSettings } from './playback-settings';
import type { RequestHeaders } from '../sources/request-headers';

export type EngineConfig = Partial<HlsConfig>;

type ProfileSettings = Pick<
  HlsConfig,
  | 'liveSyncDurationCount'
  | 'liveMaxLatencyDurationCount'
  | 'liveSyncOnStallIncrease'
  | 'initialLiveManifestSize'
  | 'maxBufferLength'
  | 'maxMaxBufferLength'
  | 'backBufferLength'
  | 'maxBufferSize'
  | 'maxStarvationDelay'
  | 'maxLoadingDelay'
  | 'nudgeMaxRetry'
  | 'fragLoadingMaxRetry'
  | 'manifestLoadingMaxRetry'
  | 'levelLoadingMaxRetry'
  | 'abrBandWidthFactor'
  | 'abrBandWidthUpFactor'
> &
  Partial<Pick<HlsConfig, 'abrEwmaFastLive' | 'abrEwmaSlowLive'>>;

export const engineProfiles: Readonly<Record<PlaybackMode, Readonly<ProfileSettings>>> = {
  fast: {
    liveSyncDurationCount: 3,
    liveMaxLatencyDurationCount: 9,
    liveSyncOnStallIncrease: 1,
    initialLiveManifestSize: 1,
    maxBufferLength: 45,
    maxMaxBufferLength: 90,
    backBufferLength: 30,
    maxBufferSize: 80_000_000,
    maxStarvationDelay: 3,
    maxLoadingDelay: 3,
    nudgeMaxRetry: 3,
    fragLoadingMaxRetry: 4,
    manifestLoadingMaxRetry: 3,
    levelLoadingMaxRetry: 3,
    abrBandWidthFactor: 0.95,
    abrBandWidthUpFactor: 0.7,
  },
  balanced: {
    liveSyncDurationCount: 4,
    liveMaxLatencyDurationCount: 14,
    liveSyncOnStallIncrease: 1.5,
    initialLiveManifestSize: 1,
    maxBufferLength: 90,
    maxMaxBufferLength: 180,
    backBufferLength: 60,
    maxBufferSize: 128_000_000,
    maxStarvationDelay: 4,
    maxLoadingDelay: 4,
    nudgeMaxRetry: 5,
    fragLoadingMaxRetry: 6,
    manifestLoadingMaxRetry: 4,
    levelLoadingMaxRetry: 4,
    abrBandWidthFactor: 0.9,
    abrBandWidthUpFactor: 0.65,
  },
  stable: {
    liveSyncDurationCount: 5,
    liveMaxLatencyDurationCount: 18,
    liveSyncOnStallIncrease: 2,
    initialLiveManifestSize: 1,
    maxBufferLength: 180,
    maxMaxBufferLength: 300,
    backBufferLength: 90,
    maxBufferSize: 256_000_000,
    maxStarvationDelay: 4,
    maxLoadingDelay: 4,
    nudgeMaxRetry: 6,
    fragLoadingMaxRetry: 8,
    manifestLoadingMaxRetry: 5,
    levelLoadingMaxRetry: 5,
    abrBandWidthFactor: 0.85,
    abrBandWidthUpFactor: 0.55,
    abrEwmaFastLive: 5,
    abrEwmaSlowLive: 15,
  },
};

function profileOf(mode: unknown): ProfileSettings {
  if (mode === 'fast') return engineProfiles.fast;
  if (mode === 'stable') return engineProfiles.stable;
  return engineProfiles.balanced;
}

/** A fresh record for each engine instance; the engine keeps and changes what it is given. */
export function engineConfigFor(
  settings: PlaybackSettings,
  streamUrl: string,
  requestHeaders?: RequestHeaders,
): EngineConfig {
  return {
    enableWorker: true,
    lowLatencyMode: false,
    startLevel: 0,
    capLevelToPlayerSize: true,
    capLevelOnFPSDrop: settings.preferStability,
    preserveManualLevelOnError: false,
    testBandwidth: false,
    progressive: false,
    startFragPrefetch: true,
    abrEwmaDefaultEstimate: initialEstimate(settings, streamUrl),
    nudgeOffset: 0.1,
    maxBufferHole: 0.35,
    highBufferWatchdogPeriod: 2,
    fragLoadingRetryDelay: 1000,
    manifestLoadingRetryDelay: 1000,
    levelLoadingRetryDelay: 1000,
    // Inside the window every request goes through the host, with the channel's own headers;
    // outside it the engine's own loader, which a browser does not let set them anyway.
    ...(isInsideShell() ? { loader: nativeLoaderFor(requestHeaders) } : {}),
    ...profileOf(settings.streamingMode),
  };
}
