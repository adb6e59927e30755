import type { LoaderCallbacks, LoaderConfiguration, LoaderContext } from 'hls.js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nativeFetch } from '../sources/native-fetch';
import { NativeSegmentLoader, loadTimeoutMs, nativeLoaderFor } from './native-segment-loader';

vi.mock('../sources/native-fetch', () => ({ nativeFetch: vi.fn(), isInsideShell: () => true }));

interface Served {
  status?: number;
  statusText?: string;
  headers?: Record<string, string>;
  /** Body pieces; a promise holds the body until it settles. */
  body?: (string | Uint8Array | Promise<void>)[];
  url?: string;
}

/** What the host's HTTP client would hand back, honouring the abort signal like nativeFetch. */
function serve(served: Served) {
  const state = { signal: undefined as AbortSignal | undefined, pulled: false, cancelled: false };
  const encoder = new TextEncoder();
  vi.mocked(nativeFetch).mockImplementation((_url, options = {}) => {
    state.signal = options.signal ?? undefined;
    const pieces = [...(served.body ?? [])];
    const stream = new ReadableStream<Uint8Array>(
      {
        async pull(controller) {
          state.pulled = true;
          let piece = pieces.shift();
          while (piece instanceof Promise) {
            await piece;
            piece = pieces.shift();
          }
          if (piece === undefined) {
            controller.close();
            return;
          }
          controller.enqueue(typeof piece === 'string' ? encoder.encode(piece) : piece);
        },
        cancel() {
          state.cancelled = true;
        },
        // Like the host's body: nothing is fetched until the reader asks.
      },
      { highWaterMark: 0 },
    );
    state.signal?.addEventListener('abort', () => {
      state.cancelled = true;
    });
    const response = new Response(stream, {
      status: served.status ?? 200,
      statusText: served.statusText ?? '',
      headers: served.headers ?? {},
    });
    Object.defineProperty(response, 'url', { value: served.url ?? '' });
    return Promise.resolve(response);
  });
  return state;
}

function callbacks() {
  const outcome: string[] = [];
  const record = {
    outcome,
    onSuccess: vi.fn((..._args: unknown[]) => outcome.push('success')),
    onError: vi.fn((..._args: unknown[]) => outcome.push('error')),
    onTimeout: vi.fn((..._args: unknown[]) => outcome.push('timeout')),
    onAbort: vi.fn((..._args: unknown[]) => outcome.push('abort')),
    onProgress: vi.fn((..._args: unknown[]) => outcome.push('progress')),
  };
  return record as typeof record & LoaderCallbacks<LoaderContext>;
}

const config = (maxLoadTimeMs = 20_000) =>
  ({ loadPolicy: { maxLoadTimeMs }, timeout: 0 }) as unknown as LoaderConfiguration;

function context(change: Partial<LoaderContext> = {}): LoaderContext {
  return { url: 'http://streams.example/seg/1.ts', responseType: 'arraybuffer', ...change };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

function deferred() {
  let release: () => void = () => undefined;
  const promise = new Promise<void>((done) => {
    release = done;
  });
  return { promise, release };
}

beforeEach(() => {
  vi.mocked(nativeFetch).mockReset();
});
afterEach(() => {
  vi.useRealTimers();
});

describe('requests', () => {
  it.each([
    { rangeStart: 0, rangeEnd: 1000, range: 'bytes=0-999' },
    { rangeStart: undefined, rangeEnd: 500, range: 'bytes=0-499' },
    { rangeStart: 2000, rangeEnd: 3000, range: 'bytes=2000-2999' },
    { rangeStart: 0, rangeEnd: 0, range: null },
    { rangeStart: undefined, rangeEnd: undefined, range: null },
  ])('range $rangeStart..$rangeEnd sends Range $range', async ({ rangeStart, rangeEnd, range }) => {
    serve({ body: ['x'] });
    new NativeSegmentLoader().load(
      context({
        headers: { 'X-Test': 'yes' },
        ...(rangeStart === undefined ? {} : { rangeStart }),
        ...(rangeEnd === undefined ? {} : { rangeEnd }),
      }),
      config(),
      callbacks(),
    );
    await settle();
    const [url, options] = vi.mocked(nativeFetch).mock.calls[0] ?? [];
    const headers = new Headers(options?.headers);
    expect(url).toBe('http://streams.example/seg/1.ts');
    expect(options?.method).toBe('GET');
    expect(headers.get('range')).toBe(range);
    expect(headers.get('x-test')).toBe('yes');
  });

  it.each([
    {
      case: 'the channel headers go on every request',
      channel: { 'User-Agent': 'Box/1', Referer: 'http://r/' },
      request: {},
      sent: { 'user-agent': 'Box/1', referer: 'http://r/', range: 'bytes=0-9' },
    },
    {
      case: "the engine's own headers win over the channel's",
      channel: { 'X-Id': 'channel', 'User-Agent': 'Box/1' },
      request: { 'x-id': 'engine' },
      sent: { 'x-id': 'engine', 'user-agent': 'Box/1', range: 'bytes=0-9' },
    },
    {
      case: 'headers that could change the request are dropped even from stored channels',
      channel: { Host: 'evil', Range: 'bytes=5-6', 'X-A': 'a\r\nX-B: b', 'User-Agent': 'ok' },
      request: {},
      sent: { 'user-agent': 'ok', range: 'bytes=0-9' },
    },
  ])('$case', async ({ channel, request, sent }) => {
    serve({ body: ['x'] });
    const Loader = nativeLoaderFor(channel);
    new Loader().load(
      context({ headers: request, rangeStart: 0, rangeEnd: 10 }),
      config(),
      callbacks(),
    );
    await settle();
    const options = vi.mocked(nativeFetch).mock.calls[0]?.[1];
    expect(Object.fromEntries(new Headers(options?.headers))).toEqual(sent);
  });

  it.each([{ headers: undefined }, { headers: {} }, { headers: { Host: 'x' } }])(
    'a channel without usable headers ($headers) uses the plain loader',
    ({ headers }) => {
      expect(nativeLoaderFor(headers)).toBe(NativeSegmentLoader);
    },
  );

  it('is single use', () => {
    serve({ body: [] });
    const loader = new NativeSegmentLoader();
    loader.load(context(), config(), callbacks());
    expect(() => {
      loader.load(context(), config(), callbacks());
    }).toThrow('Loader can only be used once.');
  });

  it.each([
    { limits: { loadPolicy: { maxLoadTimeMs: 120_000 }, timeout: 5000 }, ms: 120_000 },
    { limits: { loadPolicy: { maxLoadTimeMs: Infinity }, timeout: 5000 }, ms: 5000 },
    { limits: { timeout: 7000 }, ms: 7000 },
    { limits: { timeout: 0 }, ms: 20_000 },
    { limits: {}, ms: 20_000 },
  ])('times out after $ms ms for $limits', ({ limits, ms }) => {
    expect(loadTimeoutMs(limits)).toBe(ms);
  });
});

describe('successful loads', () => {
  it('delivers bytes once through onProgress then onSuccess, with times in order', async () => {
    serve({
      body: [new Uint8Array([1, 2, 3]), new Uint8Array([4, 5])],
      url: 'http://cdn.example/final/1.ts',
    });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context(), config(), record);
    await vi.waitFor(() => {
      expect(record.outcome).toEqual(['progress', 'success']);
    });
    const [response, stats, ctx] = record.onSuccess.mock.calls[0] as unknown as [
      { url: string; data: ArrayBuffer; code: number },
      NativeSegmentLoader['stats'],
      LoaderContext,
    ];
    expect(response.url).toBe('http://cdn.example/final/1.ts');
    expect(response.code).toBe(200);
    expect([...new Uint8Array(response.data)]).toEqual([1, 2, 3, 4, 5]);
    expect(ctx).toBe(loader.context);
    expect(stats).toMatchObject({ loaded: 5, total: 5, retry: 0, aborted: false });
    const { start, first, end } = stats.loading;
    expect(start).toBeGreaterThan(0);
    expect(first).toBeGreaterThanOrEqual(start);
    expect(end).toBeGreaterThanOrEqual(first);
    expect(record.onProgress.mock.calls[0]?.[2]).toBe(response.data);
  });

  it.each([
    {
      name: 'a range part counts its own size before and after the body',
      headers: { 'content-range': 'bytes 500-999/5000', 'content-length': '500' },
      body: 'a'.repeat(500),
      before: 500,
      after: 500,
    },
    {
      name: 'a zero content-length on a body leaves total equal to loaded',
      headers: { 'content-length': '0' },
      body: 'abcdef',
      before: 0,
      after: 6,
    },
    {
      name: 'an unreadable content-length is ignored',
      headers: { 'content-length': 'lots' },
      body: 'abc',
      before: 0,
      after: 3,
    },
  ])('$name', async ({ headers, body, before, after }) => {
    const gate = deferred();
    serve({ headers, body: [gate.promise, body] });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context(), config(), record);
    await vi.waitFor(() => {
      expect(loader.stats.loading.first).toBeGreaterThan(0);
    });
    expect(loader.stats.total).toBe(before);
    gate.release();
    await vi.waitFor(() => {
      expect(record.onSuccess).toHaveBeenCalledOnce();
    });
    expect(loader.stats.total).toBe(after);
  });

  it.each([
    { responseType: 'text', body: 'ééé', data: 'ééé', loaded: 3 },
    { responseType: 'json', body: '{ "a": [1, 2] }', data: { a: [1, 2] }, loaded: 11 },
  ])('reads $responseType bodies and counts code units', async (row) => {
    serve({ body: [row.body] });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context({ responseType: row.responseType }), config(), record);
    await vi.waitFor(() => {
      expect(record.onSuccess).toHaveBeenCalledOnce();
    });
    expect(record.onSuccess.mock.calls[0]?.[0]).toMatchObject({ data: row.data });
    expect(loader.stats.loaded).toBe(row.loaded);
  });
});

describe('failures', () => {
  it('reports an HTTP failure with its status and never reads the body', async () => {
    const state = serve({
      status: 404,
      statusText: '',
      headers: { 'content-type': 'text/html' },
      body: ['<html>gone</html>'],
    });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context(), config(), record);
    await vi.waitFor(() => {
      expect(record.onError).toHaveBeenCalledOnce();
    });
    const [error, , details, stats] = record.onError.mock.calls[0] as unknown as [
      unknown,
      unknown,
      Response,
      unknown,
    ];
    expect(error).toEqual({ code: 404, text: 'HTTP load failed' });
    expect(details.status).toBe(404);
    expect(stats).toBe(loader.stats);
    expect(state.pulled).toBe(false);
    expect(state.cancelled).toBe(true);
    expect(loader.getResponseHeader('Content-Type')).toBe('text/html');
  });

  it('keeps a status text when there is one', async () => {
    serve({ status: 503, statusText: 'Service Unavailable' });
    const record = callbacks();
    new NativeSegmentLoader().load(context(), config(), record);
    await vi.waitFor(() => {
      expect(record.onError).toHaveBeenCalledOnce();
    });
    expect(record.onError.mock.calls[0]?.[0]).toEqual({ code: 503, text: 'Service Unavailable' });
  });

  it.each([
    { failure: new Error('Could not connect to server'), text: 'Could not connect to server' },
    { failure: new Error(''), text: 'Native HTTP load failed' },
    { failure: 'odd', text: 'odd' },
  ])('reports a transport failure "$text" with code 0', async ({ failure, text }) => {
    vi.mocked(nativeFetch).mockRejectedValue(failure);
    const record = callbacks();
    new NativeSegmentLoader().load(context(), config(), record);
    await vi.waitFor(() => {
      expect(record.onError).toHaveBeenCalledOnce();
    });
    expect(record.onError.mock.calls[0]?.[0]).toEqual({ code: 0, text });
    expect(record.onError.mock.calls[0]?.[2]).toBe(failure);
  });

  it('reports invalid JSON as a failure', async () => {
    serve({ body: ['{ nope'] });
    const record = callbacks();
    new NativeSegmentLoader().load(context({ responseType: 'json' }), config(), record);
    await vi.waitFor(() => {
      expect(record.outcome).toEqual(['error']);
    });
    expect(record.onError.mock.calls[0]?.[0]).toMatchObject({ code: 0 });
  });
});

describe('ending early', () => {
  it('times out once while the body is being read, and nothing follows', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const gate = deferred();
    const state = serve({ body: ['first', gate.promise, 'rest'] });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context(), config(1000), record);
    await vi.waitFor(() => {
      expect(state.pulled).toBe(true);
    });
    vi.advanceTimersByTime(1000);
    expect(record.outcome).toEqual(['timeout']);
    expect(state.signal?.aborted).toBe(true);
    expect(loader.stats.aborted).toBe(true);
    expect(record.onTimeout.mock.calls[0]?.[2]).toBeInstanceOf(Response);
    gate.release();
    vi.useRealTimers();
    await settle();
    await settle();
    expect(record.outcome).toEqual(['timeout']);
  });

  it('aborts in flight once; the cancelled request then reports nothing', async () => {
    let reject: (reason: Error) => void = () => undefined;
    vi.mocked(nativeFetch).mockImplementation(
      (_url, options) =>
        new Promise((_done, fail) => {
          reject = fail;
          options?.signal?.addEventListener('abort', () => {
            fail(new Error('Request cancelled'));
          });
        }),
    );
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context(), config(), record);
    await settle();
    loader.abort();
    reject(new Error('late failure'));
    await settle();
    expect(record.outcome).toEqual(['abort']);
    expect(record.onAbort.mock.calls[0]?.[1]).toBe(loader.context);
  });

  it('destroy cancels silently and forgets the request', async () => {
    const gate = deferred();
    const state = serve({ body: [gate.promise, 'x'] });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context(), config(), record);
    await vi.waitFor(() => {
      expect(state.pulled).toBe(true);
    });
    loader.destroy();
    gate.release();
    await settle();
    expect(record.outcome).toEqual([]);
    expect(state.signal?.aborted).toBe(true);
    expect(loader.context).toBeNull();
    expect(loader.getResponseHeader('content-type')).toBeNull();
    loader.abort();
    expect(record.outcome).toEqual([]);
  });

  it('reports onAbort even after completion, until destroyed', async () => {
    serve({ body: ['done'] });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context({ responseType: 'text' }), config(), record);
    await vi.waitFor(() => {
      expect(record.onSuccess).toHaveBeenCalledOnce();
    });
    loader.abort();
    expect(record.outcome).toEqual(['progress', 'success', 'abort']);
  });
});

describe('response headers', () => {
  it.each([
    { headers: { age: '12' }, age: 12 },
    { headers: { age: 'abc' }, age: null },
    { headers: {}, age: null },
  ])('cache age of $headers is $age', async ({ headers, age }) => {
    serve({ headers, body: ['x'] });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    expect(loader.getCacheAge()).toBeNull();
    loader.load(context(), config(), record);
    await vi.waitFor(() => {
      expect(record.onSuccess).toHaveBeenCalledOnce();
    });
    expect(loader.getCacheAge()).toBe(age);
  });

  it('treats an empty header value as none', async () => {
    serve({ headers: { 'x-empty': '', 'x-full': 'yes' }, body: ['x'] });
    const record = callbacks();
    const loader = new NativeSegmentLoader();
    loader.load(context(), config(), record);
    await vi.waitFor(() => {
      expect(record.onSuccess).toHaveBeenCalledOnce();
    });
    expect([loader.getResponseHeader('x-empty'), loader.getResponseHeader('X-Full')]).toEqual([
      null,
      'yes',
    ]);
  });
});
