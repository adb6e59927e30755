import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostHttpRequest, HostHttpResponse } from '../native/http';
import { installFakeHost, type FakeHost } from '../native/testing/fake-host';
import {
  discardBody,
  nativeFetch,
  readBodyJson,
  readBodyText,
  sourceFetch,
  SOURCE_WAIT_LIMIT_MS,
} from './native-fetch';

const CHUNK = 0;
const END = 1;

let host: FakeHost | undefined;

afterEach(() => {
  host?.uninstall();
  host = undefined;
});

const encoder = new TextEncoder();

function chunk(text: string): Uint8Array {
  return Uint8Array.from([...encoder.encode(text), CHUNK]);
}

interface HostScript {
  head?: Partial<HostHttpResponse>;
  /** Answers of readBody in order; an Error fails that read. */
  chunks?: (Uint8Array | Error)[];
  /** Holds send until the returned promise's resolver is called. */
  holdSend?: Promise<void>;
  /** Holds every read until this promise resolves. */
  holdRead?: () => Promise<void>;
}

function fakeHttpHost(script: HostScript = {}): FakeHost {
  const chunks = [...(script.chunks ?? [chunk('hello'), Uint8Array.of(END)])];
  return installFakeHost({
    ops: {
      'http.createRequest': () => 7,
      'http.send': async () => {
        await script.holdSend;
        return {
          status: 200,
          statusText: 'OK',
          url: 'https://provider.example/list.m3u',
          headers: [['Content-Type', 'audio/x-mpegurl']],
          bodyId: 11,
          ...script.head,
        } satisfies HostHttpResponse;
      },
      'http.cancelRequest': () => null,
      'http.cancelBody': () => null,
    },
    bytes: {
      'http.readBody': async () => {
        await script.holdRead?.();
        const next = chunks.shift() ?? Uint8Array.of(END);
        if (next instanceof Error) throw next;
        return next;
      },
    },
  });
}

function sentRequest(fake: FakeHost): HostHttpRequest {
  return fake.argsOf('http.createRequest')[0] as HostHttpRequest;
}

describe('nativeFetch request', () => {
  it('fills in the defaults', async () => {
    host = fakeHttpHost();
    await nativeFetch('https://provider.example/list.m3u');
    expect(sentRequest(host)).toEqual({
      method: 'GET',
      url: 'https://provider.example/list.m3u',
      headers: [['User-Agent', 'Velomir']],
      data: null,
      maxRedirections: 10,
      connectTimeout: 15_000,
    });
  });

  it.each([
    { form: 'a header map', headers: { 'user-agent': 'Kodi/20' } },
    { form: 'a list of pairs', headers: [['USER-AGENT', 'Kodi/20']] as [string, string][] },
    { form: 'a header set', headers: new Headers({ 'User-Agent': 'Kodi/20' }) },
  ])("keeps a caller's user agent given as $form, once", async ({ headers }) => {
    host = fakeHttpHost();
    await nativeFetch('https://provider.example/list.m3u', { headers });
    const sent = sentRequest(host).headers;
    expect(sent.filter(([name]) => name.toLowerCase() === 'user-agent')).toEqual([
      [expect.any(String), 'Kodi/20'],
    ]);
  });

  it('sends a text body with the content type it implies and the caller overrides', async () => {
    host = fakeHttpHost();
    await nativeFetch('https://provider.example/api', {
      method: 'post',
      body: '{}',
      maxRedirections: 0,
      connectTimeout: 500,
    });
    const sent = sentRequest(host);
    expect(sent).toMatchObject({ method: 'POST', data: [123, 125], maxRedirections: 0 });
    expect(sent.connectTimeout).toBe(500);
    expect(sent.headers).toContainEqual(['content-type', 'text/plain;charset=UTF-8']);
  });
});

describe('nativeFetch response', () => {
  it('reports the final URL after redirections, in copies too', async () => {
    host = fakeHttpHost({ head: { url: 'https://cdn.example/final.m3u' } });
    const response = await nativeFetch('https://provider.example/list.m3u');
    expect(response.url).toBe('https://cdn.example/final.m3u');
    const copy = response.clone();
    expect(copy.url).toBe('https://cdn.example/final.m3u');
    expect(copy.headers.get('content-type')).toBe('audio/x-mpegurl');
    expect(await copy.text()).toBe('hello');
  });

  it('reads headers by name in any letter case and the status fields', async () => {
    host = fakeHttpHost({ head: { status: 404, statusText: 'Not Found' } });
    const response = await nativeFetch('https://provider.example/list.m3u');
    expect(response.headers.get('CONTENT-TYPE')).toBe('audio/x-mpegurl');
    expect([response.ok, response.status, response.statusText]).toEqual([false, 404, 'Not Found']);
  });

  it('joins the chunks, reading one per pull, as text and as JSON', async () => {
    host = fakeHttpHost({
      chunks: [chunk('{"a":'), chunk(''), chunk('[1,2]}'), Uint8Array.of(END)],
    });
    const response = await nativeFetch('https://provider.example/api');
    expect(await response.json()).toEqual({ a: [1, 2] });
    expect(host.argsOf('http.readBody')).toHaveLength(4);
  });

  describe('gathers whole bodies across chunk edges', () => {
    const bytes = encoder.encode('\uFEFFCafé ☕');
    const split = [bytes.subarray(0, 6), bytes.subarray(6, 11), bytes.subarray(11)];
    const fetchSplitBody = () => {
      host = fakeHttpHost({
        chunks: [...split.map((piece) => Uint8Array.from([...piece, CHUNK])), Uint8Array.of(END)],
      });
      return nativeFetch('https://provider.example/list.m3u');
    };

    it('as text, without the byte-order mark, and only once', async () => {
      const response = await fetchSplitBody();
      expect(await response.text()).toBe('Café ☕');
      expect(response.bodyUsed).toBe(true);
      await expect(response.text()).rejects.toThrow(TypeError);
    });

    it.each([
      ['arrayBuffer', async (response: Response) => new Uint8Array(await response.arrayBuffer())],
      ['bytes', (response: Response) => response.bytes()],
    ])('as %s', async (_name, read) => {
      expect([...(await read(await fetchSplitBody()))]).toEqual([...bytes]);
    });
  });

  it('reads nothing from the host before the consumer asks', async () => {
    host = fakeHttpHost();
    const response = await nativeFetch('https://provider.example/list.m3u');
    const reader = response.body!.getReader();
    expect(host.argsOf('http.readBody')).toHaveLength(0);
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('hello');
    expect(host.argsOf('http.readBody')).toHaveLength(1);
  });

  it.each([101, 103, 204, 205, 304])(
    'status %i has no body and reads as empty text',
    async (status) => {
      host = fakeHttpHost({ head: { status } });
      const response = await nativeFetch('https://provider.example/list.m3u');
      expect(response.status).toBe(status);
      expect(response.body).toBeNull();
      expect(await response.text()).toBe('');
      expect(host.argsOf('http.readBody')).toHaveLength(0);
    },
  );

  it('a failed read errors the stream in plain words and cancels the body', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    host = fakeHttpHost({
      chunks: [chunk('he'), new Error('Recv failure: Connection reset by peer')],
    });
    const response = await nativeFetch('https://provider.example/list.m3u');
    await expect(response.text()).rejects.toThrow(
      'The server closed the connection without a complete answer',
    );
    expect(host.argsOf('http.cancelBody')).toEqual([{ bodyId: 11 }]);
    expect(console.warn).toHaveBeenCalledWith(
      '[HTTP] provider.example: Recv failure: Connection reset by peer',
    );
  });

  it('a consumer that abandons the stream cancels the body', async () => {
    host = fakeHttpHost();
    const response = await nativeFetch('https://provider.example/list.m3u');
    await response.body!.cancel();
    expect(host.argsOf('http.cancelBody')).toEqual([{ bodyId: 11 }]);
  });

  it.each([
    [
      'Failed to connect to 127.0.0.1 port 9 after 0 ms: Connection refused',
      'Could not connect to the server (connection refused)',
    ],
    ['Could not resolve host: nowhere.invalid', 'Server not found'],
    ['Connection timed out after 15001 milliseconds', 'The server did not answer in time'],
    ['The server sent nothing for 30 seconds', 'The server did not answer in time'],
    [
      'SSL certificate problem: self-signed certificate',
      "The server's security certificate is not valid",
    ],
    ['Maximum (10) redirects followed', 'The server redirected the request too many times'],
    ['Something new', 'Something new'],
  ])('a send failing with "%s" fails with "%s"', async (technical, plain) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    host = fakeHttpHost();
    host.on('http.send', () => {
      throw new Error(technical);
    });
    await expect(
      nativeFetch('http://user:secret@provider.example:8080/a?password=secret'),
    ).rejects.toThrow(new Error(plain));
    // The technical text stays in the console, without the address's secrets.
    const logged = warn.mock.calls.map((call) => call.join(' ')).join('\n');
    if (plain !== technical) expect(logged).toContain(`provider.example:8080: ${technical}`);
    expect(logged).not.toContain('secret');
  });

  it.each(['file:///etc/passwd', 'ftp://provider.example/list.m3u', 'provider.example/list.m3u'])(
    'refuses %s in plain words without asking the host',
    async (url) => {
      host = fakeHttpHost();
      await expect(nativeFetch(url)).rejects.toThrow(/web address/);
      expect(host.argsOf('http.createRequest')).toHaveLength(0);
    },
  );
});

describe('nativeFetch wait limit', () => {
  it('fails a head that does not come in time and cancels the host request', async () => {
    host = fakeHttpHost({ holdSend: new Promise(() => undefined) });
    await expect(
      nativeFetch('https://provider.example/list.m3u', { waitLimit: 30 }),
    ).rejects.toThrow('The server did not answer in time');
    expect(host.argsOf('http.cancelRequest')).toEqual([{ requestId: 7 }]);
  });

  it('fails a body piece that does not come in time and cancels the host body', async () => {
    let reads = 0;
    host = fakeHttpHost({
      holdRead: () => (++reads === 2 ? new Promise(() => undefined) : Promise.resolve()),
    });
    const response = await nativeFetch('https://provider.example/list.m3u', { waitLimit: 30 });
    await expect(response.text()).rejects.toThrow('The server did not answer in time');
    expect(host.argsOf('http.cancelBody')).toEqual([{ bodyId: 11 }]);
  });

  it('does not count the time the consumer spends between reads', async () => {
    host = fakeHttpHost({ chunks: [chunk('one'), chunk('two'), Uint8Array.of(END)] });
    const response = await nativeFetch('https://provider.example/list.m3u', { waitLimit: 30 });
    await new Promise((done) => setTimeout(done, 80));
    expect(await response.text()).toBe('onetwo');
  });

  it('is set for every source request', async () => {
    host = fakeHttpHost({ holdSend: new Promise(() => undefined) });
    vi.useFakeTimers();
    try {
      const pending = sourceFetch('https://provider.example/list.m3u');
      const failed = expect(pending).rejects.toThrow('The server did not answer in time');
      await vi.advanceTimersByTimeAsync(SOURCE_WAIT_LIMIT_MS);
      await failed;
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('whole-body reads with a size limit', () => {
  it.each([
    { case: 'within the limit', chunks: ['12345', '678'], length: undefined, result: '12345678' },
    { case: 'past it, as it streams', chunks: ['12345', '6789', 'abc'], length: undefined },
    { case: 'declared past it', chunks: ['1'], length: '11' },
  ])('reads a body $case', async ({ chunks, length, result }) => {
    host = fakeHttpHost({
      chunks: [...chunks.map(chunk), Uint8Array.of(END)],
      head: length === undefined ? {} : { headers: [['Content-Length', length]] },
    });
    const response = await nativeFetch('https://provider.example/list.m3u');
    const read = readBodyText(response, 8_000_000 / 1_000_000);
    if (result === undefined) {
      await expect(read).rejects.toThrow('The server sent more than 0 MB');
      expect(host.argsOf('http.cancelBody')).toEqual([{ bodyId: 11 }]);
    } else {
      expect(await read).toBe(result);
    }
  });

  it('reads JSON within the limit', async () => {
    host = fakeHttpHost({ chunks: [chunk('[1,'), chunk('2]'), Uint8Array.of(END)] });
    const response = await nativeFetch('https://provider.example/api');
    expect(await readBodyJson(response, 100)).toEqual([1, 2]);
  });

  it('says the limit in megabytes', async () => {
    host = fakeHttpHost({ head: { headers: [['Content-Length', '400000001']] } });
    const response = await nativeFetch('https://provider.example/api');
    await expect(readBodyText(response, 300_000_000)).rejects.toThrow(
      'The server sent more than 300 MB',
    );
  });

  it('discards an unread body at the host, once', async () => {
    host = fakeHttpHost();
    const response = await nativeFetch('https://provider.example/list.m3u');
    discardBody(response);
    discardBody(response);
    await vi.waitFor(() => {
      expect(host!.argsOf('http.cancelBody')).toEqual([{ bodyId: 11 }]);
    });
  });
});

describe('nativeFetch cancellation', () => {
  it('a token fired before the call creates no host request', async () => {
    host = fakeHttpHost();
    const controller = new AbortController();
    controller.abort();
    await expect(
      nativeFetch('https://provider.example/list.m3u', { signal: controller.signal }),
    ).rejects.toThrow('Request cancelled');
    expect(host.argsOf('http.createRequest')).toHaveLength(0);
  });

  it('a token fired while waiting for the head cancels the host request', async () => {
    let release = (): void => undefined;
    host = fakeHttpHost({ holdSend: new Promise((resolve) => (release = resolve)) });
    const controller = new AbortController();
    const pending = nativeFetch('https://provider.example/list.m3u', { signal: controller.signal });
    await vi.waitFor(() => {
      expect(host!.argsOf('http.send')).toHaveLength(1);
    });
    controller.abort();
    await expect(pending).rejects.toThrow('Request cancelled');
    expect(host.argsOf('http.cancelRequest')).toEqual([{ requestId: 7 }]);
    release();
  });

  it('a token fired while the body streams errors it and cancels the host body', async () => {
    host = fakeHttpHost({ chunks: [chunk('one'), chunk('two'), Uint8Array.of(END)] });
    const controller = new AbortController();
    const response = await nativeFetch('https://provider.example/list.m3u', {
      signal: controller.signal,
    });
    const reader = response.body!.getReader();
    await reader.read();
    controller.abort();
    await expect(reader.read()).rejects.toThrow('Request cancelled');
    expect(host.argsOf('http.cancelBody')).toEqual([{ bodyId: 11 }]);
  });
});

describe('sourceFetch', () => {
  it('inside the shell goes through the host', async () => {
    host = fakeHttpHost();
    const response = await sourceFetch('https://provider.example/list.m3u');
    expect(await response.text()).toBe('hello');
    expect(sentRequest(host).url).toBe('https://provider.example/list.m3u');
  });

  it('outside the shell asks the same-origin proxy, without the caller options', async () => {
    const fetchStub = vi.fn<typeof fetch>(() => Promise.resolve(new Response('proxied')));
    vi.stubGlobal('fetch', fetchStub);
    const response = await sourceFetch(
      'http://provider.example:8080/player_api.php?username=a&password=b c',
      {
        headers: { 'User-Agent': 'Kodi/20' },
      },
    );
    expect(await response.text()).toBe('proxied');
    expect(fetchStub.mock.calls).toEqual([
      [
        '/api/proxy?url=http%3A%2F%2Fprovider.example%3A8080%2Fplayer_api.php%3Fusername%3Da%26password%3Db%20c',
        { signal: expect.any(AbortSignal) as unknown },
      ],
    ]);
  });
});
