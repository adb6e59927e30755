// The engine's last bandwidth estimate per stream host, so a stream from a host played before
// starts from what that host delivered rather than from a guess. Kept in local storage as one
// map of host name to record; every write prunes it to the 80 newest hosts of the last 7 days.
import { isPlaybackMode, type PlaybackMode, type PlaybackSettings } from './playback-settings';

export interface BandwidthEstimateRecord {
  /** Bits per second, 250000 to 25000000. */
  estimate: number;
  /** Milliseconds since the Unix epoch. */
  updatedAt: number;
}

export const bandwidthEstimatesStorageKey = 'velomir-hls-bandwidth-estimates';

const MIN_ESTIMATE = 250_000;
const MAX_ESTIMATE = 25_000_000;
const MAX_HOSTS = 80;
const MAX_AGE_MS = 604_800_000;

/** Bits per second the engine starts from when nothing is remembered for the host. */
export const modeDefaultEstimate: Readonly<Record<PlaybackMode, number>> = {
  fast: 4_000_000,
  balanced: 2_500_000,
  stable: 1_500_000,
};

/** The host name in lower case, without port; undefined for a URL that does not parse. */
export function streamHost(url: string): string | undefined {
  try {
    const host = new URL(url).hostname.toLowerCase();
    return host === '' ? undefined : host;
  } catch {
    return undefined;
  }
}

export function clampEstimate(value: unknown): number | undefined {
  if (typeof value !== 'number' || !Number.isFinite(value)) return undefined;
  return Math.min(MAX_ESTIMATE, Math.max(MIN_ESTIMATE, Math.round(value)));
}

/** The stored map without stale or unusable entries; anything unreadable is an empty map. */
export function readBandwidthEstimates(now = Date.now()): Map<string, BandwidthEstimateRecord> {
  const estimates = new Map<string, BandwidthEstimateRecord>();
  try {
    const text = localStorage.getItem(bandwidthEstimatesStorageKey);
    if (text === null) return estimates;
    const stored: unknown = JSON.parse(text);
    if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
      return new Map();
    }
    for (const [host, entry] of Object.entries(stored)) {
      if (typeof entry !== 'object' || entry === null) return new Map();
      const { estimate: raw, updatedAt: rawTime } = entry as Record<string, unknown>;
      const estimate = clampEstimate(raw);
      const updatedAt = typeof rawTime === 'number' ? rawTime : 0;
      if (estimate === undefined || now - updatedAt > MAX_AGE_MS) continue;
      estimates.set(host, { estimate, updatedAt });
    }
  } catch {
    return new Map();
  }
  return estimates;
}

export function rememberedEstimate(url: string): number | undefined {
  const host = streamHost(url);
  if (host === undefined) return undefined;
  return readBandwidthEstimates().get(host)?.estimate;
}

/** Runs after every loaded and buffered segment; a failed write is ignored. */
export function rememberEstimate(url: string, value: unknown): void {
  const host = streamHost(url);
  const estimate = clampEstimate(value);
  if (host === undefined || estimate === undefined) return;
  const now = Date.now();
  const estimates = readBandwidthEstimates(now);
  estimates.set(host, { estimate, updatedAt: now });
  const kept = [...estimates].sort(([, a], [, b]) => b.updatedAt - a.updatedAt).slice(0, MAX_HOSTS);
  try {
    localStorage.setItem(bandwidthEstimatesStorageKey, JSON.stringify(Object.fromEntries(kept)));
  } catch {
    // The memory is a hint; the next successful write replaces the map whole.
  }
}

export function initialEstimate(settings: PlaybackSettings, url: string): number {
  const mode = isPlaybackMode(settings.streamingMode) ? settings.streamingMode : 'balanced';
  return rememberedEstimate(url) ?? modeDefaultEstimate[mode];
}
