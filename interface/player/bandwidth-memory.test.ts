import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clampEstimate,
  initialEstimate,
  readBandwidthEstimates,
  rememberEstimate,
  rememberedEstimate,
  streamHost,
} from './bandwidth-memory';
import { defaultPlaybackSettings, type PlaybackMode } from './playback-settings';

const KEY = 'velomir-hls-bandwidth-estimates';
const DAY = 86_400_000;
const NOW = Date.UTC(2025, 0, 15, 12);

const stored = () => JSON.parse(localStorage.getItem(KEY) ?? '{}') as Record<string, unknown>;

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ now: NOW, toFake: ['Date'] });
});
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe('streamHost and clampEstimate', () => {
  it.each([
    ['http://Provider.EXAMPLE:8080/live/a/b/1.m3u8', 'provider.example'],
    ['https://cdn.example/x.m3u8', 'cdn.example'],
    ['not a url', undefined],
    ['/relative/path.m3u8', undefined],
  ])('host of %s is %s', (url, host) => {
    expect(streamHost(url)).toBe(host);
  });

  it.each([
    [100_000, 250_000],
    [30_000_000, 25_000_000],
    [1_234_567.6, 1_234_568],
    [Number.NaN, undefined],
    [Number.POSITIVE_INFINITY, undefined],
    ['5000000', undefined],
  ])('clamps %s to %s', (value, expected) => {
    expect(clampEstimate(value)).toBe(expected);
  });
});

describe('rememberEstimate', () => {
  it.each([
    { value: 100_000, kept: 250_000 },
    { value: 30_000_000, kept: 25_000_000 },
    { value: Number.NaN, kept: undefined },
  ])('stores $value as $kept', ({ value, kept }) => {
    rememberEstimate('http://a.example/s.m3u8', value);
    expect(stored()['a.example']).toEqual(
      kept === undefined ? undefined : { estimate: kept, updatedAt: NOW },
    );
  });

  it('shares one entry across ports and letter case', () => {
    rememberEstimate('http://Host.Example:8080/one.m3u8', 3_000_000);
    rememberEstimate('http://host.example:9090/two.m3u8', 4_000_000);
    expect(Object.keys(stored())).toEqual(['host.example']);
    expect(rememberedEstimate('http://HOST.example/three.m3u8')).toBe(4_000_000);
  });

  it('drops the oldest host when an 81st is written', () => {
    const map = Object.fromEntries(
      Array.from({ length: 80 }, (_, index) => [
        `h${index}.example`,
        { estimate: 1_000_000, updatedAt: NOW - (index + 1) * 1000 },
      ]),
    );
    localStorage.setItem(KEY, JSON.stringify(map));
    rememberEstimate('http://new.example/s.m3u8', 2_000_000);
    const hosts = Object.keys(stored());
    expect(hosts).toHaveLength(80);
    expect(hosts).toContain('new.example');
    expect(hosts).not.toContain('h79.example');
    expect(hosts).toContain('h78.example');
  });

  it('ignores a stale entry and removes it at the next write of any host', () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({
        'old.example': { estimate: 9_000_000, updatedAt: NOW - 8 * DAY },
        'fresh.example': { estimate: 3_000_000, updatedAt: NOW - 6 * DAY },
      }),
    );
    expect(rememberedEstimate('http://old.example/s.m3u8')).toBeUndefined();
    expect(rememberedEstimate('http://fresh.example/s.m3u8')).toBe(3_000_000);
    rememberEstimate('http://other.example/s.m3u8', 1_000_000);
    expect(Object.keys(stored()).sort()).toEqual(['fresh.example', 'other.example']);
  });

  it('replaces an unreadable map whole and ignores a failed write', () => {
    localStorage.setItem(KEY, '{"a.example": 5}');
    expect(readBandwidthEstimates().size).toBe(0);
    rememberEstimate('http://b.example/s.m3u8', 1_000_000);
    expect(stored()).toEqual({ 'b.example': { estimate: 1_000_000, updatedAt: NOW } });

    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    expect(() => {
      rememberEstimate('http://c.example/s.m3u8', 1_000_000);
    }).not.toThrow();
  });

  it('reads entries without a time as written at the epoch, so they are stale', () => {
    localStorage.setItem(KEY, JSON.stringify({ 'a.example': { estimate: 3_000_000 } }));
    expect(readBandwidthEstimates().size).toBe(0);
  });
});

describe('initialEstimate', () => {
  it.each([
    ['fast', 4_000_000],
    ['balanced', 2_500_000],
    ['stable', 1_500_000],
  ] as [PlaybackMode, number][])('starts %s from %i when the host is unknown', (mode, estimate) => {
    const settings = { ...defaultPlaybackSettings, streamingMode: mode };
    expect(initialEstimate(settings, 'http://unknown.example/s.m3u8')).toBe(estimate);
    expect(initialEstimate(settings, 'no url at all')).toBe(estimate);
  });

  it('starts from the remembered estimate of the host', () => {
    rememberEstimate('http://known.example/a.m3u8', 7_000_000);
    expect(initialEstimate(defaultPlaybackSettings, 'http://known.example/b.m3u8')).toBe(7_000_000);
  });

  it('remembers nothing for an unparseable URL', () => {
    rememberEstimate('::::', 7_000_000);
    expect(localStorage.getItem(KEY)).toBeNull();
  });
});
