import { describe, expect, it } from 'vitest';
import { guideCountOf, guideLabel, splitGuideUrls } from './guide-list';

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
