import { afterEach, describe, expect, it, vi } from 'vitest';
import { guideFailuresOf } from '../guide-data/guide-channels';
import type { Program } from '../guide-data/program';
import type { ProgramsByGuideKey } from './channel';
import type { M3uConnection } from './connection';
import type { GuideDependencies } from './guide-dependencies';
import { loadM3UChannels, loadM3UGuide, m3uTitle, parseM3U, readM3UAttribute } from './m3u-source';
import type * as NativeFetch from './native-fetch';
import { sourceFetch } from './native-fetch';

vi.mock('./native-fetch', async (importOriginal) => ({
  ...(await importOriginal<typeof NativeFetch>()),
  sourceFetch: vi.fn(),
}));
const fetchMock = vi.mocked(sourceFetch);

afterEach(() => {
  fetchMock.mockReset();
});

describe('readM3UAttribute', () => {
  it.each([
    { line: '#EXTINF:-1 tvg-id="one.uk",One', name: 'tvg-id', value: 'one.uk' },
    { line: "#EXTINF:-1 tvg-id='one.uk',One", name: 'tvg-id', value: 'one.uk' },
    { line: '#EXTINF:-1 TVG-ID="one.uk",One', name: 'tvg-id', value: 'one.uk' },
    { line: '#EXTINF:-1 tvg-logo="",One', name: 'tvg-logo', value: '' },
    { line: '#EXTINF:-1,One', name: 'tvg-id', value: undefined },
    // Unquoted values end at white space or the title comma, and are read only before the title.
    { line: '#EXTINF:-1 tvg-id=one.uk,One', name: 'tvg-id', value: 'one.uk' },
    { line: '#EXTINF:-1 tvg-id=one.uk group-title=News,One', name: 'group-title', value: 'News' },
    { line: '#EXTINF:-1 tvg-id=a tvg-id="b",One', name: 'tvg-id', value: 'b' },
    { line: '#EXTINF:-1 xtvg-id=a,One', name: 'tvg-id', value: undefined },
    { line: '#EXTINF:-1,One tvg-id=a', name: 'tvg-id', value: undefined },
    { line: '#EXTINF:-1 tvg-logo="http://l/?tvg-id=a b=c",One', name: 'tvg-id', value: undefined },
    { line: '#EXTINF:-1 tvg-id=,One', name: 'tvg-id', value: undefined },
    { line: '#EXTINF:-1 tvg-name="Open,T tvg-id=a', name: 'tvg-id', value: undefined },
    { line: `#EXTINF:-1 a='x' a="y",One`, name: 'a', value: 'y' },
    { line: '#EXTINF:-1 a="it\'s",One', name: 'a', value: "it's" },
    { line: '#EXTINF:-1 a.b="dot",One', name: 'a.b', value: 'dot' },
    { line: '#EXTINF:-1 axb="no",One', name: 'a.b', value: undefined },
  ])('$name in $line is $value', ({ line, name, value }) => {
    expect(readM3UAttribute(line, name)).toBe(value);
  });
});

describe('parseM3U', () => {
  it.each([
    {
      case: 'the header gives the guide URL; a later x-tvg-url is ignored',
      text: '#EXTM3U x-tvg-url="http://g.example/a.xml"\n#EXTM3U x-tvg-url="http://g.example/b.xml"\n',
      guideUrl: 'http://g.example/a.xml',
    },
    {
      case: 'anything before #EXTM3U gives no guide URL',
      text: ' #EXTM3U x-tvg-url="http://g.example/a.xml"\n',
      guideUrl: undefined,
    },
    {
      case: 'a lower-case header gives no guide URL',
      text: '#extm3u x-tvg-url="http://g.example/a.xml"\n',
      guideUrl: undefined,
    },
    { case: 'an empty x-tvg-url is none', text: '#EXTM3U x-tvg-url=""\n', guideUrl: undefined },
    {
      case: 'a list in x-tvg-url stays as written',
      text: '#EXTM3U x-tvg-url="http://g.example/a.xml, http://g.example/b.xml"\n',
      guideUrl: 'http://g.example/a.xml, http://g.example/b.xml',
    },
    {
      case: 'url-tvg alone',
      text: '#EXTM3U url-tvg="http://g.example/a.xml"\n',
      guideUrl: 'http://g.example/a.xml',
    },
    {
      case: 'x-tvg-url first, then url-tvg, repeats and empty items left out',
      text: '#EXTM3U url-tvg="http://g.example/b.xml,,http://g.example/a.xml" x-tvg-url=" http://g.example/a.xml ,"\n',
      guideUrl: 'http://g.example/a.xml,http://g.example/b.xml',
    },
    {
      case: 'both empty are none',
      text: '#EXTM3U x-tvg-url="" url-tvg=" , "\n',
      guideUrl: undefined,
    },
  ])('$case', ({ text, guideUrl }) => {
    expect(parseM3U(text).guideUrl).toBe(guideUrl);
  });

  it.each([
    {
      case: 'tvg-name wins over the title',
      text: '#EXTINF:-1 tvg-name="Named",Title\nhttp://s/1',
      name: 'Named',
    },
    {
      case: 'the title after the last comma',
      text: '#EXTINF:-1 a="x,y", Title \nhttp://s/1',
      name: 'Title',
    },
    { case: 'neither gives the position', text: '#EXTINF:-1\nhttp://s/1', name: 'Channel 1' },
    {
      case: 'an empty tvg-name and title give the position',
      text: '#EXTINF:-1 tvg-name="",\nhttp://s/1',
      name: 'Channel 1',
    },
  ])('name: $case', ({ text, name }) => {
    expect(parseM3U(text).channels.map((channel) => channel.name)).toEqual([name]);
  });

  it('maps the attributes and leaves empty ones out', () => {
    const { channels } = parseM3U(
      '#EXTM3U\n  #EXTINF:-1 tvg-id="bbc1.uk" tvg-logo="" Group-Title=\'News\',BBC One  \n  http://s/bbc1  \n',
    );
    expect(channels).toEqual([
      {
        id: 'm3u-0',
        epgId: 'bbc1.uk',
        name: 'BBC One',
        group: 'News',
        streamUrl: 'http://s/bbc1',
        number: 1,
      },
    ]);
  });

  it.each([
    {
      case: 'option lines and blank lines before the URL are passed over',
      text: '#EXTINF:-1,One\n\n#EXTVLCOPT:x=1\n   \n#KODIPROP:y\nhttp://s/1\n',
      expected: [['m3u-0', 'One', 'http://s/1', 1]],
    },
    {
      case: 'two #EXTINF: lines then one URL make one channel from the first',
      text: '#EXTINF:-1,One\n#EXTINF:-1,Two\nhttp://s/1\n#EXTINF:-1,Three\nhttp://s/3',
      expected: [
        ['m3u-0', 'One', 'http://s/1', 1],
        ['m3u-1', 'Three', 'http://s/3', 2],
      ],
    },
    {
      case: 'a last #EXTINF: without a URL makes no channel',
      text: '#EXTINF:-1,One\nhttp://s/1\n#EXTINF:-1,Two\n#EXTVLCOPT:x=1\n',
      expected: [['m3u-0', 'One', 'http://s/1', 1]],
    },
    {
      case: 'URL lines without an #EXTINF: are ignored',
      text: 'http://s/0\n#EXTINF:-1,One\nhttp://s/1\nhttp://s/2',
      expected: [['m3u-0', 'One', 'http://s/1', 1]],
    },
    {
      case: 'a lower-case #extinf: is no entry',
      text: '#extinf:-1,One\nhttp://s/1',
      expected: [],
    },
    { case: 'an empty text', text: '', expected: [] },
  ])('$case', ({ text, expected }) => {
    const channels = parseM3U(text).channels;
    expect(channels.map((c) => [c.id, c.name, c.streamUrl, c.number])).toEqual(expected);
  });

  it.each([
    { line: '#EXTINF:-1,Io, Leonardo (2019)', title: 'Io, Leonardo (2019)' },
    {
      line: '#EXTINF:-1 tvg-id="a,b" group-title="News, Sport",CNN, International ',
      title: 'CNN, International',
    },
    { line: "#EXTINF:-1 group-title='Kids, Family',Toons", title: 'Toons' },
    { line: '#EXTINF:-1 user-agent="x (KHTML, like Gecko)",Example (A,B)', title: 'Example (A,B)' },
    // A quote opens a value only after "=", and an unclosed one is an ordinary character.
    { line: '#EXTINF:-1 tvg-name="Open,Title, Two', title: 'Title, Two' },
    { line: `#EXTINF:-1 a='open b="x,y",Title`, title: 'Title' },
    { line: `#EXTINF:-1 a="it's" b='x,"y',Title`, title: 'Title' },
    { line: '#EXTINF:-1,Say "Hi", Bye', title: 'Say "Hi", Bye' },
    { line: '#EXTINF:-1 tvg-name="A",', title: '' },
    { line: '#EXTINF:-1 tvg-name="A"', title: '' },
  ])('the title of $line is $title', ({ line, title }) => {
    expect(m3uTitle(line)).toBe(title);
  });

  it.each([
    {
      case: '#EXTGRP: gives the group when group-title is absent',
      text: '#EXTINF:-1,One\n#EXTGRP:Sports\nhttp://s/1',
      group: 'Sports',
    },
    {
      case: 'group-title wins over #EXTGRP:',
      text: '#EXTINF:-1 group-title="News",One\n#EXTGRP:Sports\nhttp://s/1',
      group: 'News',
    },
    {
      case: 'an empty #EXTGRP: gives none',
      text: '#EXTINF:-1,One\n#EXTGRP:  \nhttp://s/1',
      group: undefined,
    },
    {
      case: 'an unquoted group-title',
      text: '#EXTINF:-1 tvg-id=a group-title=Kids,Toons\nhttp://s/1',
      group: 'Kids',
    },
  ])('group: $case', ({ text, group }) => {
    expect(parseM3U(text).channels.map((channel) => channel.group)).toEqual([group]);
  });

  it('gives #EXTGRP: to its own entry only', () => {
    const { channels } = parseM3U(
      '#EXTINF:-1,One\n#EXTGRP:A\nhttp://s/1\n#EXTINF:-1,Two\nhttp://s/2\n#EXTGRP:B\n',
    );
    expect(channels.map((channel) => channel.group)).toEqual(['A', undefined]);
  });

  it('reads a plain entry without attributes as it always did', () => {
    expect(parseM3U('#EXTM3U\n#EXTINF:-1,Plain Name=1\nhttp://s/plain\n').channels).toEqual([
      { id: 'm3u-0', name: 'Plain Name=1', streamUrl: 'http://s/plain', number: 1 },
    ]);
  });

  it.each([
    { shift: '2', hours: 2 },
    { shift: '-3.5', hours: -3.5 },
    { shift: '+1', hours: 1 },
    { shift: '0,5', hours: 0.5 },
    { shift: ' 4 ', hours: 4 },
    { shift: '48', hours: 24 },
    { shift: '-100', hours: -24 },
    { shift: '0', hours: undefined },
    { shift: '', hours: undefined },
    { shift: 'abc', hours: undefined },
    { shift: '1e3', hours: undefined },
    { shift: '0x10', hours: undefined },
    { shift: 'Infinity', hours: undefined },
    { shift: '2h', hours: undefined },
  ])('tvg-shift "$shift" gives $hours hours', ({ shift, hours }) => {
    const [channel] = parseM3U(`#EXTINF:-1 tvg-shift="${shift}",One\nhttp://s/1`).channels;
    expect(channel?.guideShiftHours).toBe(hours);
  });

  it('reads an unquoted tvg-shift', () => {
    const [channel] = parseM3U('#EXTINF:-1 tvg-shift=-2,One\nhttp://s/1').channels;
    expect(channel?.guideShiftHours).toBe(-2);
  });

  it.each([
    { attributes: '', catchup: undefined },
    { attributes: 'catchup-days="7"', catchup: undefined },
    { attributes: 'catchup="vod"', catchup: undefined },
    { attributes: 'catchup=""', catchup: undefined },
    { attributes: 'catchup="default"', catchup: { kind: 'default', days: 1 } },
    { attributes: 'catchup="append" catchup-days="3"', catchup: { kind: 'append', days: 3 } },
    { attributes: 'catchup="Shift" catchup-days="x"', catchup: { kind: 'shift', days: 1 } },
    { attributes: 'catchup="timeshift" catchup-days="0"', catchup: { kind: 'shift', days: 1 } },
    {
      attributes: 'catchup="flussonic" catchup-days="-2"',
      catchup: { kind: 'flussonic', days: 1 },
    },
    {
      attributes: 'catchup="flussonic-hls" catchup-days="2.5"',
      catchup: { kind: 'flussonic', days: 1 },
    },
    { attributes: 'catchup=fs catchup-days=5', catchup: { kind: 'flussonic', days: 5 } },
    { attributes: 'catchup="shift" catchup-days="99999"', catchup: { kind: 'shift', days: 365 } },
    {
      attributes:
        'catchup="default" catchup-days="2" catchup-source="http://a/{utc}-{duration}?s=${start}"',
      catchup: { kind: 'default', days: 2, source: 'http://a/{utc}-{duration}?s=${start}' },
    },
    {
      attributes: 'catchup="append" catchup-source="?utc={utc}&lutc={lutc}"',
      catchup: { kind: 'append', days: 1, source: '?utc={utc}&lutc={lutc}' },
    },
  ])('$attributes gives the archive $catchup', ({ attributes, catchup }) => {
    const [channel] = parseM3U(`#EXTINF:-1 ${attributes},One\nhttp://s/1`).channels;
    expect(channel?.catchup).toEqual(catchup);
  });

  it.each([
    {
      case: 'EXTVLCOPT user agent and both referrer spellings',
      options:
        '#EXTVLCOPT:http-user-agent=Mozilla/5.0 (X11; Linux)\n#EXTVLCOPT:http-referrer=http://r/',
      url: 'http://s/1',
      headers: { 'User-Agent': 'Mozilla/5.0 (X11; Linux)', Referer: 'http://r/' },
    },
    {
      case: 'EXTVLCOPT http-referer, and options that are no headers',
      options:
        '#EXTVLCOPT:HTTP-REFERER=http://r/\n#EXTVLCOPT:network-caching=1000\n#EXTVLCOPT:http-user-agent',
      url: 'http://s/1',
      headers: { Referer: 'http://r/' },
    },
    {
      case: 'EXTHTTP with canonical and custom names; values that are no text are passed over',
      options: '#EXTHTTP:{"user-agent":"UA/1","referrer":"http://r/","X-Token":"abc","n":5,"o":{}}',
      url: 'http://s/1',
      headers: { 'User-Agent': 'UA/1', Referer: 'http://r/', 'X-Token': 'abc' },
    },
    {
      case: 'broken EXTHTTP JSON, and JSON that is no object, are ignored',
      options: '#EXTHTTP:{"User-Agent":\n#EXTHTTP:["User-Agent","x"]\n#EXTHTTP:null',
      url: 'http://s/1',
      headers: undefined,
    },
    {
      case: 'the pipe suffix, URL-decoded and taken off the URL',
      options: '',
      url: 'http://s/1.m3u8?a=b|User-Agent=My%20Player%2F2&referer=http%3A%2F%2Fr%2F',
      headers: { 'User-Agent': 'My Player/2', Referer: 'http://r/' },
      streamUrl: 'http://s/1.m3u8?a=b',
    },
    {
      case: 'a bar not followed by pairs stays in the URL',
      options: '',
      url: 'http://s/a|b',
      headers: undefined,
      streamUrl: 'http://s/a|b',
    },
    {
      case: 'a suffix pair that does not decode is dropped, the others kept',
      options: '',
      url: 'http://s/1|User-Agent=%E0%A4%A&Referer=http://r/',
      headers: { Referer: 'http://r/' },
      streamUrl: 'http://s/1',
    },
    {
      case: 'later forms win over earlier ones, in any letter case',
      options: '#EXTVLCOPT:http-user-agent=A\n#EXTHTTP:{"USER-AGENT":"B","x-a":"1","X-A":"2"}',
      url: 'http://s/1|User-Agent=C',
      headers: { 'User-Agent': 'C', 'X-A': '2' },
      streamUrl: 'http://s/1',
    },
  ])('request headers: $case', ({ options, url, headers, streamUrl }) => {
    const text = `#EXTINF:-1,One\n${options}\n${url}\n#EXTINF:-1,Two\nhttp://s/2`;
    const [first, second] = parseM3U(text).channels;
    expect(first?.requestHeaders).toEqual(headers);
    expect(first?.streamUrl).toBe(streamUrl ?? url);
    // Option lines belong to their own entry only.
    expect(second?.requestHeaders).toBeUndefined();
  });

  it.each([
    { case: 'a CR in a value', json: { 'User-Agent': 'a\rX-Evil: 1' } },
    { case: 'a LF in a value', json: { Referer: 'http://r/\nHost: evil' } },
    { case: 'a NUL in a value', json: { 'X-A': 'a\u0000b' } },
    { case: 'an empty value', json: { 'X-A': '  ' } },
    { case: 'a value too long', json: { 'X-A': 'a'.repeat(5000) } },
    { case: 'a name that is no token', json: { 'Bad Name': 'x', 'a:b': 'x', '': 'x' } },
    { case: 'a name with a CR', json: { 'X-A\r\nHost': 'x' } },
    {
      case: 'names that describe the connection or the framing',
      json: {
        Host: 'evil',
        'Content-Length': '0',
        'transfer-encoding': 'chunked',
        Connection: 'close',
        Range: 'bytes=0-1',
        'Proxy-Authorization': 'x',
        'Sec-Fetch-Mode': 'x',
        'Accept-Encoding': 'br',
      },
    },
  ])('request headers: $case are dropped', ({ json }) => {
    const text = `#EXTINF:-1,One\n#EXTHTTP:${JSON.stringify(json)}\nhttp://s/1`;
    expect(parseM3U(text).channels[0]?.requestHeaders).toBeUndefined();
  });

  it('keeps what providers send: Origin, Cookie, Authorization and custom names', () => {
    const json = { origin: 'http://o', cookie: 'k=v', authorization: 'Bearer t', 'X-Id': '1' };
    const text = `#EXTINF:-1,One\n#EXTHTTP:${JSON.stringify(json)}\nhttp://s/1`;
    expect(parseM3U(text).channels[0]?.requestHeaders).toEqual({
      Origin: 'http://o',
      Cookie: 'k=v',
      Authorization: 'Bearer t',
      'X-Id': '1',
    });
  });

  it('caps how many headers one entry can carry', () => {
    const json = Object.fromEntries(Array.from({ length: 40 }, (_, i) => [`X-${i}`, 'v']));
    const text = `#EXTINF:-1,One\n#EXTHTTP:${JSON.stringify(json)}\nhttp://s/1`;
    expect(Object.keys(parseM3U(text).channels[0]?.requestHeaders ?? {})).toHaveLength(16);
  });

  it('walks a long run of entries without a URL once, not once per entry', () => {
    const entries = 2_000;
    const text = `#EXTINF:-1,One\nhttp://s/1\n${'#EXTINF:-1 tvg-id="x",Lost\n'.repeat(entries)}`;
    // Every line the walk visits is trimmed once per visit: the count shows how often it went by.
    const trim = vi.spyOn(String.prototype, 'trim');
    const { channels } = parseM3U(text);
    const visits = trim.mock.calls.length;
    trim.mockRestore();
    expect(channels.map((channel) => channel.name)).toEqual(['One']);
    expect(visits).toBeLessThan(4 * entries);
  });

  it('reads Windows line endings like Unix ones', () => {
    const unix =
      '#EXTM3U x-tvg-url="http://g/x.xml"\n#EXTINF:-1 tvg-id="a",A\n#EXTVLCOPT:x\nhttp://s/a\n';
    expect(parseM3U(unix.replaceAll('\n', '\r\n'))).toEqual(parseM3U(unix));
  });
});

const connection: M3uConnection = {
  id: 'c1',
  type: 'm3u',
  name: 'M3U Playlist',
  createdAt: 1,
  playlistUrl: 'https://lists.example/tv.m3u',
};

const playlist =
  '#EXTM3U x-tvg-url="https://lists.example/guide.xml"\n#EXTINF:-1,One\nhttp://s/1\n';

function answer(body: string, status = 200): Promise<Response> {
  return Promise.resolve(new Response(body, { status }));
}

describe('loadM3UChannels', () => {
  it('fetches without options, reports each step and keeps the header guide URL', async () => {
    fetchMock.mockImplementation(() => answer(playlist));
    const progress: string[] = [];
    const result = await loadM3UChannels(connection, (text) => progress.push(text));
    expect(fetchMock.mock.calls).toEqual([['https://lists.example/tv.m3u', {}]]);
    expect(progress).toEqual([
      'Downloading playlist...',
      'Parsing playlist...',
      '1 channels loaded',
    ]);
    expect(result.data.channels).toHaveLength(1);
    expect(result.data.programs.size).toBe(0);
    expect(result.activeConnection).toEqual({
      ...connection,
      epgUrl: 'https://lists.example/guide.xml',
    });
  });

  it.each([
    {
      stored: 'https://mine.example/guide.xml',
      header: playlist,
      epgUrl: 'https://mine.example/guide.xml',
    },
    { stored: '', header: playlist, epgUrl: 'https://lists.example/guide.xml' },
    { stored: undefined, header: '#EXTM3U\n', epgUrl: undefined },
  ])(
    'a stored guide URL $stored with the playlist header gives $epgUrl',
    async ({ stored, header, epgUrl }) => {
      fetchMock.mockImplementation(() => answer(header));
      const input: M3uConnection =
        stored === undefined ? connection : { ...connection, epgUrl: stored };
      const { activeConnection } = await loadM3UChannels(input);
      expect((activeConnection as M3uConnection).epgUrl).toBe(epgUrl);
    },
  );

  it('reads a playlist that is not UTF-8 as Windows-1252', async () => {
    const latin = Uint8Array.from(
      '#EXTM3U\n#EXTINF:-1,T\u00e9l\u00e9 Qu\u00e9bec\nhttp://s/1\n',
      (c) => c.charCodeAt(0),
    );
    fetchMock.mockImplementation(() => Promise.resolve(new Response(latin)));
    const { data } = await loadM3UChannels(connection);
    expect(data.channels.map((channel) => channel.name)).toEqual(['Télé Québec']);
  });

  it('fails on an HTTP error with the status', async () => {
    fetchMock.mockImplementation(() => answer('gone', 404));
    await expect(loadM3UChannels(connection)).rejects.toThrow('Failed to download playlist: 404');
  });

  it('passes a network failure on unchanged', async () => {
    fetchMock.mockRejectedValue(new Error('Connection refused'));
    await expect(loadM3UChannels(connection)).rejects.toThrow('Connection refused');
  });
});

function guideDeps(programs: ProgramsByGuideKey): GuideDependencies & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    parseGuideInWorker: (text) => {
      calls.push(`parse ${text}`);
      return Promise.resolve(programs);
    },
    writeGuideCache: (_programs, connectionId) => {
      calls.push(`cache ${connectionId ?? ''}`);
      return Promise.resolve();
    },
  };
}

const program: Program = { id: 'a-1', channelId: 'a', title: 'News', startTime: 1, endTime: 2 };

describe('loadM3UGuide with several guides', () => {
  const guideOf = (key: string, title: string): ProgramsByGuideKey =>
    new Map([[key, [{ ...program, id: `${key}-1`, channelId: key, title }]]]);

  it('loads all at once, merges in list order and names the guide that failed', async () => {
    const cached: string[] = [];
    const progress: string[] = [];
    const deps: GuideDependencies = {
      // The first guide answers last: its keys still win.
      loadGuideInHost: async (url, _agent, _id, onProgress, index) => {
        if (url.includes('first')) await new Promise((resolve) => setTimeout(resolve, 20));
        onProgress?.('Loading EPG... 50%');
        if (url.includes('broken')) throw new Error('EPG download failed: 404');
        cached.push(`${String(index)} ${url}`);
        return url.includes('first')
          ? new Map([...guideOf('shared', 'From first'), ...guideOf('one', 'One')])
          : new Map([...guideOf('shared', 'From second'), ...guideOf('two', 'Two')]);
      },
      parseGuideInWorker: () => Promise.reject(new Error('not used')),
      writeGuideCache: () => Promise.resolve(),
    };
    const epgUrl =
      'http://g.example/first.xml, http://user:secret@epg.example/broken.php?password=secret,' +
      'http://g.example/second.xml';
    const result = await loadM3UGuide(
      { ...connection, epgUrl },
      (text) => progress.push(text),
      deps,
    );

    expect([...(result?.keys() ?? [])]).toEqual(['shared', 'one', 'two']);
    expect(result?.get('shared')?.[0]?.title).toBe('From first');
    expect(guideFailuresOf(result ?? new Map())).toEqual([
      { label: 'epg.example/broken.php', message: 'EPG download failed: 404' },
    ]);
    // Each guide is cached under its place in the list.
    expect(cached.sort()).toEqual([
      '0 http://g.example/first.xml',
      '2 http://g.example/second.xml',
    ]);
    expect(progress[0]).toBe('Loading EPG (0 of 3 guides)... 0%');
    // One combined text: finished guides count in full, the others as far as they have come.
    expect(progress).toContain('Loading EPG (0 of 3 guides)... 16%');
    expect(progress).toContain('Loading EPG (2 of 3 guides)... 83%');
    expect(progress.at(-1)).toBe('EPG loaded: 3 channels with guide data');
  });

  it('fails as the first guide failed when none loads', async () => {
    const deps: GuideDependencies = {
      loadGuideInHost: (url) => Promise.reject(new Error(`failed ${url}`)),
      parseGuideInWorker: () => Promise.reject(new Error('not used')),
      writeGuideCache: () => Promise.resolve(),
    };
    const epgUrl = 'http://a.example/1.xml,http://b.example/2.xml';
    await expect(loadM3UGuide({ ...connection, epgUrl }, undefined, deps)).rejects.toThrow(
      'failed http://a.example/1.xml',
    );
  });
});

describe('loadM3UGuide', () => {
  it.each([{ epgUrl: undefined }, { epgUrl: '' }])(
    'yields none at once for epgUrl $epgUrl',
    async ({ epgUrl }) => {
      const progress: string[] = [];
      const input: M3uConnection = epgUrl === undefined ? connection : { ...connection, epgUrl };
      expect(await loadM3UGuide(input, (text) => progress.push(text))).toBeNull();
      expect(progress).toEqual([]);
      expect(fetchMock).not.toHaveBeenCalled();
    },
  );

  it('downloads, parses and caches under the connection id before reporting', async () => {
    fetchMock.mockImplementation(() => answer('<tv/>'));
    const programs: ProgramsByGuideKey = new Map([
      ['a', [program]],
      ['b', []],
    ]);
    const deps = guideDeps(programs);
    const progress: string[] = [];
    const result = await loadM3UGuide(
      { ...connection, epgUrl: 'https://lists.example/guide.xml' },
      (text) => progress.push(text),
      deps,
    );
    expect(result).toBe(programs);
    expect(fetchMock.mock.calls).toEqual([['https://lists.example/guide.xml', {}]]);
    expect(deps.calls).toEqual(['parse <tv/>', 'cache c1']);
    expect(progress).toEqual([
      'Downloading EPG data...',
      'Parsing EPG data...',
      'Caching guide data...',
      'EPG loaded: 2 channels with guide data',
    ]);
  });

  it('fails on an HTTP error with the status', async () => {
    fetchMock.mockImplementation(() => answer('', 404));
    await expect(
      loadM3UGuide(
        { ...connection, epgUrl: 'https://lists.example/guide.xml' },
        undefined,
        guideDeps(new Map()),
      ),
    ).rejects.toThrow('EPG download failed: 404');
  });
});

describe('error statuses release the body', () => {
  it.each([
    {
      load: () => loadM3UChannels(connection),
      error: 'Failed to download playlist: 404',
    },
    {
      load: () => loadM3UGuide({ ...connection, epgUrl: 'https://lists.example/guide.xml' }),
      error: 'EPG download failed: 502',
    },
  ])('fails with "$error" and cancels the unread error page', async ({ load, error }) => {
    const status = Number(error.slice(-3));
    const errorPage = new Response('<html>error</html>', { status });
    fetchMock.mockResolvedValue(errorPage);
    await expect(load()).rejects.toThrow(new Error(error));
    expect(errorPage.bodyUsed).toBe(true);
  });
});
