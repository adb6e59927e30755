import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, invokeBytes, isInsideShell, NOT_INSIDE_SHELL } from './bridge';
import {
  FAKE_BYTES_BASE,
  installFakeHost,
  PostMessageFailure,
  RawReply,
  type FakeHost,
  type FakeHostOptions,
} from './testing/fake-host';

let host: FakeHost | undefined;

function install(options: FakeHostOptions = {}): FakeHost {
  host = installFakeHost(options);
  return host;
}

afterEach(() => {
  host?.uninstall();
  host = undefined;
});

describe('isInsideShell', () => {
  const presence = { bytesBase: FAKE_BYTES_BASE, version: '0.5.9' };
  const handler = { messageHandlers: { velomir: { postMessage: () => Promise.resolve('') } } };
  const otherWebkitPage = { messageHandlers: { somethingElse: {} } };

  it.each([
    { present: 'nothing', globals: {}, inside: false },
    { present: 'only the presence object', globals: { __VELOMIR_HOST__: presence }, inside: false },
    { present: 'only the message handler', globals: { webkit: handler }, inside: false },
    {
      present: 'another WebKit handler',
      globals: { __VELOMIR_HOST__: presence, webkit: otherWebkitPage },
      inside: false,
    },
    { present: 'both', globals: { __VELOMIR_HOST__: presence, webkit: handler }, inside: true },
  ])('is $inside with $present', ({ globals, inside }) => {
    Object.assign(window, globals);
    try {
      expect(isInsideShell()).toBe(inside);
    } finally {
      const w = window as unknown as Record<string, unknown>;
      delete w.__VELOMIR_HOST__;
      delete w.webkit;
    }
  });

  it('leaves no trace after uninstalling', () => {
    const realFetch = globalThis.fetch;
    install().uninstall();
    expect(isInsideShell()).toBe(false);
    expect('__VELOMIR_HOST__' in window).toBe(false);
    expect('webkit' in window).toBe(false);
    expect(globalThis.fetch).toBe(realFetch);
  });
});

describe('outside the shell', () => {
  it.each([
    ['a JSON call', () => invoke('app.name')],
    ['a byte call', () => invokeBytes('fs.readFile', { path: '/x' })],
  ])('%s fails with the not-inside message', async (_, call) => {
    await expect(call()).rejects.toThrow(new Error(NOT_INSIDE_SHELL));
  });
});

describe('invoke', () => {
  it('posts the op and its args as one JSON string', async () => {
    const postMessage = vi.fn((_message: string) => Promise.resolve('{"ok":true,"value":7}'));
    install();
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: { velomir: { postMessage } },
    };
    await expect(invoke('http.send', { requestId: 3 })).resolves.toBe(7);
    expect(postMessage).toHaveBeenCalledTimes(1);
    expect(JSON.parse(postMessage.mock.calls[0]![0])).toEqual({
      op: 'http.send',
      args: { requestId: 3 },
    });
  });

  it.each([
    { value: 'text' },
    { value: 0 },
    { value: false },
    { value: null },
    { value: ['a', 'b'] },
    { value: { nested: { list: [1, 2] } } },
  ])('hands back $value from an ok envelope', async ({ value }) => {
    install({ ops: { 'test.op': () => value } });
    await expect(invoke('test.op')).resolves.toEqual(value);
  });

  it.each(['No such file or directory (os error 2)', '', 'line one\nline two "quoted"'])(
    'throws exactly the host error %j',
    async (text) => {
      install({
        ops: {
          'fs.readTextFile': () => {
            throw new Error(text);
          },
        },
      });
      const failure = invoke('fs.readTextFile', { path: '/nope' });
      await expect(failure).rejects.toBeInstanceOf(Error);
      await expect(failure).rejects.toHaveProperty('message', text);
    },
  );

  it.each([
    ['an Error', new Error('handler went away')],
    ['a string', 'handler went away'],
  ])('turns a postMessage rejection with %s into an Error', async (_, reason) => {
    install();
    const postMessage = () => Promise.reject(reason as Error);
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: { velomir: { postMessage } },
    };
    await expect(invoke('app.name')).rejects.toThrow(new Error('handler went away'));
  });

  it.each([
    ['an ok envelope', '{"ok":true,"value":[1,2]}', { resolves: [1, 2] }],
    [
      'an error envelope',
      '{"error":"Request cancelled","ok":false}',
      { rejects: 'Request cancelled' },
    ],
    ['JSON that is no envelope', '{"reason":"gone"}', { rejects: '{"reason":"gone"}' }],
    ['a text that is not JSON', '{ broken', { rejects: '{ broken' }],
  ])('reads a rejection whose message is %s', async (_, text, outcome) => {
    install();
    const postMessage = () => Promise.reject(new Error(text));
    (window as unknown as { webkit: unknown }).webkit = {
      messageHandlers: { velomir: { postMessage } },
    };
    if ('resolves' in outcome) await expect(invoke('app.name')).resolves.toEqual(outcome.resolves);
    else await expect(invoke('app.name')).rejects.toThrow(new Error(outcome.rejects));
  });

  it('passes the transport failure raised by the fake on', async () => {
    install({
      ops: {
        'app.name': () => {
          throw new PostMessageFailure('channel closed');
        },
      },
    });
    await expect(invoke('app.name')).rejects.toThrow(new Error('channel closed'));
  });

  it.each([
    ['not JSON', 'oops'],
    ['no ok field', '{"value":1}'],
    ['an error that is not text', '{"ok":false,"error":{"code":2}}'],
    ['not a string', { ok: true, value: 1 }],
    ['nothing', undefined],
  ])('rejects a reply that is %s', async (_, reply) => {
    install({ ops: { 'app.name': () => new RawReply(reply) } });
    await expect(invoke('app.name')).rejects.toThrow(/unreadable reply to app\.name/);
  });

  it('reads an ok envelope without a value as null', async () => {
    install({ ops: { 'window.setFullscreen': () => new RawReply('{"ok":true}') } });
    await expect(invoke('window.setFullscreen', { fullscreen: true })).resolves.toBeNull();
  });
});

describe('invokeBytes', () => {
  it('fetches bytesBase + op with the args JSON percent-encoded', async () => {
    install();
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    fetchSpy.mockResolvedValueOnce(new Response(new Uint8Array([9])));
    await invokeBytes('fs.readFile', { path: '/tmp/a b&c?.m3u' });
    expect(fetchSpy).toHaveBeenCalledWith(
      FAKE_BYTES_BASE + 'fs.readFile?args=' + '%7B%22path%22%3A%22%2Ftmp%2Fa%20b%26c%3F.m3u%22%7D',
    );
  });

  it('returns the body bytes untouched, trailing marker included', async () => {
    const chunk = Uint8Array.from([0xef, 0xbb, 0xbf, 0x23, 0x00, 0xff, 0]);
    const fake = install({ bytes: { 'http.readBody': () => chunk } });
    const result = await invokeBytes('http.readBody', { bodyId: 4 });
    expect(result).toBeInstanceOf(Uint8Array);
    expect([...result]).toEqual([...chunk]);
    expect(fake.calls).toEqual([{ kind: 'bytes', op: 'http.readBody', args: { bodyId: 4 } }]);
  });

  it.each([
    { status: 404, body: 'No such file: /x.m3u' },
    { status: 500, body: 'Body 9 was cancelled' },
    { status: 206, body: 'Partial content is not a whole file' },
  ])('throws the body text for status $status', async ({ status, body }) => {
    install({ bytes: { 'fs.readFile': () => ({ status, body }) } });
    await expect(invokeBytes('fs.readFile', { path: '/x.m3u' })).rejects.toThrow(new Error(body));
  });

  it('names the status when an error body is empty', async () => {
    install({ bytes: { 'fs.readFile': () => ({ status: 503, body: '' }) } });
    await expect(invokeBytes('fs.readFile', { path: '/x.m3u' })).rejects.toThrow(
      /fs\.readFile failed with status 503/,
    );
  });

  it('turns a fetch failure into an Error', async () => {
    install();
    vi.spyOn(globalThis, 'fetch').mockRejectedValueOnce(new TypeError('Load failed'));
    await expect(invokeBytes('fs.readFile', { path: '/x' })).rejects.toThrow(
      new Error('Load failed'),
    );
  });

  it('leaves other URLs to the real fetch', async () => {
    const realFetch = vi.fn(() => Promise.resolve(new Response('elsewhere')));
    vi.stubGlobal('fetch', realFetch);
    install();
    const response = await fetch('http://127.0.0.1:9/other');
    expect(await response.text()).toBe('elsewhere');
    expect(realFetch).toHaveBeenCalledWith('http://127.0.0.1:9/other', undefined);
  });
});
