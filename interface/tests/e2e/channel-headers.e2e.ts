// Channels whose provider locks its streams to a User-Agent or a Referer, in the real window: the
// demo provider's playlist asks for the headers in each form a playlist can, the guide lists the
// channels, and each plays because every playlist and segment request of its stream carries what
// its entry asked for; the entry that asks for nothing is refused.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { prepareStreams } from '../../../tools/demo-provider/hls.mjs';
import { demoReferer, demoUserAgent } from '../../../tools/demo-provider/request-guards.mjs';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  SEED_CONNECTION,
  artifactsDir,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { button, keys, type Session } from './webdriver.ts';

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
  };`;

interface PlayerState {
  open: boolean;
  channel?: string;
  advancing?: boolean;
}

interface GuardedRequest {
  path: string;
  at: number;
  value: string | null;
  status: number;
}

// The playlist's entries in order, with the stream each one's address names.
const LOCKED = [
  { name: 'Box Agent', stream: '/guarded/user-agent/streams/1/', value: demoUserAgent },
  { name: 'Portal Page', stream: '/guarded/referer/streams/2/', value: demoReferer },
  { name: 'Header Object', stream: '/guarded/user-agent/streams/3/', value: demoUserAgent },
  { name: 'Address Suffix', stream: '/guarded/user-agent/streams/4/', value: demoUserAgent },
];

describe('channels that need request headers', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  const playing = (channel: string) =>
    session.waitFor<PlayerState>(
      PLAYER_STATE,
      (state) => state.channel === channel && state.advancing === true,
      45_000,
    );
  const guarded = async (since: number) =>
    (await (
      await fetch(`${provider.url}/guarded/requests?since=${since}`)
    ).json()) as GuardedRequest[];
  const watch = async (name: string) => {
    const item = await session.find({
      using: 'xpath',
      value: `//*[contains(@class, 'channel-item')][contains(normalize-space(.), '${name}')]`,
    });
    await item.click();
    await (await session.find(button('Watch Channel'))).click();
  };

  beforeAll(async () => {
    mkdirSync(artifactsDir, { recursive: true });
    provider = await startDemoProvider();
    await prepareStreams();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(60_000);
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/headers.m3u`,
      `${provider.url}/guide.xml?channels=5&days=2`,
    );
    await session.waitFor<number>(
      `return document.querySelectorAll('.channel-item').length;`,
      (count) => count === 5,
      60_000,
    );
  }, 300_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('plays each locked channel, its requests carrying what its entry asked for', async () => {
    const since = Date.now();
    await watch(LOCKED[0]?.name ?? '');
    await playing('Box Agent');
    await environment.screenshot(join(artifactsDir, 'player-locked-channel.png'));
    for (const { name } of LOCKED.slice(1)) {
      await session.pressKeys([keys.ArrowDown]);
      await playing(name);
    }
    const requests = await guarded(since);
    for (const { stream, value } of LOCKED) {
      const own = requests.filter(({ path }) => path.startsWith(stream));
      // The master playlist, a media playlist and segments all went through the guard.
      expect(own.some(({ path }) => path.endsWith('/index.m3u8'))).toBe(true);
      expect(own.some(({ path }) => path.endsWith('.ts'))).toBe(true);
      expect(own.filter(({ status }) => status !== 200)).toEqual([]);
      expect(new Set(own.map((request) => request.value))).toEqual(new Set([value]));
    }
  }, 240_000);

  it('is refused on the channel whose entry asks for no headers', async () => {
    await session.pressKeys([keys.Escape]);
    await session.waitFor<boolean>(
      `return document.querySelector('.player-video') === null;`,
      (closed) => closed,
    );
    const since = Date.now();
    await watch('No Headers');
    let refused: GuardedRequest[] = [];
    for (const deadline = Date.now() + 30_000; refused.length === 0 && Date.now() < deadline;) {
      await new Promise((done) => setTimeout(done, 250));
      refused = (await guarded(since)).filter(({ path }) =>
        path.startsWith('/guarded/user-agent/streams/0/'),
      );
    }
    expect(refused.length).toBeGreaterThan(0);
    expect(refused.every(({ status, value }) => status === 403 && value !== demoUserAgent)).toBe(
      true,
    );
  }, 90_000);
});
