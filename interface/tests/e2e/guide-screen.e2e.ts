// The guide screen in the real window over a seeded 100,000-channel connection, driven as a user
// would: from the keyboard alone to a channel found by the search and one found by Quick Tune, a
// reminder set from a programme's detail, the region and category filter, and pictures of the
// top bar and every panel in each theme (artifacts/guide-screen).
//
// "Watching" is the root's play request: it puts the channel first in the recently watched list
// before the player opens, so the check holds with or without a player screen on top.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { demoChannel, startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import { themeTable } from '../../shell/themes.ts';
import {
  SEED_CONNECTION,
  artifactsDir,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { Keys, button, css, type Session } from './webdriver.ts';

const PRODUCT_PAGE = 'velomir://localhost/index.html';
const CHANNELS = 100_000;

// What choosing a theme in the settings does: its colours set on the root element at once.
const APPLY_THEME = `
  const [variables] = arguments;
  for (const [name, value] of Object.entries(variables)) document.documentElement.style.setProperty(name, value);`;

const pictures = join(artifactsDir, 'guide-screen');
mkdirSync(pictures, { recursive: true });

async function shot(session: Session, name: string): Promise<void> {
  // Lets the entrance of a panel settle; a window the shell is not drawing may hold frames back.
  await session.run(`await Promise.race([
      new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      new Promise((done) => setTimeout(done, 1000)),
    ]);
    await new Promise((done) => setTimeout(done, 300));`);
  writeFileSync(join(pictures, name), await session.screenshot());
}

const READ_STATE = `
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  const recent = JSON.parse(localStorage.getItem('velomir-recently-watched-seeded') ?? '[]');
  return {
    count: text('.guide-channel-count'),
    active: document.activeElement?.textContent ?? null,
    activeTag: document.activeElement?.tagName ?? null,
    dialogs: [...document.querySelectorAll('[role="dialog"]')].map((dialog) => dialog.getAttribute('aria-label')),
    watched: recent[0]?.channelId ?? null,
    focusedRow: Number(document.querySelector('.channel-item.is-focused')?.dataset.rowIndex ?? -1),
    focusedProgram: document.querySelector('.program-block.is-focused')?.dataset.programId ?? null,
    picker: text('.region-picker-label'),
  };`;

interface Shown {
  count: string | null;
  active: string | null;
  activeTag: string | null;
  dialogs: (string | null)[];
  watched: string | null;
  focusedRow: number;
  focusedProgram: string | null;
  picker: string | null;
}

describe('the guide screen over 100,000 channels', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;
  const state = () => session.run<Shown>(READ_STATE);
  const waitFor = async (accept: (shown: Shown) => boolean, limitMs = 15_000) => {
    const shown = await session.waitFor<Shown>(READ_STATE, accept, limitMs);
    if (!accept(shown))
      throw new Error(`the guide screen never got there: ${JSON.stringify(shown)}`);
    return shown;
  };
  /** The guide drawn with programmes and nothing loading any more. */
  const waitForGuide = () =>
    session.waitFor<boolean>(
      `return document.querySelector('.guide-channel-count')?.textContent === '${CHANNELS} channels' &&
         document.querySelectorAll('[data-program-id]').length > 0 &&
         document.querySelector('.guide-status') === null;`,
      (ready) => ready,
      120_000,
    );

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(60_000);
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/playlist.m3u?channels=${CHANNELS}&guide=0`,
      `${provider.url}/guide.xml?channels=300&days=2`,
    );
    await waitForGuide();
  }, 180_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('goes from the keyboard alone to a channel found by the search, then by Quick Tune', async () => {
    const searched = demoChannel(123);
    await session.press([Keys.control, 'f']);
    expect((await waitFor((shown) => shown.activeTag === 'INPUT')).activeTag).toBe('INPUT');
    await session.press(searched.name);
    // The first match is the channel itself: the catalogue's order puts it before 1230 and on.
    await waitFor((shown) => shown.count !== `${CHANNELS} channels`);
    await shot(session, 'search.png');
    // Down leaves the field for the grid, whose focus is on the first row's programme now.
    await session.press(Keys.arrowDown);
    const inGrid = await waitFor((shown) => shown.activeTag === 'BODY');
    expect(inGrid.focusedRow).toBe(0);
    expect(inGrid.focusedProgram).toMatch(/^ch123\.demo-/);

    await session.press(Keys.enter);
    const detail = await waitFor((shown) => shown.active === 'Watch Now');
    expect(detail.dialogs).toHaveLength(1);
    await session.press(Keys.enter);
    expect((await waitFor((shown) => shown.watched === 'm3u-123')).watched).toBe('m3u-123');
    // The first play also loads the player's script; the keys below are for the player.
    await session.waitFor<boolean>(
      `return document.querySelector('.player-overlay') !== null;`,
      (shown) => shown,
    );

    // Quick Tune works over the guide and, once there is one, over the player alike.
    const tuned = demoChannel(98_765);
    await session.press([Keys.control, ' ']);
    await waitFor((shown) => shown.dialogs.includes('Quick Tune') && shown.activeTag === 'INPUT');
    await session.press(tuned.name);
    // The exact name scores highest; it is the selected first result.
    await session.waitFor<number>(
      `return document.querySelectorAll('[role="option"][aria-selected="true"]').length;`,
      (selected) => selected === 1,
    );
    await session.press(Keys.enter);
    const watching = await waitFor((shown) => shown.watched === 'm3u-98765');
    expect(watching.watched).toBe('m3u-98765');
    expect(watching.dialogs).not.toContain('Quick Tune');
  }, 120_000);

  it('opens a programme with Enter, sets a reminder and shows the bell in the grid', async () => {
    await session.navigate(PRODUCT_PAGE);
    await waitForGuide();
    // Row 0's programme airing now, then the next one: a programme still to come.
    await session.press(Keys.arrowRight);
    const next = await waitFor((shown) => shown.focusedProgram !== null);
    const programId = next.focusedProgram ?? '';
    await session.press(Keys.enter);
    await waitFor((shown) => shown.active === 'Watch Now');
    await session.press(Keys.tab);
    expect((await waitFor((shown) => shown.active === '🔕 Remind Me')).active).toBe('🔕 Remind Me');
    await session.press(Keys.enter);
    await waitFor((shown) => shown.active === '🔔 Reminder Set');
    await shot(session, 'detail-reminder.png');
    await session.press(Keys.escape);
    const title = await session.waitFor<string | null>(
      `return document.querySelector('[data-program-id="${programId}"]')?.textContent ?? null;`,
      (text) => text?.startsWith('🔔') === true,
    );
    expect(title?.startsWith('🔔')).toBe(true);
    expect((await state()).dialogs).toEqual([]);
  }, 120_000);

  it('filters by a region and then one of its categories', async () => {
    const regionCard = {
      using: 'xpath',
      value: `//button[contains(@class,'region-card')][.//span[normalize-space(.)='United States']]`,
    } as const;
    const toggle = await session.find(css('.region-picker-toggle'));
    await toggle.click();
    await (await session.find(regionCard)).click();
    await (await session.find(button('All United States'))).click();
    const region = await waitFor((shown) => shown.picker === 'United States (all)');
    // Every tenth demo channel is in the United States.
    expect(region.count).toBe(`${CHANNELS / 10} channels`);

    await toggle.click();
    await (await session.find(regionCard)).click();
    // The category search has the keyboard as soon as the region's view opens.
    await session.press('new');
    await shot(session, 'picker-categories.png');
    await (
      await session.find({
        using: 'xpath',
        value: `//button[contains(@class,'category-item')][normalize-space(.)='News']`,
      })
    ).click();
    const category = await waitFor((shown) => shown.picker === 'United States › News');
    const groups = await session.run<string[]>(
      `return [...document.querySelectorAll('.channel-group')].map((group) => group.textContent);`,
    );
    expect(groups.length).toBeGreaterThan(0);
    expect(new Set(groups)).toEqual(new Set(['News']));
    expect(Number(category.count?.split(' ')[0])).toBeLessThan(CHANNELS / 10);
    await session.press('r');
    await waitFor((shown) => shown.picker === 'All Channels');
  }, 120_000);

  it('pictures the top bar and every panel in each theme', async () => {
    await session.navigate(PRODUCT_PAGE);
    await waitForGuide();
    for (const theme of themeTable) {
      await session.run(APPLY_THEME, theme.variables);
      // A filter on: its button highlighted and Reset shown.
      await session.press('h');
      await waitFor((shown) => shown.count !== `${CHANNELS} channels`);
      await shot(session, `${theme.id}-top-bar.png`);
      await session.press('h');
      await waitFor((shown) => shown.count === `${CHANNELS} channels`);

      await (await session.find(css('.region-picker-toggle'))).click();
      await waitFor((shown) => shown.dialogs.includes('Select Region'));
      await shot(session, `${theme.id}-picker.png`);
      await session.press(Keys.escape);
      // The toggle keeps the keyboard after Escape; the next keys are the grid's.
      await session.run(`document.activeElement?.blur();`);
      await waitFor((shown) => shown.dialogs.length === 0 && shown.activeTag === 'BODY');

      await session.press(Keys.enter);
      await waitFor((shown) => shown.active === 'Watch Now');
      await shot(session, `${theme.id}-detail.png`);
      await session.press(Keys.escape);
      await waitFor((shown) => shown.dialogs.length === 0);

      await session.press('i');
      await waitFor((shown) => shown.active === 'Watch Channel');
      await shot(session, `${theme.id}-channel-info.png`);
      await session.press(Keys.escape);
      await waitFor((shown) => shown.dialogs.length === 0);

      await session.press('/');
      await waitFor((shown) => shown.activeTag === 'INPUT');
      await session.press('news one');
      await session.waitFor<number>(
        `return document.querySelectorAll('.quick-tune-result').length;`,
        (results) => results === 10,
      );
      await shot(session, `${theme.id}-quick-tune.png`);
      await session.press(Keys.escape);
      await waitFor((shown) => shown.dialogs.length === 0);

      await session.press('?');
      await waitFor((shown) => shown.dialogs.includes('Keyboard Shortcuts'));
      await shot(session, `${theme.id}-shortcuts.png`);
      await session.press(Keys.escape);
      expect((await waitFor((shown) => shown.dialogs.length === 0)).dialogs).toEqual([]);
    }
  }, 600_000);
});
