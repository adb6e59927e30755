// @vitest-environment node
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createApiProxyMiddleware } from './api-proxy.ts';

const binary = Uint8Array.from([0, 1, 2, 253, 254, 255]);

// Lets the streaming case hold the upstream body open until the client has seen the first piece.
let releaseStream: () => void = () => undefined;

function listen(server: Server): Promise<string> {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as AddressInfo;
      resolve(`http://127.0.0.1:${port}`);
    });
  });
}

function close(server: Server): Promise<void> {
  return new Promise((resolve) => {
    server.closeAllConnections();
    server.close(() => {
      resolve();
    });
  });
}

const upstream = createServer((req, res) => {
  switch (req.url) {
    case '/playlist.m3u':
      res.writeHead(200, { 'content-type': 'audio/x-mpegurl' });
      res.end('#EXTM3U\n');
      return;
    case '/logo.bin':
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.end(binary);
      return;
    case '/moved':
      res.writeHead(302, { location: '/playlist.m3u' });
      res.end();
      return;
    case '/slow':
      res.writeHead(200, { 'content-type': 'text/plain' });
      res.write('first;');
      releaseStream = () => res.end('second');
      return;
    default:
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('no such thing');
  }
});

const middleware = createApiProxyMiddleware();
const proxy = createServer((req, res) => {
  middleware(req, res, () => {
    res.statusCode = 418;
    res.end('passed on');
  });
});

let upstreamBase = '';
let proxyBase = '';
let closedPortUrl = '';

beforeAll(async () => {
  upstreamBase = await listen(upstream);
  proxyBase = await listen(proxy);
  const doomed = createServer();
  closedPortUrl = `${await listen(doomed)}/gone`;
  await close(doomed);
});

afterAll(async () => {
  await Promise.all([close(upstream), close(proxy)]);
});

function viaProxy(target: string, init?: RequestInit): Promise<Response> {
  return fetch(`${proxyBase}/api/proxy?url=${encodeURIComponent(target)}`, init);
}

describe('api proxy relay', () => {
  it.each([
    { path: '/playlist.m3u', status: 200, type: 'audio/x-mpegurl', body: '#EXTM3U\n' },
    { path: '/moved', status: 200, type: 'audio/x-mpegurl', body: '#EXTM3U\n' },
    { path: '/nowhere', status: 404, type: 'text/plain', body: 'no such thing' },
  ])('relays $path as $status', async ({ path, status, type, body }) => {
    const response = await viaProxy(`${upstreamBase}${path}`);
    expect(response.status).toBe(status);
    expect(response.headers.get('content-type')).toBe(type);
    expect(await response.text()).toBe(body);
  });

  it('relays binary bodies byte for byte', async () => {
    const response = await viaProxy(`${upstreamBase}/logo.bin`);
    expect(new Uint8Array(await response.arrayBuffer())).toEqual(binary);
  });

  it('streams the body instead of waiting for the upstream to finish', async () => {
    const response = await viaProxy(`${upstreamBase}/slow`);
    const reader = (response.body as ReadableStream<Uint8Array>).getReader();
    const decoder = new TextDecoder();
    const first = await reader.read();
    expect(decoder.decode(first.value)).toBe('first;');
    releaseStream();
    let rest = '';
    for (let piece = await reader.read(); !piece.done; piece = await reader.read()) {
      rest += decoder.decode(piece.value, { stream: true });
    }
    expect(rest).toBe('second');
  });

  it('answers 502 with the reason when the upstream cannot be reached', async () => {
    const response = await viaProxy(closedPortUrl);
    expect(response.status).toBe(502);
    expect(await response.text()).toMatch(/ECONNREFUSED/);
  });
});

describe('api proxy refusals', () => {
  it.each([
    { name: 'a missing url', query: '', reason: /Missing url/ },
    { name: 'a relative url', query: '?url=%2Fplaylist.m3u', reason: /Not an absolute URL/ },
    {
      name: 'a file: url',
      query: `?url=${encodeURIComponent('file:///etc/passwd')}`,
      reason: /file:/,
    },
    {
      name: 'an ftp: url',
      query: `?url=${encodeURIComponent('ftp://127.0.0.1/x')}`,
      reason: /ftp:/,
    },
    {
      name: 'a data: url',
      query: `?url=${encodeURIComponent('data:text/plain,hi')}`,
      reason: /data:/,
    },
  ])('answers 400 for $name', async ({ query, reason }) => {
    const response = await fetch(`${proxyBase}/api/proxy${query}`);
    expect(response.status).toBe(400);
    expect(response.headers.get('content-type')).toMatch(/^text\/plain/);
    expect(await response.text()).toMatch(reason);
  });

  it.each(['POST', 'PUT', 'DELETE'])('answers 400 for %s', async (method) => {
    const response = await viaProxy(`${upstreamBase}/playlist.m3u`, { method });
    expect(response.status).toBe(400);
    expect(await response.text()).toContain(method);
  });

  it.each(['/api/proxyx', '/api', '/index.html'])(
    'leaves %s to the next middleware',
    async (path) => {
      const response = await fetch(`${proxyBase}${path}`);
      expect(response.status).toBe(418);
    },
  );
});
