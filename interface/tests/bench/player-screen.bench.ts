// Figures for the player screen in the real window over 1,000 demo channels, printed rather than
// asserted, each beside a baseline run here:
//   - zap time: ArrowDown in the player until the next channel's first frame is presented, over
//     20 zaps between the demo provider's streams, beside mpv's first frame of the same streams
//     from a cold start;
//   - the mini guide stepped down through the 1,000 channels (at most VELOMIR_BENCH_MINI_GUIDE_STEPS
//     keys), one key per display frame, while the video plays: the time from the key to the new
//     focus laid out and the intervals between frames, beside the plain page stepping its rows
//     over the same playing video.
import { afterAll, beforeAll, describe, it } from 'vitest';
import { prepareStreams } from '../../../tools/demo-provider/hls.mjs';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import { SEED_CONNECTION, hostBinary, startEnvironment, type Environment } from '../e2e/harness.ts';
import { button, css, type Session } from '../e2e/webdriver.ts';
import { HELPERS, percentile, plainArrow, plainPage, summary, type Figures } from './plain-page.ts';
import { list } from './first-frame.ts';
import { mpvFirstFrameMs } from './player-baselines.ts';

const CHANNELS = 1000;
const ZAPS = 20;
/** How long each channel plays before the next zap. */
const WATCH_MS = 1500;
// Down to the list's end unless set: on a loaded machine a frame can take a second.
const MINI_GUIDE_STEPS = Number(process.env.VELOMIR_BENCH_MINI_GUIDE_STEPS ?? CHANNELS);

// Page side: a key as the keyboard sends it, to whatever holds the focus (the player or its mini
// guide), and the presented frames of the player's video.
const PAGE = `
  const press = (key) => (document.activeElement ?? document.body).dispatchEvent(
    new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  const video = document.querySelector('.player-video');
  const channelName = () => document.querySelector('.player-channel-name')?.textContent ?? '';
  const presented = () => new Promise((done) => {
    if (video.requestVideoFrameCallback) {
      video.requestVideoFrameCallback(() => done(performance.now()));
      return;
    }
    const poll = () => video.getVideoPlaybackQuality().totalVideoFrames > 0 && !video.paused
      ? done(performance.now()) : setTimeout(poll, 2);
    poll();
  });`;

interface Zap {
  ms: number;
  channel: string;
}

// The switch tears the old stream down and attaches the new one, whose first event is
// `loadstart`: frames from then on are the new channel's.
const ZAP = `${PAGE}
  await new Promise((done) => setTimeout(done, ${String(WATCH_MS)}));
  const before = channelName();
  const loading = new Promise((done) => video.addEventListener('loadstart', done, { once: true }));
  const started = performance.now();
  press('ArrowDown');
  let timer;
  const timeout = new Promise((_, fail) => {
    timer = setTimeout(() => fail(new Error('no frame from ' + channelName() + ' within 30 s')), 30000);
  });
  const shown = await Promise.race([loading.then(presented), timeout]).finally(() => clearTimeout(timer));
  const channel = channelName();
  if (channel === before) throw new Error('ArrowDown did not leave ' + before);
  return { ms: shown - started, channel };`;

// The mini guide opened with G on the playing channel, then stepped down in batches: one WebDriver
// call may not take longer than five minutes, and a loaded machine can take a second a frame.
const STEPS_PER_CALL = 20;

const OPEN_MINI_GUIDE = `${HELPERS}${PAGE}
  press('g');
  const opening = performance.now();
  while (!document.querySelector('.mini-guide-overlay.is-visible')) {
    if (performance.now() - opening > 10000) throw new Error('G did not open the mini guide');
    await frame();
  }
  await frame();
  return Number(document.querySelector('.mini-guide-row.is-focused')?.dataset.rowIndex ?? -1);`;

const stepMiniGuide = (steps: number) => `${HELPERS}
  return await stepFrames(${String(steps)},
    () => document.activeElement.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true, cancelable: true })),
    () => document.querySelector('.mini-guide-row.is-focused')?.getBoundingClientRect());`;

/** Runs `steps` steps of a stepping script in batches; the figures of all, and the seconds played. */
async function stepInBatches(
  session: Session,
  steps: number,
  script: (steps: number) => string,
): Promise<Figures & { played: number }> {
  const playedAt = () =>
    session.run<number>(`return document.querySelector('.player-video').currentTime;`);
  const from = await playedAt();
  const all: Figures = { steps: [], frames: [] };
  for (let done = 0; done < steps; done += STEPS_PER_CALL) {
    const figures = await session.run<Figures>(script(Math.min(STEPS_PER_CALL, steps - done)));
    all.steps.push(...figures.steps);
    all.frames.push(...figures.frames);
  }
  return { ...all, played: (await playedAt()) - from };
}

/** The demo provider's stream of a channel, from the index its name carries. */
function streamOf(base: string, channel: string): string {
  const index = /\s(\d+)(?:\s|$)/.exec(channel)?.[1];
  if (index === undefined) throw new Error(`no stream index in the channel name "${channel}"`);
  return `${base}/streams/${index}/index.m3u8`;
}

describe('player screen figures', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  beforeAll(async () => {
    provider = await startDemoProvider();
    await prepareStreams();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(1_800_000);
  }, 300_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('measures zapping and the mini guide over 1,000 channels', async () => {
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/playlist.m3u?channels=${String(CHANNELS)}&guide=0`,
      `${provider.url}/guide.xml?channels=${String(CHANNELS)}&days=2`,
    );
    await session.waitFor<boolean>(
      `return document.querySelector('.guide-channel-count')?.textContent === '${String(CHANNELS)} channels' &&
         document.querySelectorAll('[data-program-id]').length > 0 &&
         document.querySelector('.guide-status') === null;`,
      (ready) => ready,
      180_000,
    );
    // The first channel's Watch button opens the player.
    await (await session.find(css('.channel-item'))).click();
    await (await session.find(button('Watch Channel'))).click();
    await session.waitFor<boolean>(
      `const video = document.querySelector('.player-video');
       if (!video) return false;
       const before = video.currentTime;
       await new Promise((done) => setTimeout(done, 500));
       return video.readyState >= 2 && video.currentTime > before;`,
      (playing) => playing,
      60_000,
    );
    const frameSource = await session.run<string>(
      `return 'requestVideoFrameCallback' in HTMLVideoElement.prototype
         ? 'requestVideoFrameCallback' : 'the decoded frame count';`,
    );

    const zaps: Zap[] = [];
    for (let zap = 0; zap < ZAPS; zap += 1) zaps.push(await session.run<Zap>(ZAP));
    // mpv from a cold start on each stream the zaps reached, one after another.
    const mpvFirst: number[] = [];
    for (const { channel } of zaps) {
      mpvFirst.push(await mpvFirstFrameMs(streamOf(provider.url, channel)));
    }

    const zapTimes = zaps.map(({ ms }) => ms);
    const zapMedian = percentile(zapTimes, 0.5);
    const mpvMedian = percentile(mpvFirst, 0.5);
    process.stdout.write(
      [
        '',
        `Player screen over ${CHANNELS.toLocaleString('en')} channels (real window; frames seen by ${frameSource})`,
        `  zap, ArrowDown to the next channel's first frame (${String(ZAPS)} zaps, ${String(WATCH_MS)} ms watched between):`,
        `    player   ${summary(zapTimes)} (${list(zapTimes)})`,
        `    mpv --vo=null, cold start on the same streams: ${summary(mpvFirst)} (${list(mpvFirst)})`,
        `    player / mpv: median ${(zapMedian / mpvMedian).toFixed(2)}, ` +
          `95th percentile ${(percentile(zapTimes, 0.95) / percentile(mpvFirst, 0.95)).toFixed(2)}`,
        '',
      ].join('\n'),
    );

    const firstRow = await session.run<number>(OPEN_MINI_GUIDE);
    const steps = Math.min(MINI_GUIDE_STEPS, CHANNELS - 1 - firstRow);
    const miniGuide = await stepInBatches(session, steps, stepMiniGuide);
    const lastRow = await session.run<number>(
      `const row = Number(document.querySelector('.mini-guide-row.is-focused')?.dataset.rowIndex ?? -1);
       document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
       return row;`,
    );
    await session.run(plainPage(CHANNELS, 'transparent'));
    const plain = await stepInBatches(session, steps, plainArrow);

    const p95Ratio = percentile(miniGuide.frames, 0.95) / percentile(plain.frames, 0.95);
    const lines = [
      `  mini guide stepped down ${String(steps)} channels, one key per frame, video playing:`,
      `    mini guide  step ${summary(miniGuide.steps)}; frames ${summary(miniGuide.frames)}`,
      `                rows ${String(firstRow)} to ${String(lastRow)}; ${miniGuide.played.toFixed(1)} s of video played meanwhile`,
      `    plain page  step ${summary(plain.steps)}; frames ${summary(plain.frames)}`,
      `                ${plain.played.toFixed(1)} s of video played meanwhile`,
      `    frame 95th percentile ratio to the plain page: ${p95Ratio.toFixed(1)}x`,
      '',
    ];
    process.stdout.write(lines.join('\n'));
  }, 3_600_000);
});
