// Channel-list loading inside the real window, from the demo provider:
//   - an M3U playlist of 100,000 channels: total, and the shares of the bridge
//     download and the parse, beside WebKit's own fetch of the same playlist;
//   - an Xtream Codes account with 50,000 streams: total;
//   - parseM3U over 20,000 #EXTINF lines with no URL after them (a scan that went back over the
//     rest of the text for each of them took seconds here).
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  hostBinary,
  startEnvironment,
  type Environment,
} from '../e2e/harness.ts';

interface Figures {
  total: number[];
  download: number[];
  parse: number[];
  direct: number[];
  channels: number;
  bytes: number;
  xtream: number[];
  xtreamChannels: number;
  unanswered: number[];
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};

describe('channel list figures', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;

  beforeAll(async () => {
    provider = await startDemoProvider();
    // The provider builds a large playlist once; the figures are about the client.
    await (await fetch(`${provider.url}/playlist.m3u?channels=100000`)).text();
    environment = await startEnvironment();
  }, 60_000);

  afterAll(async () => {
    await environment.stop();
    await provider.close();
  });

  it('measures M3U and Xtream Codes channel loading', async () => {
    const session = await environment.driver.newSession(hostBinary);
    await session.navigate(HARNESS_PAGE);
    // Three rounds of 100,000 channels and 50,000 streams outlast WebDriver's default 30 s.
    await session.setScriptTimeout(240_000);
    const figures = await session.run<Figures>(
      `${LOAD_MODULES}
       const { loadM3UChannels, parseM3U } = await load('sources/m3u-source');
       const { sourceFetch } = await load('sources/native-fetch');
       const { loadXtreamChannels } = await load('sources/xtream-source');
       const url = arguments[0] + '/playlist.m3u?channels=100000';
       const figures = { total: [], download: [], parse: [], direct: [], xtream: [], unanswered: [] };
       const unanswered = '#EXTM3U\\n' + '#EXTINF:-1 tvg-id="x" group-title="News",Lost\\n'.repeat(20000);
       for (let run = 0; run < 3; run += 1) {
         let started = performance.now();
         const result = await loadM3UChannels({ id: 'bench', type: 'm3u', name: 'Bench', createdAt: 0, playlistUrl: url });
         figures.total.push(performance.now() - started);
         figures.channels = result.data.channels.length;

         started = performance.now();
         const text = await (await sourceFetch(url)).text();
         const downloaded = performance.now();
         parseM3U(text);
         figures.download.push(downloaded - started);
         figures.parse.push(performance.now() - downloaded);
         figures.bytes = text.length;

         started = performance.now();
         await (await fetch(url)).text();
         figures.direct.push(performance.now() - started);

         started = performance.now();
         const xtream = await loadXtreamChannels({ server: arguments[0], username: 'big', password: 'demo' });
         figures.xtream.push(performance.now() - started);
         figures.xtreamChannels = xtream.data.channels.length;

         started = performance.now();
         parseM3U(unanswered);
         figures.unanswered.push(performance.now() - started);
       }
       return figures;`,
      provider.url,
    );
    await session.close();
    const ms = (values: number[]) => `${median(values).toFixed(0)} ms`;
    process.stdout.write(
      [
        '',
        'Channel lists in the real window (median of 3)',
        `  M3U, ${figures.channels.toLocaleString('en')} channels, ${(figures.bytes / 1e6).toFixed(1)} MB:`,
        `    loadM3UChannels total            ${ms(figures.total)}`,
        `    download through the bridge      ${ms(figures.download)}`,
        `    parse                            ${ms(figures.parse)}`,
        `    WebKit's own fetch, same text    ${ms(figures.direct)}`,
        `  Xtream Codes, ${figures.xtreamChannels.toLocaleString('en')} streams:`,
        `    loadXtreamChannels total         ${ms(figures.xtream)}`,
        `  parseM3U, 20,000 #EXTINF lines without a URL: ${ms(figures.unanswered)}`,
        '',
      ].join('\n'),
    );
  }, 300_000);
});
