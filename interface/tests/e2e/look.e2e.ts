// How the program looks to a new user on a common laptop screen: the wizard's buttons in view at
// 1280 × 720, theme names on one line, time labels not cut by the channel column, the grid back
// on now after the window grows, and the keyboard focus in every theme (pictures for a person).
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  SEED_CONNECTION,
  artifactsDir,
  freePort,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { button, css, type Locator, type Session } from './webdriver.ts';

const screenshots = join(artifactsDir, 'look');
mkdirSync(screenshots, { recursive: true });

async function shot(session: Session, name: string): Promise<void> {
  await session.run(`await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    await new Promise((done) => setTimeout(done, 300));`);
  writeFileSync(join(screenshots, name), await session.screenshot());
}

const field = (label: string): Locator => ({
  using: 'xpath',
  value: `//div[contains(@class,'onboarding-field')][label[normalize-space(text())='${label}']]//input`,
});
const sourceCard = (name: string): Locator => ({
  using: 'xpath',
  value: `//button[.//span[normalize-space(text())='${name}']]`,
});

/** Where now sits in the programme area, as a share of its width from the left. */
const NOW_SHARE = `
  const scroller = document.querySelector('.guide-scroll');
  const line = document.querySelector('.now-line');
  const column = document.querySelector('.time-header-corner').getBoundingClientRect().width;
  const x = line.getBoundingClientRect().left - scroller.getBoundingClientRect().left - column;
  return { share: x / (scroller.clientWidth - column), width: innerWidth };`;

describe('the look on a 1280 × 720 screen', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.setWindowSize(1280, 720);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('keeps the buttons of the Xtream Codes step in view after a server test', async () => {
    await (await session.find(button('Get Started'), 20_000)).click();
    await (await session.find(sourceCard('Xtream Codes'))).click();
    await (await session.find(button('Next'))).click();
    await (await session.find(field('Server URL'))).type(`http://127.0.0.1:${await freePort()}`);
    for (let fallback = 1; fallback <= 2; fallback++) {
      await (await session.find(button('+ Add fallback URL'))).click();
      await (await session.find(field(`Fallback URL ${fallback}`))).type(provider.url);
    }
    await (await session.find(field('Username'))).type('demo');
    await (await session.find(field('Password'))).type('demo');
    await (await session.find(button('Test Connection'))).click();
    await session.find(css('.onboarding-test-results'), 20_000);

    const placement = await session.run<{
      viewport: number;
      card: number;
      buttons: number[];
      buttonsTop: number;
      results: number;
    }>(
      `const card = document.querySelector('.onboarding-card').getBoundingClientRect();
       const buttons = [...document.querySelectorAll('.onboarding-buttons button')];
       return {
         viewport: innerHeight,
         card: card.bottom,
         buttons: buttons.map((b) => b.getBoundingClientRect().bottom),
         buttonsTop: Math.min(...buttons.map((b) => b.getBoundingClientRect().top)),
         results: document.querySelector('.onboarding-test-results').getBoundingClientRect().bottom,
       };`,
    );
    expect(placement.viewport).toBeLessThanOrEqual(720);
    expect(placement.buttons).toHaveLength(3);
    for (const bottom of placement.buttons) expect(bottom).toBeLessThanOrEqual(placement.card);
    expect(placement.card).toBeLessThanOrEqual(placement.viewport);
    // The results are brought into view above the buttons, not left under them.
    expect(placement.results).toBeLessThanOrEqual(placement.buttonsTop);
    await shot(session, 'xtream-tested-1280x720.png');
  }, 60_000);

  it('writes every theme name on one line', async () => {
    await (await session.find(button('Next'))).click();
    await session.find(css('.onboarding-swatch'));
    const names = await session.run<{ name: string; height: number; cut: boolean }[]>(
      `return [...document.querySelectorAll('.onboarding-swatch-name')].map((name) => ({
         name: name.textContent,
         height: Math.round(name.getBoundingClientRect().height),
         cut: name.scrollWidth > name.clientWidth + 1,
       }));`,
    );
    expect(names.map(({ name }) => name)).toEqual([
      'Dark',
      'OLED Black',
      'Midnight Blue',
      'Emerald',
      'Light',
    ]);
    // One line each, all the same height, none cut short.
    expect(new Set(names.map(({ height }) => height)).size).toBe(1);
    expect(names.filter(({ cut }) => cut)).toEqual([]);
    await shot(session, 'theme-step.png');
  });

  it('opens a guide whose time labels are never cut by the channel column', async () => {
    await (await session.find(button('Next'))).click();
    await (await session.find(button('Open Guide'), 40_000)).click();
    await session.waitFor<number>(
      `return document.querySelectorAll('[data-program-id]').length;`,
      (count) => count > 0,
      30_000,
    );
    const cut = await session.run<string[]>(
      `const corner = document.querySelector('.time-header-corner').getBoundingClientRect();
       return [...document.querySelectorAll('.time-slot-label')]
         .filter((label) => getComputedStyle(label).visibility !== 'hidden')
         .filter((label) => {
           const box = label.getBoundingClientRect();
           return box.right > corner.right && box.left < corner.right - 0.5;
         })
         .map((label) => label.textContent);`,
    );
    expect(cut).toEqual([]);
    await shot(session, 'guide-1280x720.png');
  }, 90_000);

  it('puts the grid back on now when the window grows', async () => {
    const before = await session.run<{ share: number; width: number }>(NOW_SHARE);
    expect(before.share).toBeCloseTo(0.25, 1);
    await session.maximize();
    const after = await session.waitFor<{ share: number; width: number }>(
      NOW_SHARE,
      (seen) => seen.width > before.width + 100 && Math.abs(seen.share - 0.25) < 0.02,
      10_000,
    );
    expect(after.share).toBeCloseTo(0.25, 1);
  });

  it('shows the keyboard focus in every theme', async () => {
    // Without a keyring the Xtream Codes password lasted only for its run; a playlist needs none.
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/playlist.m3u?channels=30`,
      `${provider.url}/guide.xml?channels=30&days=2`,
    );
    for (const theme of ['dark', 'oled', 'midnight', 'emerald', 'light']) {
      await session.run(
        `window.velomirBeforeReload = true;
         localStorage.setItem('velomir-theme', arguments[0]);
         location.reload();`,
        theme,
      );
      // The new page, once its guide is drawn with the first channel's programme in focus.
      const seen = await session.waitFor<{ focused: boolean; scheme: string; theme: string }>(
        `return {
           focused: window.velomirBeforeReload === undefined &&
             document.querySelector('.program-block.is-focused') !== null,
           scheme: getComputedStyle(document.documentElement).colorScheme,
           theme: localStorage.getItem('velomir-theme'),
         };`,
        (state) => state.focused && state.theme === theme,
        30_000,
      );
      expect(seen.scheme).toBe(theme === 'light' ? 'light' : 'dark');
      await shot(session, `focus-${theme}.png`);
    }
  }, 120_000);
});
