// A playlist that names several guides, in the real window against the demo provider: one guide
// is missing, another names its channels under ids of its own. The guide shows the programmes
// of the guides that loaded, matches channels by name, says which guide failed, and caches
// every guide for the next start.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  SEED_CONNECTION,
  artifactsDir,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { type Session } from './webdriver.ts';

const APP_PAGE = 'velomir://localhost/index.html';
const screenshots = join(artifactsDir, 'several-guides');
mkdirSync(screenshots, { recursive: true });

interface SeenGuide {
  status: string | null;
  demoProgrammes: number;
  namedTitles: string[];
}

const READ_GUIDE = `
  const blocks = (prefix) => [...document.querySelectorAll('[data-program-id]')]
    .filter((block) => block.getAttribute('data-program-id').startsWith(prefix));
  return {
    status: document.querySelector('.guide-status')?.textContent ?? null,
    demoProgrammes: blocks('ch0.demo-').length,
    namedTitles: [...new Set(blocks('nord.playlist-').map((block) => block.textContent))],
  };`;

describe('a playlist with several guides', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('shows the guides that loaded, matches by name and names the one that failed', async () => {
    await session.navigate(APP_PAGE);
    await session.run(SEED_CONNECTION, `${provider.url}/several-guides.m3u?channels=10`, '');
    // The status stays eight seconds: it is looked for as soon as it can appear.
    const seen = await session.waitFor<SeenGuide>(
      READ_GUIDE,
      (view) => view.status?.includes('could not load') === true,
      40_000,
    );
    const host = new URL(provider.url).host;
    expect(seen.status).toBe(
      'EPG loaded: 13 channels with guide data (3 matched by name); ' +
        `could not load ${host}/missing-guide.xml: EPG download failed: 404`,
    );
    // The token in the failed guide's address is never shown.
    expect(seen.status).not.toContain('secret');
    expect(seen.demoProgrammes).toBeGreaterThan(0);
    expect(seen.namedTitles.length).toBeGreaterThan(0);
    expect(seen.namedTitles.every((title) => title.includes('Tele Nord Hour'))).toBe(true);
    await session.run(`await new Promise((done) => setTimeout(done, 300));`);
    writeFileSync(join(screenshots, 'several-guides.png'), await session.screenshot());
  }, 90_000);

  it('caches every guide that loaded, channel elements included, for the next start', async () => {
    await session.navigate(HARNESS_PAGE);
    const cached = await session.run<{ keys: number; named: boolean; channels: string[] }>(
      `${LOAD_MODULES}
       const { readGuideCache } = await load('guide-data/guide-cache');
       const { guideChannelsOf } = await load('guide-data/guide-channels');
       const guide = await readGuideCache('seeded', 3);
       return {
         keys: guide?.size ?? 0,
         named: guide?.has('tele-nord.guide') ?? false,
         channels: [...guideChannelsOf(guide ?? new Map()).keys()].filter((id) => id.endsWith('.guide')),
       };`,
    );
    expect(cached).toEqual({
      keys: 13,
      named: true,
      channels: ['tele-nord.guide', 'canal-sud.guide', 'musica-uno.guide'],
    });
  }, 60_000);
});
