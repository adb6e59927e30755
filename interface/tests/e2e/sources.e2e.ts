// The channel sources' HTTP client inside the real window, against the demo
// provider. The test build's harness page loads the interface's own modules.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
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
});
