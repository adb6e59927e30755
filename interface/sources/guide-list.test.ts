import { describe, expect, it } from 'vitest';
import { guideCountOf, guideLabel, splitGuideUrls } from './guide-list';
import { parseM3U } from './m3u-source';

describe('splitGuideUrls', () => {
  it.each([
    [undefined, []],
    ['', []],
    [' , ,', []],
    ['http://a/1.xml', ['http://a/1.xml']],
    [' http://a/1.xml ,http://b/2.xml,, ', ['http://a/1.xml', 'http://b/2.xml']],
    ['http://a/1.xml,http://a/1.xml', ['http://a/1.xml']],
  ])('%j gives %j', (list, urls) => {
    expect(splitGuideUrls(list)).toEqual(urls);
  });

  it('keeps at most as many guides as a connection caches', () => {
    const list = Array.from({ length: 40 }, (_, index) => `http://g/${index}.xml`).join(',');
    expect(splitGuideUrls(list)).toHaveLength(16);
  });
});

// A published playlist whose header names a hundred guides, kept beside the repository.
const published = import.meta.glob<string>('../../../shared/fixtures/m3u/free-tv/playlist.m3u8', {
  query: '?raw',
  import: 'default',
  eager: true,
});

describe('a real playlist header naming a hundred guides', () => {
  const [text] = Object.values(published);

  it.skipIf(text === undefined)('loads the first sixteen, each shown by its file name', () => {
    const { guideUrl } = parseM3U(text ?? '');
    const urls = splitGuideUrls(guideUrl);
    expect(urls).toHaveLength(16);
    expect(urls.every((url) => url.startsWith('https://'))).toBe(true);
    expect(guideLabel(urls[0]!, 0)).toBe('epgshare01.online/epg_ripper_AL1.xml.gz');
  });
});

describe('guideLabel', () => {
  it.each([
    ['https://epg.example.com/guides/uk.xml.gz?token=secret', 'epg.example.com/uk.xml.gz'],
    [
      'http://user:pass@host.example:8080/xmltv.php?username=u&password=p',
      'host.example:8080/xmltv.php',
    ],
    // A path without a file name may be made of credentials: only the host is named.
    ['http://host.example/epg/user/pass', 'host.example'],
    ['not a url', 'guide 3'],
  ])('%s is shown as %s', (url, label) => {
    expect(guideLabel(url, 2)).toBe(label);
  });
});

describe('guideCountOf', () => {
  it.each([
    [undefined, 1],
    [{ type: 'm3u', epgUrl: 'http://a/1.xml, http://b/2.xml' }, 2],
    [{ type: 'm3u' }, 1],
    [{ type: 'xtream' }, 1],
  ] as const)('%j caches %i guides', (connection, count) => {
    expect(guideCountOf(connection as never)).toBe(count);
  });
});
