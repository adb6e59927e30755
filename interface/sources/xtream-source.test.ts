import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import type { Program } from '../guide-data/program';
import { guideKey, type Channel, type ProgramsByGuideKey } from './channel';
import type { XtreamConnection } from './connection';
import type { GuideDependencies } from './guide-dependencies';
import { loadChannels, loadGuide } from './load-source';
import type * as NativeFetch from './native-fetch';
import { sourceFetch } from './native-fetch';
import {
  accountProblem,
  authenticateWithFallback,
  liveStreamUrl,
  loadXtreamChannels,
  mapXtreamChannels,
  normaliseServerUrl,
  playerApiUrl,
  testServer,
  type XtreamCredentials,
} from './xtream-source';

vi.mock('./native-fetch', async (importOriginal) => ({
  ...(await importOriginal<typeof NativeFetch>()),
  sourceFetch: vi.fn(),
}));
const fetchMock = vi.mocked(sourceFetch);

const PASSWORD = 'p@ss word';

/** A JSON body, an Error (network failure), a Response, or a function of the URL giving one. */
type Route = unknown;

/** Answers by URL prefix: JSON bodies with 200, Errors as network failures, or a Response. */
function serve(routes: Record<string, Route>): void {
  fetchMock.mockImplementation((url) => {
    const match = Object.keys(routes)
      .filter((prefix) => url.startsWith(prefix))
      .sort((a, b) => b.length - a.length)[0];
    if (match === undefined) return Promise.reject(new Error('Could not resolve host'));
    const route = routes[match];
    if (route instanceof Error) return Promise.reject(route);
    if (route instanceof Response) return Promise.resolve(route.clone());
    if (typeof route === 'function')
      return Promise.resolve((route as (u: string) => Response)(url));
    return Promise.resolve(Response.json(route));
  });
}

let warn: MockInstance<typeof console.warn>;

beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  fetchMock.mockReset();
});

const credentials: XtreamCredentials = {
  server: 'http://primary.example:8080',
  username: 'viewer',
  password: PASSWORD,
};

const accepted = { user_info: { auth: 1, status: 'Active' } };

function requestedUrls(): string[] {
  return fetchMock.mock.calls.map(([url]) => url);
}

describe('normaliseServerUrl', () => {
  it.each([
    ['', ''],
    ['   ', ''],
    ['provider.example:8080', 'http://provider.example:8080'],
    ['https://provider.example', 'https://provider.example'],
    ['HTTP://Provider.Example:80/', 'http://provider.example'],
    [
      'http://provider.example:8080/player_api.php?username=a&password=b',
      'http://provider.example:8080',
    ],
    [
      'http://provider.example:8080/get.php?username=a&password=b&type=m3u_plus',
      'http://provider.example:8080',
    ],
    ['http://provider.example:8080/live/a/b/123.m3u8', 'http://provider.example:8080'],
    ['http://provider.example:8080/LIVE/a/b/123.ts', 'http://provider.example:8080'],
    ['https://provider.example/iptv/xmltv.php?username=a', 'https://provider.example/iptv'],
    ['https://provider.example/a//b/series/1', 'https://provider.example/a/b'],
    ['https://provider.example/iptv///', 'https://provider.example/iptv'],
    ['https://provider.example/livestream/', 'https://provider.example/livestream'],
    ['https://provider.example/x#frag', 'https://provider.example/x'],
    ['http://bad host/live/x?y', 'http://bad host/live/x'],
  ])('%j gives %j', (input, base) => {
    expect(normaliseServerUrl(input)).toBe(base);
  });

  it('reduces pasted API, playlist and stream addresses to the same base', () => {
    const pasted = [
      'http://provider.example:8080/player_api.php?username=a&password=b&action=get_live_streams',
      'provider.example:8080/get.php?username=a&password=b&type=m3u_plus&output=ts',
      'http://provider.example:8080/live/a/b/4711.m3u8',
    ];
    expect(new Set(pasted.map(normaliseServerUrl))).toEqual(
      new Set(['http://provider.example:8080']),
    );
  });
});

describe('URL forms', () => {
  it('encode user name and password as URI components', () => {
    expect(playerApiUrl('http://p', 'a b&c', "x/y?z!~*'()")).toBe(
      "http://p/player_api.php?username=a%20b%26c&password=x%2Fy%3Fz!~*'()",
    );
    expect(liveStreamUrl('http://p', 'ü', 'p#1', '42')).toBe('http://p/live/%C3%BC/p%231/42.m3u8');
  });
});

describe('accountProblem', () => {
  it.each([
    { json: { user_info: { auth: 0, message: 'Wrong password' } }, problem: 'Wrong password' },
    { json: { user_info: { auth: 0 } }, problem: 'Invalid credentials' },
    { json: { user_info: { auth: 0, message: '' } }, problem: 'Invalid credentials' },
    { json: { user_info: { auth: '1', status: 'Expired' } }, problem: 'Account Expired' },
    { json: { user_info: { auth: 1, status: 'ACTIVE' } }, problem: undefined },
    { json: { user_info: { auth: true } }, problem: 'Invalid credentials' },
    { json: { user_info: {} }, problem: undefined },
    { json: { server_info: {} }, problem: undefined },
    { json: [], problem: undefined },
  ])('$json gives $problem', ({ json, problem }) => {
    expect(accountProblem(json)).toBe(problem);
  });
});

describe('authenticateWithFallback', () => {
  it('falls back, says so, and yields the base URL of the server that answered', async () => {
    serve({
      'http://primary.example:8080/': new Error('Connection refused'),
      'https://backup.example/iptv/player_api.php': accepted,
    });
    const progress: string[] = [];
    const result = await authenticateWithFallback(
      {
        ...credentials,
        fallbackServers: [
          '  ',
          'https://backup.example/iptv/player_api.php?username=x',
          'http://third.example',
        ],
      },
      (text) => progress.push(text),
    );
    expect(progress).toEqual([
      'Trying primary server...',
      'Trying fallback 1 server...',
      'Connected via fallback 1 server',
    ]);
    expect(result.credentials.server).toBe('https://backup.example/iptv');
    expect(result.json).toEqual(accepted);
    expect(warn).toHaveBeenCalledWith(
      'Server http://primary.example:8080 (primary) failed: Connection refused',
    );
  });

  it.each([
    { answer: { user_info: { auth: 0, message: 'Banned' } }, message: 'Banned' },
    { answer: { user_info: { auth: 0 } }, message: 'Invalid credentials' },
    { answer: { user_info: { auth: 1, status: 'Expired' } }, message: 'Account Expired' },
    { answer: new Response('nope', { status: 403 }), message: 'Auth failed: 403' },
  ])('one refusing server fails with count 1 and "$message"', async ({ answer, message }) => {
    serve({ 'http://primary.example:8080/player_api.php': answer });
    await expect(authenticateWithFallback(credentials)).rejects.toThrow(
      new Error(`All 1 servers failed. Last error: ${message}`),
    );
  });

  it('reports the last server error after trying each server once', async () => {
    serve({
      'http://a.example/': new Error('Timed out'),
      'http://b.example/': new Error('No route'),
    });
    await expect(
      authenticateWithFallback({
        ...credentials,
        server: 'a.example',
        fallbackServers: ['b.example'],
      }),
    ).rejects.toThrow('All 2 servers failed. Last error: No route');
    expect(requestedUrls()).toHaveLength(2);
  });

  it('fails without servers', async () => {
    await expect(authenticateWithFallback({ ...credentials, server: ' ' })).rejects.toThrow(
      new Error('All servers failed'),
    );
  });

  it('never puts the password in a warning or the error', async () => {
    serve({
      'http://primary.example:8080/': (url: string) => {
        throw new Error(`Could not fetch ${url}`);
      },
    });
    const failure = authenticateWithFallback(credentials);
    await expect(failure).rejects.toThrow(/password=\*+/);
    const texts = [
      String(await failure.catch((error: unknown) => error)),
      ...warn.mock.calls.flat().map(String),
    ];
    for (const text of texts) {
      expect(text).not.toContain(encodeURIComponent(PASSWORD));
    }
  });
});

const categories = [
  { category_id: '1', category_name: 'News' },
  { category_id: 2, category_name: 'Sport' },
];

const streams = [
  {
    stream_id: 10,
    num: 1,
    name: 'BBC One',
    stream_icon: 'http://i/bbc.png',
    epg_channel_id: 'bbc1.uk',
    category_id: '1',
  },
  {
    stream_id: 11,
    num: 2,
    name: 'Sky Sports',
    stream_icon: '',
    epg_channel_id: '',
    category_id: '2',
  },
  {
    stream_id: 12,
    num: 3,
    name: 'Orphan',
    stream_icon: null,
    epg_channel_id: null,
    category_id: '9',
  },
];

function provider(extra: Record<string, Route> = {}): void {
  const api = 'https://backup.example/player_api.php?username=viewer&password=p%40ss%20word';
  serve({
    'http://primary.example:8080/': new Error('Connection refused'),
    [api]: accepted,
    [`${api}&action=get_live_categories`]: categories,
    [`${api}&action=get_live_streams`]: streams,
    ...extra,
  });
}

describe('loadXtreamChannels', () => {
  const withFallback = {
    ...credentials,
    fallbackServers: ['https://backup.example'],
    userAgent: '  Kodi/20  ',
  };

  it('loads both lists from the server that answered and maps the streams', async () => {
    provider();
    const progress: string[] = [];
    const { data, credentials: answered } = await loadXtreamChannels(withFallback, (text) =>
      progress.push(text),
    );
    expect(answered.server).toBe('https://backup.example');
    expect(progress).toEqual([
      'Authenticating...',
      'Trying primary server...',
      'Trying fallback 1 server...',
      'Connected via fallback 1 server',
      'Loading channels...',
      '3 channels loaded',
    ]);
    expect(data.programs.size).toBe(0);
    // An empty epg_channel_id leaves the channel under its own id in the guide.
    expect(data.channels.map(guideKey)).toEqual(['bbc1.uk', 'xtream-11', 'xtream-12']);
    expect(data.channels).toEqual([
      {
        id: 'xtream-10',
        epgId: 'bbc1.uk',
        name: 'BBC One',
        logo: 'http://i/bbc.png',
        group: 'News',
        streamUrl: 'https://backup.example/live/viewer/p%40ss%20word/10.m3u8',
        number: 1,
      },
      // "2" is 2: the category ids are compared by their text form.
      {
        id: 'xtream-11',
        name: 'Sky Sports',
        group: 'Sport',
        streamUrl: 'https://backup.example/live/viewer/p%40ss%20word/11.m3u8',
        number: 2,
      },
      {
        id: 'xtream-12',
        name: 'Orphan',
        streamUrl: 'https://backup.example/live/viewer/p%40ss%20word/12.m3u8',
        number: 3,
      },
    ]);
  });

  it('sends the trimmed user agent on every request, and no headers without one', async () => {
    provider();
    await loadXtreamChannels(withFallback);
    expect(fetchMock.mock.calls.map(([, options]) => options?.headers)).toEqual(
      Array(4).fill({ 'User-Agent': 'Kodi/20' }),
    );
    fetchMock.mockClear();
    await loadXtreamChannels({ ...withFallback, userAgent: '   ' });
    expect(fetchMock.mock.calls.map(([, options]) => options?.headers)).toEqual(
      Array(4).fill(undefined),
    );
  });

  it('requests the two lists at the same time', async () => {
    let releaseCategories = (): void => undefined;
    const api = 'https://backup.example/player_api.php?username=viewer&password=p%40ss%20word';
    provider();
    const served = fetchMock.getMockImplementation()!;
    fetchMock.mockImplementation((url, options) =>
      url.endsWith('get_live_categories')
        ? new Promise<void>((resolve) => (releaseCategories = resolve)).then(() =>
            Response.json(categories),
          )
        : served(url, options),
    );
    const loading = loadXtreamChannels(withFallback);
    await vi.waitFor(() => {
      expect(requestedUrls()).toContain(`${api}&action=get_live_streams`);
    });
    releaseCategories();
    expect((await loading).data.channels).toHaveLength(3);
  });

  it.each([
    { action: 'get_live_categories', message: 'Failed to get categories: 500' },
    { action: 'get_live_streams', message: 'Failed to get streams: 500' },
  ])('fails when $action answers 500', async ({ action, message }) => {
    provider({
      [`https://backup.example/player_api.php?username=viewer&password=p%40ss%20word&action=${action}`]:
        new Response('', { status: 500 }),
    });
    await expect(loadXtreamChannels(withFallback)).rejects.toThrow(new Error(message));
  });
});

describe('mapXtreamChannels on sloppy provider lists', () => {
  const sloppyCategories = [
    null,
    'News',
    { category_name: 'Without id' },
    { category_id: '1', category_name: 'News' },
    { category_id: 2, category_name: 'Sport' },
    { category_id: 3, category_name: null },
    { category_id: 4, category_name: 404 },
  ];
  const url = (streamId: string): string => `http://tv.example/live/u/p/${streamId}.m3u8`;
  const channel = (streamId: string, fields: Partial<Channel> = {}): Channel => ({
    id: `xtream-${streamId}`,
    name: 'One',
    streamUrl: url(streamId),
    number: 1,
    ...fields,
  });

  it.each<{ case: string; stream: unknown; expected: Channel | undefined }>([
    { case: 'null', stream: null, expected: undefined },
    { case: 'a number', stream: 7, expected: undefined },
    { case: 'a list', stream: [{ stream_id: 7 }], expected: undefined },
    { case: 'no stream_id', stream: { name: 'One', num: 1 }, expected: undefined },
    { case: 'a null stream_id', stream: { stream_id: null, name: 'One' }, expected: undefined },
    { case: 'an empty stream_id', stream: { stream_id: ' ', name: 'One' }, expected: undefined },
    {
      case: 'a path in stream_id',
      stream: { stream_id: '1/../2', name: 'x' },
      expected: undefined,
    },
    { case: 'an object stream_id', stream: { stream_id: { id: 1 } }, expected: undefined },
    { case: 'an infinite stream_id', stream: { stream_id: Infinity }, expected: undefined },
    {
      case: 'a text stream_id',
      stream: { stream_id: ' 7 ', name: 'One', num: 1 },
      expected: channel('7'),
    },
    {
      case: 'a numeric name',
      stream: { stream_id: 7, name: 1984, num: 1 },
      expected: channel('7', { name: '1984' }),
    },
    ...[undefined, null, '', '  ', true, { text: 'x' }].map((name) => ({
      case: `the name ${JSON.stringify(name)}`,
      stream: { stream_id: 7, name, num: 12 },
      expected: channel('7', { name: 'Channel 12', number: 12 }),
    })),
    {
      case: 'num as a text',
      stream: { stream_id: 7, name: 'One', num: '12' },
      expected: channel('7', { number: 12 }),
    },
    {
      case: 'no num',
      stream: { stream_id: 7, name: 'One', num: null },
      expected: channel('7', { number: 1 }),
    },
    {
      case: 'a category id sent as a number where the category has a text',
      stream: { stream_id: 7, name: 'One', num: 1, category_id: 1 },
      expected: channel('7', { group: 'News' }),
    },
    {
      case: 'a category id sent as a text where the category has a number',
      stream: { stream_id: 7, name: 'One', num: 1, category_id: '2' },
      expected: channel('7', { group: 'Sport' }),
    },
    ...[undefined, null, ''].map((categoryId) => ({
      case: `the category_id ${JSON.stringify(categoryId)}, beside a category without an id`,
      stream: { stream_id: 7, name: 'One', num: 1, category_id: categoryId },
      expected: channel('7'),
    })),
    {
      case: 'a category named by a number',
      stream: { stream_id: 7, name: 'One', num: 1, category_id: 4 },
      expected: channel('7', { group: '404' }),
    },
    {
      case: 'a category without a name',
      stream: { stream_id: 7, name: 'One', num: 1, category_id: 3 },
      expected: channel('7'),
    },
    {
      case: 'a numeric guide id and a non-text icon',
      stream: { stream_id: 7, name: 'One', num: 1, epg_channel_id: 5001, stream_icon: 3 },
      expected: channel('7', { epgId: '5001' }),
    },
  ])('$case', ({ stream, expected }) => {
    const channels = mapXtreamChannels(sloppyCategories, [stream], url);
    expect(channels).toEqual(expected === undefined ? [] : [expected]);
    expect(warn).toHaveBeenCalledTimes(expected === undefined ? 1 : 0);
  });

  it.each<[string, unknown, unknown, number | undefined]>([
    ['numbers', 1, 3, 3],
    ['numeric texts', '1', ' 7 ', 7],
    ['the archive off', 0, 3, undefined],
    ['no duration', 1, undefined, undefined],
    ['a zero duration', 1, 0, undefined],
    ['a fractional duration', 1, 2.5, undefined],
    ['a negative duration text', '1', '-2', undefined],
    ['an object', { on: 1 }, 3, undefined],
    ['a true flag', true, 3, undefined],
    ['a text duration', 1, 'three', undefined],
  ])('reads the archive from %s', (_, archive, duration, days) => {
    const [mapped] = mapXtreamChannels(
      [],
      [{ stream_id: 7, name: 'One', num: 1, tv_archive: archive, tv_archive_duration: duration }],
      url,
    );
    expect(mapped?.catchup).toEqual(days === undefined ? undefined : { kind: 'xtream', days });
  });

  it('never gives two channels the same id, and keeps the rest of the list', () => {
    const channels = mapXtreamChannels(
      [],
      [
        { stream_id: 7, name: 'First', num: 1 },
        null,
        { stream_id: '7', name: 'Again', num: 2 },
        { stream_id: 8, name: 'Next', num: 3 },
      ],
      url,
    );
    expect(channels.map(({ id, name }) => [id, name])).toEqual([
      ['xtream-7', 'First'],
      ['xtream-8', 'Next'],
    ]);
    expect(warn).toHaveBeenCalledWith(
      '[Xtream] Skipped 2 of 4 live streams without a usable or with a repeated stream_id',
    );
  });
});

describe('loadChannels and loadGuide for an xtream connection', () => {
  const connection: XtreamConnection = {
    id: 'x1',
    type: 'xtream',
    name: 'Xtream Provider',
    createdAt: 1,
    ...credentials,
    fallbackServers: ['https://backup.example'],
  };

  it('saves only the server that answered', async () => {
    provider();
    const { activeConnection, data } = await loadChannels(connection);
    expect(activeConnection).toEqual({ ...connection, server: 'https://backup.example' });
    expect(data.channels).toHaveLength(3);
  });

  it('loads the guide from the saved server only, and caches it under the connection id', async () => {
    const program: Program = {
      id: 'bbc1.uk-1',
      channelId: 'bbc1.uk',
      title: 'News',
      startTime: 1,
      endTime: 2,
    };
    const programs: ProgramsByGuideKey = new Map([['bbc1.uk', [program]]]);
    const cached: string[] = [];
    const dependencies: GuideDependencies = {
      parseGuideInWorker: (text) => Promise.resolve(text === '<tv/>' ? programs : new Map()),
      writeGuideCache: (_programs, connectionId) => {
        cached.push(connectionId ?? '');
        return Promise.resolve();
      },
    };
    serve({ 'http://primary.example:8080/xmltv.php': new Response('<tv/>') });
    const progress: string[] = [];
    const result = await loadGuide(connection, (text) => progress.push(text), dependencies);
    expect(result).toBe(programs);
    expect(requestedUrls()).toEqual([
      'http://primary.example:8080/xmltv.php?username=viewer&password=p%40ss%20word',
    ]);
    expect(cached).toEqual(['x1']);
    expect(progress).toEqual([
      'Downloading EPG data...',
      'Parsing EPG data...',
      'Caching guide data...',
      'EPG loaded: 1 channels with guide data',
    ]);
  });

  it('fails the guide on an HTTP error without trying the fallbacks', async () => {
    serve({ 'http://primary.example:8080/xmltv.php': new Response('', { status: 404 }) });
    await expect(loadGuide(connection)).rejects.toThrow(new Error('EPG download failed: 404'));
    expect(requestedUrls()).toHaveLength(1);
  });
});

describe('testServer', () => {
  it('reports online with the latency to the response head', async () => {
    vi.spyOn(performance, 'now').mockReturnValueOnce(1000).mockReturnValueOnce(1042.4);
    serve({ 'http://provider.example/player_api.php': accepted });
    expect(await testServer('provider.example/get.php?x=1', 'viewer', PASSWORD, ' UA ')).toEqual({
      online: true,
      latencyMs: 42,
    });
    expect(fetchMock.mock.calls).toEqual([
      [
        'http://provider.example/player_api.php?username=viewer&password=p%40ss%20word',
        { headers: { 'User-Agent': 'UA' } },
      ],
    ]);
  });

  it.each([
    { case: 'JSON without user_info', answer: { server_info: {} }, error: 'Invalid response' },
    { case: 'an HTTP error', answer: new Response('', { status: 502 }), error: 'HTTP 502' },
    {
      case: 'a refusal',
      answer: { user_info: { auth: 0 } },
      error: 'Invalid credentials',
      refused: true,
    },
    {
      case: 'an expired account',
      answer: { user_info: { auth: 1, status: 'Expired' } },
      error: 'Account Expired',
      refused: true,
    },
    {
      case: 'an HTTP refusal',
      answer: new Response('', { status: 401 }),
      error: 'HTTP 401',
      refused: true,
    },
    {
      case: 'a network failure',
      answer: new Error('Connection refused'),
      error: 'Connection refused',
    },
  ])('reports $case as offline with "$error"', async ({ answer, error, refused }) => {
    serve({ 'http://provider.example/': answer });
    expect(await testServer('http://provider.example', 'viewer', PASSWORD)).toEqual({
      online: false,
      error,
      ...(refused ? { refused } : {}),
    });
  });

  it.each([
    { case: 'a text', reason: 'Timed out', error: 'Timed out' },
    { case: 'an object', reason: { code: 7 }, error: '{"code":7}' },
    { case: 'an object with a message', reason: { message: 'Refused' }, error: 'Refused' },
    { case: 'nothing', reason: undefined, error: 'Connection failed' },
  ])('reports a failure that is $case as "$error"', async ({ reason, error }) => {
    // Not every failure is an Error; the test still has to say why the server is offline.
    // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors
    fetchMock.mockImplementation(() => Promise.reject(reason));
    expect(await testServer('http://provider.example', 'viewer', PASSWORD)).toEqual({
      online: false,
      error,
    });
  });

  it('accepts JSON without user_info when loading, unlike the test', async () => {
    serve({ 'http://provider.example/player_api.php': { server_info: {} } });
    const result = await authenticateWithFallback({
      ...credentials,
      server: 'http://provider.example',
    });
    expect(result.json).toEqual({ server_info: {} });
  });
});

describe('responses nobody reads are released', () => {
  /** Serves like `provider`, and keeps every response handed out. */
  function recordingProvider(extra: Record<string, Route>): Response[] {
    provider(extra);
    const served = fetchMock.getMockImplementation()!;
    const handedOut: Response[] = [];
    fetchMock.mockImplementation(async (url, options) => {
      const response = await served(url, options);
      handedOut.push(response);
      return response;
    });
    return handedOut;
  }

  const api = 'https://backup.example/player_api.php?username=viewer&password=p%40ss%20word';
  const withFallback = { ...credentials, fallbackServers: ['https://backup.example'] };

  it.each([
    {
      case: 'an error status of the authentication',
      extra: { [api]: new Response('error page', { status: 500 }) },
      error: 'All 2 servers failed. Last error: Auth failed: 500',
    },
    {
      case: 'an error status of one list while the other arrived',
      extra: { [`${api}&action=get_live_streams`]: new Response('error page', { status: 503 }) },
      error: 'Failed to get streams: 503',
    },
  ])('after $case', async ({ extra, error }) => {
    const handedOut = recordingProvider(extra);
    await expect(loadXtreamChannels(withFallback)).rejects.toThrow(new Error(error));
    expect(handedOut.length).toBeGreaterThan(0);
    expect(handedOut.map((response) => response.bodyUsed)).not.toContain(false);
  });

  it('cancels the other list when one fails before the other has answered', async () => {
    provider({ [`${api}&action=get_live_categories`]: new Error('Connection reset') });
    const served = fetchMock.getMockImplementation()!;
    let streamsSignal: AbortSignal | undefined;
    fetchMock.mockImplementation((url, options) => {
      if (!url.endsWith('get_live_streams')) return served(url, options);
      streamsSignal = options?.signal ?? undefined;
      return new Promise(() => undefined);
    });
    await expect(loadXtreamChannels(withFallback)).rejects.toThrow('Connection reset');
    expect(streamsSignal?.aborted).toBe(true);
  });

  it('discards the body of an HTTP error in the server test', async () => {
    const refusal = new Response('denied', { status: 403 });
    fetchMock.mockResolvedValue(refusal);
    await testServer('http://provider.example', 'viewer', PASSWORD);
    expect(refusal.bodyUsed).toBe(true);
  });
});

describe('cancelling a load', () => {
  it('tries no further server once the token has fired', async () => {
    const controller = new AbortController();
    fetchMock.mockImplementation(() => {
      controller.abort();
      return Promise.reject(new Error('Request cancelled'));
    });
    await expect(
      authenticateWithFallback(
        { ...credentials, fallbackServers: ['https://backup.example'] },
        undefined,
        controller.signal,
      ),
    ).rejects.toThrow(new Error('Request cancelled'));
    expect(requestedUrls()).toHaveLength(1);
  });
});
