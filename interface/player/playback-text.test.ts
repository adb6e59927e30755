import { describe, expect, it } from 'vitest';
import {
  errorSummary,
  formatBitrate,
  formatBytes,
  formatSeconds,
  mediaErrorText,
  progressSummary,
  redactStreamUrl,
  redactUrlsInText,
} from './playback-text';

describe('figures', () => {
  it.each([
    [3.54, '3.5s'],
    [0, '0.0s'],
    [null, 'n/a'],
    [undefined, 'n/a'],
    [Number.NaN, 'n/a'],
  ])('formatSeconds(%s) is %s', (value, text) => {
    expect(formatSeconds(value)).toBe(text);
  });

  it.each([
    [2_400_000, '2.4 Mbps'],
    [1_000_000, '1.0 Mbps'],
    [850_000, '850 kbps'],
    [999_499, '999 kbps'],
    [0, 'n/a'],
    [null, 'n/a'],
    [Number.NaN, 'n/a'],
  ])('formatBitrate(%s) is %s', (value, text) => {
    expect(formatBitrate(value)).toBe(text);
  });

  it.each([
    [1_234_567, '1.2 MB'],
    [1_000_000, '1.0 MB'],
    [45_600, '46 KB'],
    [999, '999 B'],
  ])('formatBytes(%s) is %s', (value, text) => {
    expect(formatBytes(value)).toBe(text);
  });

  it.each([
    [1_200_000, 2, 6, '1.2 MB loaded · 2 segments · 6.0s buffered'],
    [0, 1, 0.1, '1 segment'],
    [500, 0, 0.2, '500 B loaded · 0.2s buffered'],
    [0, 0, 0, ''],
  ])('progressSummary(%s, %s, %s) is "%s"', (bytes, segments, seconds, text) => {
    expect(progressSummary(bytes, segments, seconds)).toBe(text);
  });
});

describe('redactStreamUrl', () => {
  it.each([
    [
      'http://provider.example:8080/live/alice/s3cret/123.m3u8',
      'http://provider.example:8080/live/[user]/[password]/123.m3u8',
    ],
    [
      'http://provider.example/get.php?username=alice&password=s3cret&id=7',
      'http://provider.example/get.php?username=%5Bredacted%5D&password=%5Bredacted%5D&id=7',
    ],
    [
      'https://cdn.example/s.m3u8?api_key=abc&Token=1&token=2&session_id=x&authorization=y',
      'https://cdn.example/s.m3u8?api_key=%5Bredacted%5D&Token=%5Bredacted%5D&token=%5Bredacted%5D&session_id=%5Bredacted%5D&authorization=%5Bredacted%5D',
    ],
    ['https://cdn.example/s.m3u8?id=7&quality=hd', 'https://cdn.example/s.m3u8?id=7&quality=hd'],
    [
      'http://alice:pw@provider.example/s.m3u8',
      'http://%5Bredacted%5D:%5Bredacted%5D@provider.example/s.m3u8',
    ],
    ['/live/alice/s3cret/123.m3u8', '/live/[user]/[password]/123.m3u8'],
    [
      'http://provider.example/timeshift/alice/s3cret/90/2026-12-16:10-00/123.m3u8',
      'http://provider.example/timeshift/[user]/[password]/90/2026-12-16:10-00/123.m3u8',
    ],
    ['not a url', 'not a url'],
  ])('%s reads %s', (url, redacted) => {
    expect(redactStreamUrl(url)).toBe(redacted);
  });

  it('collapses a repeated secret parameter into one', () => {
    expect(redactStreamUrl('http://a.example/s?key=1&key=2&id=3')).toBe(
      'http://a.example/s?key=%5Bredacted%5D&id=3',
    );
  });

  it('redacts every URL inside free text', () => {
    expect(
      redactUrlsInText(
        'failed http://p.example/live/bob/pw/1.ts then https://q.example/x?token=t, giving up',
      ),
    ).toBe(
      'failed http://p.example/live/[user]/[password]/1.ts then https://q.example/x?token=%5Bredacted%5D, giving up',
    );
  });
});

describe('error texts', () => {
  it.each([
    [
      {
        fatal: true,
        type: 'mediaError',
        details: 'bufferAddCodecError',
        sourceBufferName: 'audio',
        mimeType: 'audio/mp4;codecs="mp4a.40.5"',
        reason: 'unsupported',
        error: { message: 'NotSupportedError' },
      },
      'fatal mediaError: bufferAddCodecError · sourceBuffer=audio · audio/mp4;codecs="mp4a.40.5" · unsupported · NotSupportedError',
    ],
    [
      { fatal: 'yes', type: 3, details: 'fragLoadError', reason: 'x', error: { message: 'x' } },
      'non-fatal unknown: fragLoadError · x',
    ],
    [undefined, 'non-fatal unknown: unknown'],
  ])('summarises %o', (data, text) => {
    expect(errorSummary(data)).toBe(text);
  });

  it.each([
    [null, 'Playback failed'],
    [{ code: 1, message: '' }, 'Playback was aborted'],
    [{ code: 2, message: '' }, 'Network error while loading stream'],
    [{ code: 3, message: 'PIPELINE_ERROR' }, 'Stream decode error'],
    [{ code: 4, message: '' }, 'Stream format is not supported'],
    [{ code: 9, message: 'Odd failure' }, 'Odd failure'],
    [{ code: 9, message: '' }, 'Playback failed'],
  ])('the media element error %o reads %s', (error, text) => {
    expect(mediaErrorText(error as MediaError | null)).toBe(text);
  });
});
