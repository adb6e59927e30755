// Figure for catch-up, printed rather than asserted: time to first frame of a programme played
// from the archive (the Xtream Codes timeshift address, a recording with an end) beside the live
// stream of the same channel, a new player each run, the two taken in turn.
import { afterAll, beforeAll, describe, it } from 'vitest';
import { prepareStreams } from '../../../tools/demo-provider/hls.mjs';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import { HARNESS_PAGE, hostBinary, startEnvironment, type Environment } from '../e2e/harness.ts';
import { type Session } from '../e2e/webdriver.ts';
import { FIRST_FRAME_WITHIN, list, median, PLAYER, type FirstFrameOutcome } from './first-frame.ts';

const RUNS = 7;
/** A start with no frame by then is counted as stuck, with what the player was doing. */
const GIVE_UP_MS = 30_000;
const HOUR = 3_600_000;

/** The provider's timeshift address of the hour that began two hours ago. */
function archiveAddress(base: string, streamId: number): string {
  const start = new Date(Math.floor(Date.now() / HOUR) * HOUR - 2 * HOUR);
  const two = (value: number) => String(value).padStart(2, '0');
  const at =
    `${String(start.getUTCFullYear())}-${two(start.getUTCMonth() + 1)}-${two(start.getUTCDate())}` +
    `:${two(start.getUTCHours())}-${two(start.getUTCMinutes())}`;
  return `${base}/timeshift/demo/demo/60/${at}/${String(streamId)}.m3u8`;
}

describe('catch-up figures', () => {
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

  it('measures the first frame of an archived programme beside the live stream', async () => {
    const live = `${provider.url}/live/demo/demo/1001.m3u8`;
    const archive = archiveAddress(provider.url, 1001);
    const stuck: string[] = [];
    const firstFrame = async (url: string, kind: string, into: number[]) => {
      const outcome = await session.run<FirstFrameOutcome>(FIRST_FRAME_WITHIN, url, GIVE_UP_MS);
      if ('ms' in outcome) into.push(outcome.ms);
      else stuck.push(`${kind}: ${JSON.stringify(outcome.stuck)}`);
      process.stdout.write(
        `  ${kind}: ${'ms' in outcome ? outcome.ms.toFixed(0) + ' ms' : 'no frame'}\n`,
      );
    };
    // One untimed start of each warms the page's modules and the provider's segment files.
    await firstFrame(live, 'warm-up live', []);
    await firstFrame(archive, 'warm-up archive', []);

    const liveFirst: number[] = [];
    const archiveFirst: number[] = [];
    for (let run = 0; run < RUNS; run += 1) {
      await firstFrame(live, 'live', liveFirst);
      await firstFrame(archive, 'archive', archiveFirst);
    }
    const duration = await session.run<number>(`${PLAYER}
      const duration = player.video.duration;
      player.controller.dispose();
      player.controller = null;
      return Number.isFinite(duration) ? duration : -1;`);

    console.log(
      [
        '',
        `catch-up, first frame (median of ${String(RUNS)}, a new player each run):`,
        `  live stream of the channel: ${median(liveFirst).toFixed(0)} ms (${list(liveFirst)})`,
        `  an hour from the archive:   ${median(archiveFirst).toFixed(0)} ms (${list(archiveFirst)})`,
        `  archive / live: ${(median(archiveFirst) / median(liveFirst)).toFixed(2)}`,
        `  (the recording's length as the element last knew it: ${duration.toFixed(0)} s)`,
        `  starts with no frame after ${String(GIVE_UP_MS / 1000)} s: ${String(stuck.length)}`,
        ...stuck.map((line) => `    ${line}`),
      ].join('\n'),
    );
  }, 900_000);
});
