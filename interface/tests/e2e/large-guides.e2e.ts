// Guides read by the host in the real window: a gzip-packed guide fills the grid, the next start
// draws the cached programmes in its first screen, a damaged cache file is ignored, and an entity
// bomb ends with a plain status while the channels stay usable.
import { readdirSync, readFileSync, rmSync, truncateSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import { SEED_CONNECTION, hostBinary, startEnvironment, type Environment } from './harness.ts';
import { type Session } from './webdriver.ts';

interface GuideView {
  programs: number;
  status: string | null;
  count: string | null;
}

const READ_GUIDE = `
  return {
    programs: document.querySelectorAll('[data-program-id]').length,
    status: document.querySelector('.guide-status')?.textContent ?? null,
    count: document.querySelector('.guide-channel-count')?.textContent ?? null,
  };`;

const CHANNELS = 2000;

describe('large guides read by the host', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;
  let guideFolder: string;

  const view = (accept: (seen: GuideView) => boolean, limitMs = 60_000) =>
    session.waitFor<GuideView>(READ_GUIDE, accept, limitMs);

  async function restart(): Promise<void> {
    await session.close();
    session = await environment.driver.newSession(hostBinary);
  }

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    guideFolder = join(environment.dataHome, '..', 'cache', 'org.velomir.Velomir', 'guides');
    session = await environment.driver.newSession(hostBinary);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('fills the grid from a 50 MB guide sent gzip-packed', async () => {
    await session.find({ using: 'css selector', value: 'body' });
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/playlist.m3u?channels=${CHANNELS}&guide=0`,
      // Slow to answer, so that the next start's refresh can be told from the cache.
      `${provider.url}/delay/3000/guide.xml.gz?channels=${CHANNELS}&days=7&mb=50`,
    );
    const loaded = await view((seen) => seen.programs > 0 && seen.status === null, 120_000);
    expect(loaded.programs).toBeGreaterThan(0);
    expect(loaded.count).toBe(`${CHANNELS} channels`);
    expect(readdirSync(guideFolder)).toHaveLength(1);
  }, 150_000);

  it('draws the cached programmes in the first screen of the next start', async () => {
    await restart();
    const first = await view((seen) => seen.programs > 0, 20_000);
    // Drawn while the slow download has not even answered: they came from the cache.
    expect(first.status).toBe('Refreshing guide data...');
    await view((seen) => seen.status === null, 120_000);
  }, 150_000);

  it('ignores a cache file cut in half and loads the guide again', async () => {
    const [name = ''] = readdirSync(guideFolder);
    const file = join(guideFolder, name);
    truncateSync(file, Math.floor(readFileSync(file).length / 2));
    await restart();
    const first = await view((seen) => seen.count === `${CHANNELS} channels`, 20_000);
    expect(first.programs).toBe(0);
    expect(first.status).not.toBe('Refreshing guide data...');
    const loaded = await view((seen) => seen.programs > 0 && seen.status === null, 120_000);
    expect(loaded.programs).toBeGreaterThan(0);
  }, 150_000);

  it('refuses an entity bomb with a plain status within seconds, the channels still usable', async () => {
    // Without a cached guide, whose programmes a failed refresh would keep.
    rmSync(guideFolder, { recursive: true, force: true });
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/playlist.m3u?channels=300&guide=0`,
      `${provider.url}/guide.xml?bomb=1`,
    );
    const started = Date.now();
    const refused = await view((seen) => seen.status?.includes('refused') === true, 20_000);
    expect(Date.now() - started).toBeLessThan(10_000);
    expect(refused.status).toBe('EPG load failed: The guide was refused: it expands too far');
    const scrolled = await session.run<number>(`
      const scroller = document.querySelector('[data-testid="guide-scroll"]');
      scroller.scrollTop = 2000;
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      return scroller.scrollTop;`);
    expect(scrolled).toBeGreaterThan(0);
  }, 60_000);
});
