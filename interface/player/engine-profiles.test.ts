import { afterEach, describe, expect, it, vi } from 'vitest';
import { isInsideShell } from '../sources/native-fetch';
import { rememberEstimate } from './bandwidth-memory';
import { engineConfigFor } from './engine-profiles';
import { NativeSegmentLoader } from './native-segment-loader';
import { defaultPlaybackSettings, type PlaybackSettings } from './playback-settings';

vi.mock('../sources/native-fetch', () => ({ nativeFetch: vi.fn(), isInsideShell: vi.fn() }));

const URL = 'http://provider.example/live/a/b/1.m3u8';
const settings = (change: Partial<PlaybackSettings> = {}) => ({
  ...defaultPlaybackSettings,
  ...change,
});

afterEach(() => {
  localStorage.clear();
});

describe('engineConfigFor', () => {
  it('gives every mode the common settings', () => {
    vi.mocked(isInsideShell).mockReturnValue(true);
    const config = engineConfigFor(settings({ preferStability: false }), URL);
    expect(config).toMatchObject({
      enableWorker: true,
      lowLatencyMode: false,
      startLevel: 0,
      capLevelToPlayerSize: true,
      capLevelOnFPSDrop: false,
      preserveManualLevelOnError: false,
      testBandwidth: false,
      progressive: false,
      startFragPrefetch: true,
      abrEwmaDefaultEstimate: 2_500_000,
      nudgeOffset: 0.1,
      maxBufferHole: 0.35,
      highBufferWatchdogPeriod: 2,
      fragLoadingRetryDelay: 1000,
      manifestLoadingRetryDelay: 1000,
      levelLoadingRetryDelay: 1000,
      loader: NativeSegmentLoader,
    });
    expect(engineConfigFor(settings(), URL).capLevelOnFPSDrop).toBe(true);
  });

  it.each([
    {
      mode: 'fast',
      profile: {
        liveSyncDurationCount: 3,
        liveMaxLatencyDurationCount: 9,
        liveSyncOnStallIncrease: 1,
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
        abrEwmaDefaultEstimate: 4_000_000,
      },
      ewma: false,
    },
    {
      mode: 'stable',
      profile: {
        liveSyncDurationCount: 5,
        liveMaxLatencyDurationCount: 18,
        liveSyncOnStallIncrease: 2,
        maxBufferLength: 180,
        maxMaxBufferLength: 300,
        backBufferLength: 90,
        maxBufferSize: 256_000_000,
        nudgeMaxRetry: 6,
        fragLoadingMaxRetry: 8,
        manifestLoadingMaxRetry: 5,
        levelLoadingMaxRetry: 5,
        abrBandWidthFactor: 0.85,
        abrBandWidthUpFactor: 0.55,
        abrEwmaFastLive: 5,
        abrEwmaSlowLive: 15,
        abrEwmaDefaultEstimate: 1_500_000,
      },
      ewma: true,
    },
    {
      mode: 'turbo',
      profile: {
        liveSyncDurationCount: 4,
        liveMaxLatencyDurationCount: 14,
        liveSyncOnStallIncrease: 1.5,
        initialLiveManifestSize: 1,
        maxBufferSize: 128_000_000,
        fragLoadingMaxRetry: 6,
        manifestLoadingMaxRetry: 4,
        levelLoadingMaxRetry: 4,
        abrBandWidthFactor: 0.9,
        abrBandWidthUpFactor: 0.65,
        abrEwmaDefaultEstimate: 2_500_000,
      },
      ewma: false,
    },
  ])('uses the $mode profile', ({ mode, profile, ewma }) => {
    vi.mocked(isInsideShell).mockReturnValue(true);
    const config = engineConfigFor(
      settings({ streamingMode: mode as PlaybackSettings['streamingMode'] }),
      URL,
    );
    expect(config).toMatchObject(profile);
    expect('abrEwmaFastLive' in config).toBe(ewma);
  });

  it('starts from the remembered estimate of the stream host', () => {
    vi.mocked(isInsideShell).mockReturnValue(true);
    rememberEstimate('http://PROVIDER.example:9000/other.m3u8', 6_000_000);
    expect(engineConfigFor(settings(), URL).abrEwmaDefaultEstimate).toBe(6_000_000);
  });

  it('keeps the engine loader outside the window', () => {
    vi.mocked(isInsideShell).mockReturnValue(false);
    expect('loader' in engineConfigFor(settings(), URL)).toBe(false);
  });

  it('gives each engine its own record', () => {
    vi.mocked(isInsideShell).mockReturnValue(true);
    expect(engineConfigFor(settings(), URL)).not.toBe(engineConfigFor(settings(), URL));
  });
});
