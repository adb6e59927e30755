// Past programmes from the provider's archive in the real window: a programme that ended is
// opened in the guide and played from the archive as a recording with an end, the arrows and a
// click on the position bar move through it, and the channel goes back to live. Once from a
// playlist whose entries describe their archives, once from an Xtream Codes account.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  SEED_CONNECTION,
  artifactsDir,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { css, keys, type Session } from './webdriver.ts';

/** The player's video and position bar, sampled over a short while. */
const RECORDING_STATE = `
  const video = document.querySelector('.player-video');
  if (!video) return { open: false };
  const before = video.currentTime;
  await new Promise((done) => setTimeout(done, 500));
  const slider = document.querySelector('.recording-bar [role="slider"]');
  return {
    open: true,
    time: video.currentTime,
    duration: Number.isFinite(video.duration) ? video.duration : -1,
    advancing: video.currentTime > before && video.readyState >= 2,
    bar: slider === null ? null : Number(slider.getAttribute('aria-valuenow')),
    title: document.querySelector('.recording-bar-title')?.textContent ?? null,
    error: document.querySelector('.player-error-text')?.textContent ?? null,
  };`;

interface RecordingState {
  open: boolean;
  time: number;
  duration: number;
  advancing: boolean;
  bar: number | null;
  title: string | null;
  error: string | null;
}

// The Xtream Codes account, as an older layout left it in the list: the root moves the password on.
const SEED_XTREAM = `
  const [server] = arguments;
  const connection = { id: 'xtream-demo', type: 'xtream', name: 'Demo', createdAt: 2, server,
    username: 'demo', password: 'demo' };
  localStorage.setItem('velomir-connections', JSON.stringify([connection]));
  localStorage.setItem('velomir-active-connection', 'xtream-demo');
  location.reload();`;

describe('catch-up from the archive', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  // The web view's snapshot shows the last frame the video presented: taken once a new frame
  // came, with the bar brought up again (I) and its slide finished, it shows the recording where
  // it is with its position.
  const screenshot = async (name: string) => {
    await session.run<boolean>(`
      const video = document.querySelector('.player-video');
      await new Promise((done) => {
        setTimeout(done, 3000);
        video?.requestVideoFrameCallback?.(() => requestAnimationFrame(() => done()));
      });
      return true;`);
    await session.pressKeys(['i']);
    await new Promise((done) => setTimeout(done, 600));
    await environment.screenshot(join(artifactsDir, name));
  };
  const recording = (accept: (state: RecordingState) => boolean, limitMs = 45_000) =>
    session.waitFor<RecordingState>(RECORDING_STATE, accept, limitMs);

  /** Scrolls the grid back until an ended programme with the archive mark is drawn, opens it. */
  async function openArchivedProgramme(): Promise<string> {
    await session.waitFor<number>(
      `return document.querySelectorAll('.guide-row [data-program-id]').length;`,
      (count) => count > 0,
      90_000,
    );
    // The grid may draw its rows again just as a block is clicked (the whole guide replacing the
    // first part of it), and a click on a block no longer shown opens nothing: click until the
    // detail is open.
    const title = await session.waitFor<string | null>(
      `if (document.querySelector('.watch-button') !== null) return window.archivedTitle ?? '';
       const scroller = document.querySelector('[data-testid="guide-scroll"]');
       const marked = document.querySelector('.program-block .program-archive-mark');
       if (marked === null) { scroller.scrollLeft -= 400; return null; }
       const block = marked.closest('.program-block');
       window.archivedTitle = block.querySelector('.program-title').textContent;
       block.click();
       return null;`,
      (found) => found !== null,
      30_000,
    );
    return title ?? '';
  }

  /** From the open detail: plays from the archive, checks the recording plays, seeks. */
  async function playAndSeek(shot: string) {
    await (await session.find(css('.watch-button'))).click();
    const playing = await recording(
      (state) => state.advancing && state.bar !== null && state.duration > 60,
    );
    expect(playing.error).toBeNull();
    expect(playing.title).not.toBe('');

    // Right moves 30 s on; the position bar follows the playhead.
    await session.pressKeys([keys.ArrowRight]);
    const forward = await recording((state) => state.advancing && state.time > playing.time + 25);
    expect(forward.bar).toBeGreaterThanOrEqual(Math.floor(playing.time) + 25);

    // A click in the middle of the bar goes half way (the arrows also brought the bar up).
    await session.pressKeys([keys.ArrowLeft]);
    await (await session.find(css('.recording-bar-track'))).click();
    const middle = await recording(
      (state) => state.advancing && Math.abs(state.time - state.duration / 2) < 30,
    );
    expect(middle.bar).toBeGreaterThan(middle.duration / 2 - 30);
    await session.pressKeys([keys.ArrowRight]);
    await screenshot(shot);
    return middle;
  }

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(60_000);
  }, 120_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('plays an ended programme of a playlist channel from its archive and seeks in it', async () => {
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/catchup.m3u?channels=4`,
      `${provider.url}/guide.xml?channels=4&days=2`,
    );
    const title = await openArchivedProgramme();
    expect(title).not.toBe('');
    await playAndSeek('catchup-playlist-recording.png');

    // Escape back to the guide; the past programme of a channel without an archive is only a
    // programme there, and the next start of the player is live again.
    await session.pressKeys([keys.Escape]);
    await session.waitFor<boolean>(
      `return document.querySelector('.player-overlay') === null;`,
      (closed) => closed,
    );
  }, 240_000);

  it('plays an ended programme of an Xtream Codes channel and goes back to live', async () => {
    await session.run(SEED_XTREAM, provider.url);
    await openArchivedProgramme();
    await playAndSeek('catchup-xtream-recording.png');
    // Zapping leaves the recording for the live stream of the next channel.
    await session.pressKeys([keys.ArrowDown]);
    const live = await session.waitFor<{ bar: boolean; advancing: boolean }>(
      `const video = document.querySelector('.player-video');
       const before = video.currentTime;
       await new Promise((done) => setTimeout(done, 500));
       return { bar: document.querySelector('.recording-bar') !== null,
         advancing: video.currentTime > before && video.readyState >= 2 };`,
      (state) => !state.bar && state.advancing,
      45_000,
    );
    expect(live.bar).toBe(false);
  }, 420_000);
});
