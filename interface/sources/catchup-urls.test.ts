import { describe, expect, it } from 'vitest';
import type { ChannelCatchup } from './channel';
import { archiveAvailability, archiveUrl } from './catchup-urls';

// 10:00 to 11:30 UTC; the request is made at 12:00:05.
const program = { startTime: Date.UTC(2026, 11, 16, 10), endTime: Date.UTC(2026, 11, 16, 11, 30) };
const now = Date.UTC(2026, 11, 16, 12, 0, 5);
const START = 1797415200;
const END = 1797420600;
const NOW = 1797422405;

function urlFor(streamUrl: string, catchup: ChannelCatchup): string {
  return archiveUrl({ streamUrl, catchup }, program, now);
}

describe('archiveUrl', () => {
  it.each([
    [
      'xtream live address',
      'http://tv.example:8080/live/anna%40x/p%2Fw/42.m3u8',
      'http://tv.example:8080/timeshift/anna%40x/p%2Fw/90/2026-12-16:10-00/42.m3u8',
    ],
    [
      'xtream address under a path, .ts stream',
      'https://tv.example/panel/live/anna/secret/7.ts',
      'https://tv.example/panel/timeshift/anna/secret/90/2026-12-16:10-00/7.m3u8',
    ],
    [
      'xtream short form without live',
      'http://tv.example/anna/secret/7',
      'http://tv.example/timeshift/anna/secret/90/2026-12-16:10-00/7.m3u8',
    ],
  ])('%s', (_, streamUrl, expected) => {
    expect(urlFor(streamUrl, { kind: 'xtream', days: 3 })).toBe(expected);
  });

  it.each([
    ['{utc}', `${START}`],
    ['{start}', `${START}`],
    ['{end}', `${END}`],
    ['{utcend}', `${END}`],
    ['{lutc}', `${NOW}`],
    ['{now}', `${NOW}`],
    ['{timestamp}', `${NOW}`],
    ['{duration}', '5400'],
    ['{duration:60}', '90'],
    ['{offset}', `${NOW - START}`],
    ['{offset:60}', `${Math.floor((NOW - START) / 60)}`],
    ['{Y}-{m}-{d}T{H}:{M}:{S}', '2026-12-16T10:00:00'],
    ['{utc:Y-m-d:H-M}', '2026-12-16:10-00'],
    ['{utcend:YmdHMS}', '20261216113000'],
    ['${start}', `${START}`],
    ['${end}', `${END}`],
    ['${timestamp}', `${NOW}`],
    ['${duration}', '5400'],
    ['{unknown}', '{unknown}'],
  ])('the placeholder %s stands for %s', (placeholder, value) => {
    const source = `http://archive.example/ch1/video.m3u8?at=${placeholder}`;
    expect(urlFor('http://live.example/ch1.m3u8', { kind: 'default', days: 1, source })).toBe(
      `http://archive.example/ch1/video.m3u8?at=${value}`,
    );
  });

  it.each<[string, string, ChannelCatchup, string]>([
    [
      'default takes the whole template',
      'http://live.example/ch1.m3u8',
      { kind: 'default', days: 1, source: 'https://a.example/{utc}/{duration}.m3u8' },
      `https://a.example/${START}/5400.m3u8`,
    ],
    [
      'default without a template adds the time',
      'http://live.example/ch1.m3u8',
      { kind: 'default', days: 1 },
      `http://live.example/ch1.m3u8?utc=${START}&lutc=${NOW}`,
    ],
    [
      'append adds the template',
      'http://live.example/ch1.m3u8',
      { kind: 'append', days: 1, source: '?utc={utc}&lutc={lutc}' },
      `http://live.example/ch1.m3u8?utc=${START}&lutc=${NOW}`,
    ],
    [
      'append continues an existing query',
      'http://live.example/ch1.m3u8?token=abc',
      { kind: 'append', days: 1, source: '?start=${start}' },
      `http://live.example/ch1.m3u8?token=abc&start=${START}`,
    ],
    [
      'shift adds utc and lutc',
      'http://live.example/ch1.m3u8?token=abc',
      { kind: 'shift', days: 1 },
      `http://live.example/ch1.m3u8?token=abc&utc=${START}&lutc=${NOW}`,
    ],
    [
      'flussonic names the playlist by start and duration',
      'http://fl.example/ch1/index.m3u8?token=abc',
      { kind: 'flussonic', days: 1 },
      `http://fl.example/ch1/index-${START}-5400.m3u8?token=abc`,
    ],
    [
      'flussonic turns an mpegts stream into the HLS archive',
      'http://fl.example/ch1/mpegts',
      { kind: 'flussonic', days: 1 },
      `http://fl.example/ch1/index-${START}-5400.m3u8`,
    ],
    [
      'flussonic with a template uses it',
      'http://fl.example/ch1/index.m3u8',
      { kind: 'flussonic', days: 1, source: 'http://fl.example/ch1/archive-{utc}-{duration}.m3u8' },
      `http://fl.example/ch1/archive-${START}-5400.m3u8`,
    ],
  ])('%s', (_, streamUrl, catchup, expected) => {
    expect(urlFor(streamUrl, catchup)).toBe(expected);
  });

  it.each<[string, string, ChannelCatchup, RegExp]>([
    [
      'a template that is not a web address',
      'http://live.example/ch1.m3u8',
      { kind: 'default', days: 1, source: 'javascript:alert({utc})' },
      /not a web address/,
    ],
    [
      'a template that is no address',
      'http://live.example/ch1.m3u8',
      { kind: 'default', days: 1, source: '{utc}/archive' },
      /not valid/,
    ],
    [
      'append without a template',
      'http://live.example/ch1.m3u8',
      { kind: 'append', days: 1 },
      /no archive address/,
    ],
    [
      'xtream without an account in the address',
      'http://tv.example/7.m3u8',
      { kind: 'xtream', days: 1 },
      /no account/,
    ],
  ])('refuses %s', (_, streamUrl, catchup, message) => {
    expect(() => urlFor(streamUrl, catchup)).toThrow(message);
  });

  it('refuses a channel without an archive', () => {
    expect(() => archiveUrl({ streamUrl: 'http://live.example/1.m3u8' }, program, now)).toThrow(
      /no archive/,
    );
  });
});

describe('archiveAvailability', () => {
  const hour = 3_600_000;
  const day = 24 * hour;
  const channel = { catchup: { kind: 'shift', days: 2 } as ChannelCatchup };
  const at = (startAgo: number, length = hour) => ({
    startTime: now - startAgo,
    endTime: now - startAgo + length,
  });

  it.each([
    ['an ended programme', 'available', at(3 * hour)],
    ['a programme still running', 'available', at(10 * 60_000)],
    ['a programme that starts now', 'none', at(0)],
    ['a future programme', 'none', at(-hour)],
    ['a programme at the archive edge', 'available', at(2 * day)],
    ['a programme older than the archive', 'expired', at(2 * day + 1)],
  ])('%s is %s', (_, expected, times) => {
    expect(archiveAvailability(channel, times, now)).toBe(expected);
  });

  it('has nothing without an archive and nothing old with zero or broken days', () => {
    expect(archiveAvailability({}, at(hour), now)).toBe('none');
    for (const days of [0, -1, Number.NaN]) {
      expect(archiveAvailability({ catchup: { kind: 'shift', days } }, at(hour), now)).toBe(
        'expired',
      );
    }
  });
});
