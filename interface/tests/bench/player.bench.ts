// Figures for the player, printed rather than asserted, each beside a baseline run here:
//   - time to first frame of one live stream: the player in the real window against mpv
//     (`--vo=null`, until it reports its first video frame);
//   - switching from one channel to another until the new stream's first frame;
//   - CPU and resident memory while the 720p rendition plays, beside mpv playing it at the same
//     time (VELOMIR_BENCH_PLAY_SECONDS, five minutes unless set), first and last minute;
//   - segment loading through the host's HTTP service against WebKit's own fetch.
import { readFileSync, realpathSync } from 'node:fs';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { prepareStreams } from '../../../tools/demo-provider/hls.mjs';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  hostBinary,
  startEnvironment,
  type Environment,
} from '../e2e/harness.ts';
import { type Session } from '../e2e/webdriver.ts';
import { FIRST_FRAME, list, median, PLAYER } from './first-frame.ts';
import { cpuSeconds, mpvFirstFrameMs, startMpv } from './player-baselines.ts';
import { descendants, processesNamed, residentKib } from './processes.ts';

const RUNS = 5;
const PLAY_SECONDS = Number(process.env.VELOMIR_BENCH_PLAY_SECONDS ?? 300);

describe('player figures', () => {
  let environment: Environment;
  let session: Session;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;

  beforeAll(async () => {
    provider = await startDemoProvider();
    await prepareStreams();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.navigate(HARNESS_PAGE);
    await session.setScriptTimeout(120_000);
  }, 300_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('measures first frame, switching, playing and segment loading', async () => {
    const stream = (n: number) => `${provider.url}/streams/${String(n)}/index.m3u8`;

    // Time to first frame, the same stream each run, a new player each time.
    const velomirFirst: number[] = [];
    const mpvFirst: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      velomirFirst.push(await session.run<number>(FIRST_FRAME, stream(1)));
      mpvFirst.push(await mpvFirstFrameMs(stream(1)));
    }

    // Switching: from a playing channel to the next, until the new stream's first frame.
    const switches: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      switches.push(
        await session.run<number>(
          `${PLAYER}
           await new Promise((done) => setTimeout(done, 2000));
           const started = performance.now();
           player.controller.setUrl(arguments[0]);
           await new Promise((done) => setTimeout(done, 0));
           const shown = await player.nextFrame();
           return shown - started;`,
          stream(2 + run),
        ),
      );
    }
    await session.run(
      `${PLAYER} player.controller.dispose(); player.controller = null; return null;`,
    );

    // Segment loading: the 720p loop's twelve segments, through the host and by WebKit's fetch.
    const segmentUrls = Array.from(
      { length: 12 },
      (_, sequence) => `${provider.url}/streams/20/720p/${String(sequence)}.ts`,
    );
    const loading = await session.run<{ bridge: number[]; fetch: number[]; bytes: number }>(
      `${LOAD_MODULES}
       const { NativeSegmentLoader } = await load('player/native-segment-loader');
       const urls = arguments[0];
       const viaBridge = (url) => new Promise((done, fail) => {
         new NativeSegmentLoader().load({ url, responseType: 'arraybuffer' },
           { loadPolicy: { maxLoadTimeMs: 60000 }, timeout: 0 },
           { onSuccess: (response) => done(response.data.byteLength), onError: fail,
             onTimeout: fail, onAbort: fail });
       });
       const viaFetch = async (url) => (await (await fetch(url)).arrayBuffer()).byteLength;
       const timed = async (get) => {
         const started = performance.now();
         let bytes = 0;
         for (let pass = 0; pass < 5; pass += 1) for (const url of urls) bytes += await get(url);
         return [performance.now() - started, bytes];
       };
       await timed(viaBridge);
       await timed(viaFetch);
       const bridge = [];
       const direct = [];
       let bytes = 0;
       for (let run = 0; run < 3; run += 1) {
         const [bridgeMs, total] = await timed(viaBridge);
         const [fetchMs] = await timed(viaFetch);
         bridge.push(bridgeMs);
         direct.push(fetchMs);
         bytes = total;
       }
       return { bridge, fetch: direct, bytes };`,
      segmentUrls,
    );

    // Playing the 720p rendition, the player and mpv side by side.
    const rendition = `${provider.url}/streams/21/720p.m3u8`;
    await session.run(
      `${PLAYER}
       player.controller = new player.PlaybackController({ url: arguments[0], video: player.video });
       player.controller.start();
       await player.nextFrame();
       return null;`,
      rendition,
    );
    const mpv = startMpv(rendition);
    // This run's host: other hosts may be running on the machine.
    const host =
      processesNamed('velomir').find(
        (pid) => realpathSync(`/proc/${String(pid)}/exe`) === hostBinary,
      ) ?? 0;
    if (host === 0) throw new Error('the host process of this run was not found');
    const webProcess =
      descendants(host).find(
        // The kernel keeps fifteen characters of a process name.
        (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'WebKitWebProces',
      ) ?? 0;
    const watched = { web: webProcess, host, mpv: mpv.pid ?? 0 };
    type Sample = Record<keyof typeof watched, { cpu: number; kib: number }>;
    const sample = (): Sample => {
      const take = (pid: number) => ({ cpu: cpuSeconds(pid), kib: residentKib(pid) });
      return { web: take(watched.web), host: take(watched.host), mpv: take(watched.mpv) };
    };
    const samples: Sample[] = [sample()];
    const sampleEveryMs = 5000;
    for (let elapsed = 0; elapsed < PLAY_SECONDS * 1000; elapsed += sampleEveryMs) {
      await new Promise((done) => setTimeout(done, sampleEveryMs));
      samples.push(sample());
    }
    const playing = await session.run<{ time: number; dropped: number; total: number }>(
      `${PLAYER}
       const quality = player.video.getVideoPlaybackQuality();
       const figures = { time: player.video.currentTime, dropped: quality.droppedVideoFrames,
         total: quality.totalVideoFrames };
       player.controller.dispose();
       return figures;`,
    );
    mpv.kill();

    const perMinute = 60_000 / sampleEveryMs;
    const span = Math.min(perMinute, Math.floor((samples.length - 1) / 2));
    const minute = (from: number, name: keyof Sample) => {
      const first = samples[from];
      const last = samples[from + span];
      if (!first || !last) return { cpu: NaN, kib: NaN };
      const slice = samples.slice(from, from + span + 1).map((entry) => entry[name].kib);
      return {
        cpu: (100 * (last[name].cpu - first[name].cpu)) / ((span * sampleEveryMs) / 1000),
        kib: slice.reduce((sum, kib) => sum + kib, 0) / slice.length,
      };
    };
    const lastStart = samples.length - 1 - span;
    const playLines = (['web', 'host', 'mpv'] as const).map((name) => {
      const first = minute(0, name);
      const last = minute(lastStart, name);
      const label = { web: 'web process', host: 'host process', mpv: 'mpv' }[name];
      return (
        `    ${label.padEnd(13)} CPU ${first.cpu.toFixed(1)}% -> ${last.cpu.toFixed(1)}%, ` +
        `resident ${(first.kib / 1024).toFixed(1)} MiB -> ${(last.kib / 1024).toFixed(1)} MiB ` +
        `(${(((last.kib - first.kib) / first.kib) * 100).toFixed(1)}%)`
      );
    });

    // The web process's resident memory at each minute of the run, to show whether it settles.
    const webByMinute = samples
      .filter((_, index) => index % perMinute === 0)
      .map((entry) => entry.web.kib / 1024);

    const megabytes = loading.bytes / 1e6;
    const bridgeRate = megabytes / (median(loading.bridge) / 1000);
    const fetchRate = megabytes / (median(loading.fetch) / 1000);
    const lines = [
      '',
      'Velomir player figures',
      `  first frame of ${stream(1).replace(provider.url, '')} (median of ${String(RUNS)}):`,
      `    player in the window: ${median(velomirFirst).toFixed(0)} ms (${list(velomirFirst)})`,
      `    mpv --vo=null, from launch: ${median(mpvFirst).toFixed(0)} ms (${list(mpvFirst)})`,
      `    player / mpv: ${(median(velomirFirst) / median(mpvFirst)).toFixed(2)}`,
      `  channel switch to the new stream's first frame: ${median(switches).toFixed(0)} ms (${list(switches)})`,
      `  playing the 720p rendition for ${String(PLAY_SECONDS)} s beside mpv, first minute -> last minute:`,
      ...playLines,
      `    web process resident at each minute: ${webByMinute.map((mib) => mib.toFixed(1)).join(', ')} MiB`,
      `    player: ${playing.time.toFixed(0)} s played, ${String(playing.dropped)} of ${String(playing.total)} frames dropped`,
      `  segment loading, ${megabytes.toFixed(0)} MB of 720p segments (median of 3):`,
      `    through the host's HTTP service: ${bridgeRate.toFixed(0)} MB/s (${list(loading.bridge)} ms)`,
      `    WebKit's fetch:                  ${fetchRate.toFixed(0)} MB/s (${list(loading.fetch)} ms)`,
      `    host / fetch: ${(bridgeRate / fetchRate).toFixed(2)}`,
      '',
    ];
    process.stdout.write(lines.join('\n'));
  }, 1_800_000);
});
