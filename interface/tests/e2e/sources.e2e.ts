// The channel sources' HTTP client inside the real window, against the demo
// provider. The test build's harness page loads the interface's own modules.
import { createServer } from 'node:http';
import { type AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  freePort,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { type Session } from './webdriver.ts';

// Page-side prelude: the module under test.
const NATIVE_FETCH = `${LOAD_MODULES}
  const { nativeFetch } = await load('sources/native-fetch');`;

describe('nativeFetch in the real window', () => {
  let environment: Environment;
  let session: Session;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;

  const stats = async () =>
    (await (await fetch(`${provider.url}/stats`)).json()) as { requests: number; open: number };

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.navigate(HARNESS_PAGE);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('sends its own User-Agent unless the caller gives one, in any letter case', async () => {
    const agents = await session.run<string[][]>(
      `${NATIVE_FETCH}
       const agentsOf = async (options) => {
         const { headers } = await (await nativeFetch(arguments[0] + '/echo', options)).json();
         const agents = [];
         for (let i = 0; i < headers.length; i += 2) {
           if (headers[i].toLowerCase() === 'user-agent') agents.push(headers[i + 1]);
         }
         return agents;
       };
       return [
         await agentsOf({}),
         await agentsOf({ headers: { 'user-agent': 'Provider App/2' } }),
         await agentsOf({ headers: [['USER-AGENT', 'Shouting/1']] }),
       ];`,
      provider.url,
    );
    expect(agents).toEqual([['Velomir'], ['Provider App/2'], ['Shouting/1']]);
  });

  it('reports the final URL, and reads 204 and 304 as empty text', async () => {
    const result = await session.run<{ url: string; body: string; empty: [number, string][] }>(
      `${NATIVE_FETCH}
       const moved = await nativeFetch(arguments[0] + '/fault/redirect/3?to=/countries/gb.m3u');
       const empty = [];
       for (const path of ['/fault/no-content', '/fault/not-modified']) {
         const response = await nativeFetch(arguments[0] + path);
         empty.push([response.status, await response.text()]);
       }
       return { url: moved.url, body: (await moved.text()).slice(0, 7), empty };`,
      provider.url,
    );
    expect(result).toEqual({
      url: `${provider.url}/countries/gb.m3u`,
      body: '#EXTM3U',
      empty: [
        [204, ''],
        [304, ''],
      ],
    });
  });

  it('cancels before the call without asking the host, and in mid-body at the host', async () => {
    const before = await stats();
    const early = await session.run<string>(
      `${NATIVE_FETCH}
       const controller = new AbortController();
       controller.abort();
       try { await nativeFetch(arguments[0] + '/playlist.m3u', { signal: controller.signal }); return 'sent'; }
       catch (error) { return error.message; }`,
      provider.url,
    );
    expect(early).toBe('Request cancelled');
    expect((await stats()).requests).toBe(before.requests);

    const late = await session.run<string>(
      `${NATIVE_FETCH}
       const controller = new AbortController();
       const response = await nativeFetch(arguments[0] + '/fault/stall', { signal: controller.signal });
       const reader = response.body.getReader();
       await reader.read();
       controller.abort();
       try { for (;;) { if ((await reader.read()).done) return 'ended'; } }
       catch (error) { return error.message; }`,
      provider.url,
    );
    expect(late).toBe('Request cancelled');
    // The host dropped the transfer, so the provider sees its connection close.
    const deadline = Date.now() + 5000;
    while ((await stats()).open > 0 && Date.now() < deadline) {
      await new Promise((done) => setTimeout(done, 100));
    }
    expect((await stats()).open).toBe(0);
  });

  it('reaches an Xtream Codes account by any pasted address, falling back past a dead server', async () => {
    const dead = `http://127.0.0.1:${await freePort()}`;
    const result = await session.run<{
      bases: string[];
      progress: string[];
      server: string;
      channels: number;
      warnings: string[];
    }>(
      `${LOAD_MODULES}
       const xtream = await load('sources/xtream-source');
       const base = arguments[0];
       const bases = [
         base + '/player_api.php?username=demo&password=demo&action=get_live_streams',
         base + '/get.php?username=demo&password=demo&type=m3u_plus',
         base + '/live/demo/demo/1007.m3u8',
       ].map(xtream.normaliseServerUrl);
       const warnings = [];
       const warn = console.warn;
       console.warn = (text) => warnings.push(String(text));
       const progress = [];
       try {
         const { data, credentials } = await xtream.loadXtreamChannels(
           { server: arguments[1], username: 'demo', password: 'demo', fallbackServers: [base + '/player_api.php'] },
           (text) => progress.push(text),
         );
         return { bases, progress, server: credentials.server, channels: data.channels.length, warnings };
       } finally { console.warn = warn; }`,
      provider.url,
      dead,
    );
    expect(result.bases).toEqual([provider.url, provider.url, provider.url]);
    expect(result.progress).toEqual([
      'Authenticating...',
      'Trying primary server...',
      'Trying fallback 1 server...',
      'Connected via fallback 1 server',
      'Loading channels...',
      '200 channels loaded',
    ]);
    expect(result.server).toBe(provider.url);
    expect(result.channels).toBe(200);
    // The dead server's failure in plain words, and the host's own words beside it for a report.
    const serverWarnings = result.warnings.filter((text) => text.startsWith('Server '));
    expect(serverWarnings).toEqual([
      `Server ${dead} (primary) failed: Could not connect to the server (connection refused)`,
    ]);
    expect(result.warnings).toContainEqual(
      expect.stringMatching(new RegExp(`^\\[HTTP\\] ${new URL(dead).host}: .*connect`, 'i')),
    );
  });

  it('reports refused, expired and malformed Xtream Codes answers in plain words', async () => {
    const outcomes = await session.run<Record<string, unknown>>(
      `${LOAD_MODULES}
       const xtream = await load('sources/xtream-source');
       const base = arguments[0];
       const warn = console.warn;
       console.warn = () => undefined;
       const failure = (promise) => promise.then(() => 'loaded', (error) => error.message);
       try {
         return {
           refusedWithMessage: await failure(xtream.authenticateWithFallback({ server: base, username: 'refused', password: 'demo' })),
           refusedWithout: await failure(xtream.authenticateWithFallback({ server: base, username: 'demo', password: 'wrong' })),
           expired: await failure(xtream.authenticateWithFallback({ server: base, username: 'expired', password: 'demo' })),
           test: await xtream.testServer(base, 'demo', 'demo'),
           testInvalid: await xtream.testServer(base + '/fault/no-user-info', 'demo', 'demo'),
           testBadJson: await xtream.testServer(base + '/fault/bad-json', 'demo', 'demo'),
         };
       } finally { console.warn = warn; }`,
      provider.url,
    );
    expect(outcomes).toMatchObject({
      refusedWithMessage: 'All 1 servers failed. Last error: Invalid username or password',
      refusedWithout: 'All 1 servers failed. Last error: Invalid credentials',
      expired: 'All 1 servers failed. Last error: Account Expired',
      test: { online: true },
      testBadJson: { online: false },
    });
    expect(outcomes.testInvalid).toEqual({ online: false, error: 'Invalid response' });
  });

  it('reads playlists in UTF-8 and in Windows-1252 with their accented names', async () => {
    const text =
      '#EXTM3U\n#EXTINF:-1,Télé Québec\nhttp://s/1\n#EXTINF:-1,Ö1 Wien – €uro\nhttp://s/2\n';
    const bodies: Record<string, Buffer> = {
      '/utf-8.m3u': Buffer.from(text, 'utf8'),
      // Windows-1252 puts the euro sign at 0x80 and the en dash at 0x96.
      '/windows-1252.m3u': Buffer.from(text.replace('€', '\x80').replace('–', '\x96'), 'latin1'),
    };
    const server = createServer((request, response) => {
      const body = bodies[request.url ?? ''];
      response.writeHead(body === undefined ? 404 : 200, { 'Content-Type': 'audio/x-mpegurl' });
      response.end(body);
    });
    await new Promise<void>((listening) => server.listen(0, '127.0.0.1', listening));
    try {
      const base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
      const names = await session.run<string[][]>(
        `${LOAD_MODULES}
         const { loadM3UChannels } = await load('sources/m3u-source');
         const namesOf = async (path) => {
           const connection = { id: 'e', type: 'm3u', name: 'E', createdAt: 0, playlistUrl: arguments[0] + path };
           return (await loadM3UChannels(connection)).data.channels.map((channel) => channel.name);
         };
         return [await namesOf('/utf-8.m3u'), await namesOf('/windows-1252.m3u')];`,
        base,
      );
      expect(names).toEqual([
        ['Télé Québec', 'Ö1 Wien – €uro'],
        ['Télé Québec', 'Ö1 Wien – €uro'],
      ]);
    } finally {
      server.closeAllConnections();
      await new Promise((closed) => server.close(closed));
    }
  });

  it('loads free channels country by country from the directory, skipping a missing one', async () => {
    const result = await session.run<{
      channels: [string, number, string][];
      progress: string[];
      freeDirectoryUrl: string;
    }>(
      `${LOAD_MODULES}
       const { loadFreeChannels } = await load('sources/free-source');
       const warn = console.warn;
       console.warn = () => undefined;
       const progress = [];
       try {
         const channels = await loadFreeChannels(['us', 'zz', 'gb'], (text) => progress.push(text), arguments[0]);
         const { freeDirectoryUrl } = await load('sources/free-directory');
         return { channels: channels.map((c) => [c.id, c.number, c.group]), progress, freeDirectoryUrl };
       } finally { console.warn = warn; }`,
      provider.url,
    );
    expect(result.channels.map(([id, number]) => [id, number])).toEqual(
      Array.from({ length: 10 }, (_, index) => [`free-${index}`, index + 1]),
    );
    expect(result.channels[0]?.[2]).toMatch(/^United States: /);
    expect(result.channels[1]?.[2]).toBe('United States');
    expect(result.channels[5]?.[2]).toMatch(/^United Kingdom: /);
    expect(result.progress).toEqual([
      'Fetching US channels...',
      'US: 5 channels',
      'Fetching ZZ channels...',
      'Fetching GB channels...',
      'GB: 5 channels',
      '10 free channels loaded',
    ]);
    // The test build points the directory at the demo provider's fixed port.
    expect(result.freeDirectoryUrl).toBe('http://127.0.0.1:8747');
  });
});
