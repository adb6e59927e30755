// From first start to a full guide, driven through the real window as a user would: the
// onboarding wizard, the guide it opens, and what the next start shows. The demo provider
// stands in for the providers; the test build reads free channels from it on port 8747.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  artifactsDir,
  freePort,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { button, css, type Locator, type Session } from './webdriver.ts';

const freeDirectoryPort = 8747;

/** The input of the wizard field whose label reads `label`. */
const field = (label: string): Locator => ({
  using: 'xpath',
  value: `//div[contains(@class,'onboarding-field')][label[normalize-space(text())='${label}']]//input`,
});
const sourceCard = (name: string): Locator => ({
  using: 'xpath',
  value: `//button[.//span[normalize-space(text())='${name}']]`,
});
const countryChip = (name: string): Locator => ({
  using: 'xpath',
  value: `//button[contains(@class,'onboarding-chip')][contains(normalize-space(.),'${name}')]`,
});

const screenshots = join(artifactsDir, 'application');
mkdirSync(screenshots, { recursive: true });

/** What the page shows, as the web view renders it. */
async function shot(session: Session, name: string): Promise<void> {
  // Lets the last change and any entrance transition reach the screen first.
  await session.run(`await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    await new Promise((done) => setTimeout(done, 400));`);
  writeFileSync(join(screenshots, name), await session.screenshot());
}

interface GuideView {
  rows: number;
  programs: number;
  nowLine: boolean;
  noGuide: number;
  status: string | null;
  count: string | null;
}

const READ_GUIDE = `
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  return {
    rows: document.querySelectorAll('.guide-row[data-row-index]').length,
    programs: document.querySelectorAll('[data-program-id]').length,
    nowLine: document.querySelector('.now-line') !== null,
    noGuide: [...document.querySelectorAll('button, div')].filter((element) =>
      element.textContent === 'No Guide Data — Watch Channel').length,
    status: text('.guide-status'),
    count: text('.guide-channel-count'),
  };`;

function guideView(session: Session, accept: (view: GuideView) => boolean, limitMs = 20_000) {
  return session.waitFor<GuideView>(READ_GUIDE, accept, limitMs);
}

/** Texts the wizard's progress line shows, recorded from now on. */
async function recordProgress(session: Session): Promise<void> {
  await session.run(`
    window.progressTexts = [];
    new MutationObserver(() => {
      const text = document.querySelector('.onboarding-progress')?.textContent;
      if (text && window.progressTexts.at(-1) !== text) window.progressTexts.push(text);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
}

async function welcomeToType(session: Session, shots: string) {
  await (await session.find(button('Get Started'), 20_000)).click();
  await session.find(sourceCard('M3U Playlist'));
  if (shots) await shot(session, `${shots}-2-type.png`);
}

/** Through the theme step (first use) to the done screen; its line is returned. */
async function finishWizard(session: Session, shots: string, beforeLoad?: () => Promise<void>) {
  await (await session.find(button('Next'))).click();
  await session.find(css('.onboarding-swatch'));
  if (shots) await shot(session, `${shots}-4-theme.png`);
  await beforeLoad?.();
  await (await session.find(button('Next'))).click();
  const openGuide = await session.find(button('Open Guide'), 40_000);
  if (shots) await shot(session, `${shots}-5-done.png`);
  const line = await session.run<string>(
    `return [...document.querySelectorAll('.onboarding-subtitle')].map((p) => p.textContent).join(' | ');`,
  );
  return { openGuide, line };
}

describe('first start with an M3U playlist, and the next start', () => {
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

  it('goes from the splash screen through the wizard to a guide with programmes', async () => {
    await session.find(button('Get Started'), 20_000);
    await shot(session, 'm3u-1-welcome.png');
    await welcomeToType(session, 'm3u');
    await (await session.find(sourceCard('M3U Playlist'))).click();
    await (await session.find(button('Next'))).click();
    await (
      await session.find(field('Playlist URL'))
    ).type(`  ${provider.url}/playlist.m3u?channels=300  `);
    // The guide answers late, so that the next start's refresh can be seen.
    await (
      await session.find(field('EPG / XMLTV URL'))
    ).type(`${provider.url}/delay/2000/guide.xml?channels=300&days=2`);
    await shot(session, 'm3u-3-credentials.png');
    const { openGuide, line } = await finishWizard(session, 'm3u');
    expect(line).toContain('300 channels loaded from M3U Playlist');

    await openGuide.click();
    const view = await guideView(session, (seen) => seen.programs > 0 && seen.nowLine);
    expect(view.programs).toBeGreaterThan(0);
    expect(view.nowLine).toBe(true);
    expect(view.rows).toBeGreaterThan(5);
    // The wizard brought programmes, so only channels with guide data are listed.
    expect(view.count).toBe('300 channels');
    await shot(session, 'm3u-6-guide.png');
  }, 120_000);

  it('shows the cached programmes at once on the next start while it refreshes', async () => {
    await session.close();
    session = await environment.driver.newSession(hostBinary);
    const view = await guideView(session, (seen) => seen.programs > 0);
    // Programmes are drawn while the slow guide download is still running: they came from the
    // cache.
    expect(view.programs).toBeGreaterThan(0);
    expect(view.status).toBe('Refreshing guide data...');
    await shot(session, 'm3u-7-restart.png');
    const refreshed = await guideView(session, (seen) => seen.status === null, 30_000);
    expect(refreshed.programs).toBeGreaterThan(0);
  }, 60_000);

  it('draws each density', async () => {
    const heights: number[] = [];
    for (const density of ['compact', 'comfortable', 'spacious']) {
      await session.run(
        `localStorage.setItem('velomir-density', arguments[0]); location.reload();`,
        density,
      );
      // The reloaded page, once its guide is drawn with programmes and the refresh has ended.
      const height = await session.waitFor<number>(
        `const row = document.querySelector('.guide-row[data-row-index]');
         const ready = document.documentElement.classList.contains('density-' + arguments[0]) &&
           row !== null && document.querySelector('[data-program-id]') !== null &&
           document.querySelector('.guide-status') === null;
         return ready ? row.getBoundingClientRect().height : 0;`,
        (value) => value > 0,
        30_000,
        density,
      );
      heights.push(height);
      await shot(session, `guide-density-${density}.png`);
    }
    const [compact = 0, comfortable = 0, spacious = 0] = heights;
    expect(compact).toBeLessThan(comfortable);
    expect(comfortable).toBeLessThan(spacious);
  }, 120_000);
});

describe('an Xtream Codes account behind a dead primary server', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment({ keyring: true });
    session = await environment.driver.newSession(hostBinary);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('tests amber, loads through the fallback and keeps the password out of local storage', async () => {
    const dead = `http://127.0.0.1:${await freePort()}`;
    // A slow fallback, so each progress text stays long enough to be seen.
    const fallback = `${provider.url}/delay/700`;
    await welcomeToType(session, '');
    await (await session.find(sourceCard('Xtream Codes'))).click();
    await (await session.find(button('Next'))).click();
    await (await session.find(field('Server URL'))).type(dead);
    await (await session.find(button('+ Add fallback URL'))).click();
    await (await session.find(field('Fallback URL 1'))).type(`${fallback}/player_api.php`);
    await (await session.find(field('Username'))).type('demo');
    await (await session.find(field('Password'))).type('demo');
    expect(await (await session.find(button('Next'))).enabled()).toBe(false);
    await (await session.find(button('Test Connection'))).click();
    const results = await session.find(css('.onboarding-test-results'), 20_000);
    expect(
      await session.run<string>(
        `return document.querySelector('.onboarding-test-results').className;`,
      ),
    ).toContain('some-reachable');
    expect(await results.text()).toMatch(/Fallback 1\s*\d+\s*ms/);
    await shot(session, 'xtream-3-tested.png');

    const { openGuide, line } = await finishWizard(session, '', () => recordProgress(session));
    expect(line).toContain('200 channels loaded from Xtream Codes');
    const progress = await session.run<string[]>('return window.progressTexts;');
    // "Connected via fallback 1 server" is replaced by the next text in the same turn, so it is
    // never drawn on its own.
    expect(progress.slice(0, 4)).toEqual([
      'Trying primary server...',
      'Trying fallback 1 server...',
      'Loading channels...',
      '200 channels loaded',
    ]);
    await openGuide.click();
    await guideView(session, (seen) => seen.rows > 0);
    await shot(session, 'xtream-6-guide.png');

    const stored = await session.run<{ list: string; id: string }>(
      `const list = localStorage.getItem('velomir-connections');
       return { list, id: JSON.parse(list)[0].id };`,
    );
    const saved = JSON.parse(stored.list) as { server: string; password?: string }[];
    expect(saved[0]?.server).toBe(fallback);
    expect(saved[0]?.password).toBeUndefined();
    expect(stored.list).not.toContain('"password"');

    // The password is in the Secret Service, readable through the host.
    await session.navigate(HARNESS_PAGE);
    const secret = await session.run<string | null>(
      `${LOAD_MODULES}
       const { readSecret } = await load('native/credentials');
       return readSecret(arguments[0]);`,
      stored.id,
    );
    expect(secret).toBe('demo');
  }, 120_000);
});

describe('free channels of two countries, and a guide that answers 404', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  beforeAll(async () => {
    provider = await startDemoProvider({ port: freeDirectoryPort });
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('loads the chosen countries from the directory', async () => {
    await welcomeToType(session, '');
    await (await session.find(sourceCard('Free Channels'))).click();
    await (await session.find(button('Next'))).click();
    const search = await session.find(css('.onboarding-search'));
    await search.type('germ');
    await (await session.find(countryChip('Germany'))).click();
    await search.clear();
    await search.type('king');
    await (await session.find(countryChip('United Kingdom'))).click();
    expect(await (await session.find(css('.onboarding-hint'))).text()).toBe('2 countries selected');
    await shot(session, 'free-3-countries.png');
    const { openGuide, line } = await finishWizard(session, '');
    expect(line).toContain('10 channels loaded from Free Channels');
    await openGuide.click();
    const view = await guideView(session, (seen) => seen.rows === 10 && seen.status === null);
    expect(view).toMatchObject({ rows: 10, programs: 0, count: '10 channels', status: null });
    expect(view.noGuide).toBeGreaterThan(0);
    await shot(session, 'free-6-guide.png');
  }, 120_000);

  it('shows a guide download answered with 404 for eight seconds', async () => {
    // A second start with a playlist whose guide is missing: the connection is replaced by
    // going through the wizard again on a fresh profile.
    await session.run(`localStorage.clear(); location.reload();`);
    await welcomeToType(session, '');
    await (await session.find(sourceCard('M3U Playlist'))).click();
    await (await session.find(button('Next'))).click();
    await (
      await session.find(field('Playlist URL'))
    ).type(`${provider.url}/playlist.m3u?channels=20`);
    await (await session.find(field('EPG / XMLTV URL'))).type(`${provider.url}/fault/status/404`);
    const { openGuide, line } = await finishWizard(session, '');
    // The wizard finishes with the channels alone.
    expect(line).toContain('20 channels loaded from M3U Playlist');
    await openGuide.click();

    await session.close();
    session = await environment.driver.newSession(hostBinary);
    const failed = await guideView(session, (seen) => seen.status?.startsWith('EPG') === true);
    // Timed from the moment the text was seen: the screenshot may take seconds of the eight.
    const started = Date.now();
    expect(failed.status).toBe('EPG load failed: EPG download failed: 404');
    await shot(session, 'guide-404.png');
    const cleared = await guideView(session, (seen) => seen.status === null, 15_000);
    expect(cleared.status).toBeNull();
    expect(Date.now() - started).toBeGreaterThan(5_000);
  }, 120_000);
});
