// The player screen in the real window: a channel picked in the guide plays the demo provider's
// ffmpeg-made HLS stream, the arrows zap, the mini guide switches channel, the settings panel
// copies its diagnostics, a dead stream shows the error card, F and Escape work the window's full
// screen, and Escape returns to the guide where it was.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  SEED_CONNECTION,
  artifactsDir,
  hostBinary,
  startEnvironment,
  startServer,
  type Environment,
  RAW_CALL,
} from './harness.ts';
import { button, css, keys, type Session } from './webdriver.ts';

/** Which channel the player shows and whether its video is moving. */
const PLAYER_STATE = `
  const video = document.querySelector('.player-video');
  if (!video) return { open: false };
  const before = video.currentTime;
  await new Promise((done) => setTimeout(done, 700));
  return {
    open: true,
    channel: document.querySelector('.player-channel-name')?.textContent ?? '',
    advancing: video.currentTime > before && video.readyState >= 2,
    width: video.videoWidth,
    error: document.querySelector('.player-error-text')?.textContent ?? null,
  };`;

interface PlayerState {
  open: boolean;
  channel?: string;
  advancing?: boolean;
  width?: number;
  error?: string | null;
}

const CHANNELS = ['Alpha News', 'Bravo Sports', 'Charlie Movies', 'Delta Kids'];
const BROKEN = 'Echo Broken';

describe('the player screen', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let playlistServer: Awaited<ReturnType<typeof startServer>>;
  let session: Session;

  const screenshot = async (name: string) => {
    // Let fades and slides finish before the picture.
    await new Promise((done) => setTimeout(done, 600));
    await environment.screenshot(join(artifactsDir, name));
  };
  const playing = (channel: string) =>
    session.waitFor<PlayerState>(
      PLAYER_STATE,
      (state) => state.channel === channel && state.advancing === true,
      45_000,
    );

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    provider = await startDemoProvider();
    // Four of the provider's streams and one that always fails, with the provider's guide.
    playlistServer = await startServer((_request, response) => {
      const lines = ['#EXTM3U'];
      CHANNELS.forEach((name, index) => {
        lines.push(
          `#EXTINF:-1 tvg-id="ch${index}.demo" group-title="Demo",${name}`,
          `${provider.url}/streams/${index}/index.m3u8`,
        );
      });
      lines.push(`#EXTINF:-1 tvg-id="ch4.demo" group-title="Demo",${BROKEN}`);
      lines.push(`${provider.url}/fault/status/404`);
      response.writeHead(200, { 'Content-Type': 'audio/x-mpegurl' });
      response.end(lines.join('\n') + '\n');
    });
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(60_000);
    // Diagnostics on, so that the settings panel lists the player's events.
    await session.run(`localStorage.setItem('velomir-playback-settings',
      JSON.stringify({ streamingMode: 'balanced', preferStability: true, showDiagnostics: true }));
      return null;`);
    await session.run(
      SEED_CONNECTION,
      `${playlistServer.url}/playlist.m3u`,
      `${provider.url}/guide.xml?channels=5&days=2`,
    );
    const programs = await session.waitFor<number>(
      `return document.querySelectorAll('.guide-row [data-program-id]').length;`,
      (count) => count > 0,
      60_000,
    );
    expect(programs).toBeGreaterThan(0);
  }, 120_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
    await new Promise((done) => playlistServer.server.close(done));
  });

  it('plays a channel clicked in the guide and zaps to the next with ArrowDown', async () => {
    const scroller = await session.find(css('[data-testid="guide-scroll"]'));
    expect(scroller).toBeTruthy();
    await session.run(`document.querySelector('[data-testid="guide-scroll"]').scrollLeft += 300;
      return null;`);
    // A channel's click opens its information panel; its Watch button plays it.
    await (await session.find(css('.channel-item'))).click();
    await (await session.find(button('Watch Channel'))).click();
    const first = await playing('Alpha News');
    expect(first.width).toBeGreaterThan(0);
    await screenshot('player-header.png');

    await session.pressKeys([keys.ArrowDown]);
    // The now/next bar comes with the change. It hides after five seconds, which a loaded
    // machine can spend starting the next stream, so it is looked at before the stream plays.
    const bar = await session.waitFor<string>(
      `return document.querySelector('.player-channel-name')?.textContent === 'Bravo Sports'
        ? document.querySelector('[data-testid="now-next-bar"]')?.className ?? '' : '';`,
      (className) => className !== '',
      10_000,
    );
    expect(bar).toContain('is-visible');
    const second = await playing('Bravo Sports');
    expect(second.advancing).toBe(true);
    // "i" brings the bar back for the picture.
    await session.pressKeys(['i']);
    await session.waitFor<boolean>(
      `return document.querySelector('[data-testid="now-next-bar"]')?.classList.contains('is-visible') ?? false;`,
      (visible) => visible,
      5_000,
    );
    await screenshot('player-now-next.png');
  }, 120_000);

  it('switches channel from the mini guide', async () => {
    await session.pressKeys(['g']);
    await session.waitFor<string>(
      `return document.querySelector('[data-testid="mini-guide"]')?.className ?? '';`,
      (name) => name.includes('is-visible'),
    );
    await screenshot('player-mini-guide.png');
    await session.pressKeys([keys.ArrowDown, keys.Enter]);
    await playing('Charlie Movies');
    const guide = await session.run<string>(
      `return document.querySelector('[data-testid="mini-guide"]').className;`,
    );
    expect(guide).not.toContain('is-visible');
  }, 90_000);

  it('copies the diagnostics from the settings panel', async () => {
    await session.run(`
      const clipboard = navigator.clipboard;
      const write = clipboard.writeText.bind(clipboard);
      window.copyOutcome = 'none';
      clipboard.writeText = (text) => {
        const written = write(text);
        written.then(() => { window.copyOutcome = text; }, (error) => { window.copyOutcome = 'refused: ' + error; });
        return written;
      };
      return null;`);
    await session.pressKeys([keys.ArrowDown]);
    await playing('Delta Kids');
    await session.pressKeys(['q']);
    await (await session.find(css('.stream-settings-panel'))).text();
    const copy = await session.find({
      using: 'xpath',
      value: `//button[normalize-space(.)='Copy Diagnostics']`,
    });
    await copy.click();
    const outcome = await session.waitFor<string>(
      `return window.copyOutcome;`,
      (value) => value !== 'none',
    );
    expect(outcome).toContain('Velomir Stream Diagnostics');
    expect(outcome).toContain('Channel: Delta Kids');
    await session.waitFor<string>(
      `return document.querySelector('.stream-settings-panel')?.textContent ?? '';`,
      (text) => text.includes('Copied'),
    );
    const events = await session.run<number>(
      `return document.querySelectorAll('.stream-event').length;`,
    );
    expect(events).toBeGreaterThan(0);
    await screenshot('player-settings.png');
    await session.pressKeys([keys.Escape]);
    await session.waitFor<boolean>(
      `return document.querySelector('.stream-settings-panel') === null;`,
      (closed) => closed,
    );
  }, 90_000);

  it('shows the error card for a stream that always fails, and Retry builds again', async () => {
    await session.pressKeys([keys.ArrowDown]);
    // The engine's own retries and the controller's come first.
    const failed = await session.waitFor<PlayerState>(
      PLAYER_STATE,
      (state) => state.channel === BROKEN && state.error !== null,
      150_000,
    );
    expect(failed.channel).toBe(BROKEN);
    expect(failed.error).not.toBeNull();
    await screenshot('player-error.png');
    await (await session.find(css('.player-retry'))).click();
    // A new build: the card goes while it loads, and comes back when the stream fails again.
    await session.waitFor<boolean>(
      `return document.querySelector('.player-error-card') === null;`,
      (gone) => gone,
    );
    const again = await session.waitFor<PlayerState>(
      PLAYER_STATE,
      (state) => state.error !== null,
      60_000,
    );
    expect(again.error).not.toBeNull();
  }, 200_000);

  it('enters and leaves full screen with F, then Escape returns to the guide as it was', async () => {
    const fullscreen = () =>
      session.run<boolean>(`${RAW_CALL} return (await call('window.isFullscreen')).value;`);
    await session.pressKeys(['f']);
    await session.waitFor<boolean>(
      `${RAW_CALL} return (await call('window.isFullscreen')).value;`,
      (value) => value,
    );
    expect(await fullscreen()).toBe(true);
    await session.pressKeys(['f']);
    await session.waitFor<boolean>(
      `${RAW_CALL} return (await call('window.isFullscreen')).value;`,
      (value) => !value,
    );
    expect(await fullscreen()).toBe(false);

    // Escape in full screen leaves it first; a second Escape closes the player.
    await session.pressKeys(['f']);
    await session.waitFor<boolean>(
      `${RAW_CALL} return (await call('window.isFullscreen')).value;`,
      (value) => value,
    );
    await new Promise((done) => setTimeout(done, 500));
    await session.pressKeys([keys.Escape]);
    await session.waitFor<boolean>(
      `${RAW_CALL} return (await call('window.isFullscreen')).value;`,
      (value) => !value,
    );
    expect(
      await session.run<boolean>(`return document.querySelector('.player-overlay') !== null;`),
    ).toBe(true);
    const scroll = await session.run<{ left: number; top: number }>(`
      const scroller = document.querySelector('[data-testid="guide-scroll"]');
      return { left: scroller.scrollLeft, top: scroller.scrollTop };`);
    await new Promise((done) => setTimeout(done, 500));
    await session.pressKeys([keys.Escape]);
    const after = await session.waitFor<{ open: boolean; left: number; top: number }>(
      `const scroller = document.querySelector('[data-testid="guide-scroll"]');
       return { open: document.querySelector('.player-overlay') !== null,
                left: scroller.scrollLeft, top: scroller.scrollTop };`,
      (state) => !state.open,
    );
    expect(after).toEqual({ open: false, ...scroll });
    // Nothing plays on once the player is gone.
    expect(await session.run<number>(`return document.querySelectorAll('video').length;`)).toBe(0);
  }, 90_000);
});
