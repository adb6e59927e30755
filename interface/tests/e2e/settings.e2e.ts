// The settings panel in the real window: every tab drawn, theme and density applied to the guide,
// favourites exported to a file and imported into another connection through the host's own file
// dialogs (answered with xdotool, as a user would type a path), a malformed file refused, and a
// connection removed with its lists.
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import { artifactsDir, hostBinary, startEnvironment, type Environment } from './harness.ts';
import { button, type Session } from './webdriver.ts';

const screenshots = join(artifactsDir, 'settings');
mkdirSync(screenshots, { recursive: true });

const SEED = `
  const [first, second] = arguments;
  localStorage.setItem('velomir-connections', JSON.stringify([
    { id: 'first', type: 'm3u', name: 'First', createdAt: 1, playlistUrl: first },
    { id: 'second', type: 'm3u', name: 'Second', createdAt: 2, playlistUrl: second },
  ]));
  localStorage.setItem('velomir-active-connection', 'first');
  localStorage.setItem('velomir-favorites-first', JSON.stringify(['m3u-1', 'm3u-3']));
  location.reload();`;

const openSettings = (tab: string) =>
  `document.dispatchEvent(new CustomEvent('velomir-open-settings', { detail: { tab: '${tab}' } }));
   return null;`;
const STATUS = `return document.querySelector('.settings-status')?.textContent ?? null;`;
const CHANNEL_COUNT = `return document.querySelector('.guide-channel-count')?.textContent ?? '';`;

describe('settings panel', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  const xdotool = (...args: string[]) =>
    spawnSync('xdotool', args, {
      env: { ...process.env, DISPLAY: environment.display },
      timeout: 20_000,
    });

  /** Types `path` into the host's file dialog named `title` and accepts it. */
  async function answerFileDialog(title: 'Open' | 'Save', path: string): Promise<void> {
    const found = xdotool('search', '--sync', '--onlyvisible', '--name', `^${title}$`);
    const dialog = found.stdout.toString().trim().split('\n')[0];
    if (!dialog) throw new Error(`no ${title} dialog appeared`);
    xdotool('windowactivate', '--sync', dialog);
    await new Promise((done) => setTimeout(done, 500));
    // Save: the name field has the focus. Open: Ctrl+L shows the location field.
    xdotool('key', '--clearmodifiers', title === 'Save' ? 'ctrl+a' : 'ctrl+l');
    xdotool('type', '--delay', '20', path);
    await new Promise((done) => setTimeout(done, 300));
    xdotool('key', 'Return');
  }

  async function shot(name: string): Promise<void> {
    await session.run(`await new Promise((done) => setTimeout(done, 300)); return null;`);
    writeFileSync(join(screenshots, name), await session.screenshot());
  }

  async function clickButton(text: string): Promise<void> {
    await (await session.find(button(text))).click();
  }

  async function tab(label: string): Promise<void> {
    await (
      await session.find({
        using: 'xpath',
        value: `//button[@role='tab'][.//span[normalize-space(.)='${label}']]`,
      })
    ).click();
  }

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
    await session.run(
      SEED,
      `${provider.url}/playlist.m3u?channels=6&guide=0`,
      `${provider.url}/playlist.m3u?channels=12&guide=0`,
    );
    await session.waitFor<string>(CHANNEL_COUNT, (text) => text === '6 channels', 60_000);
  }, 90_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  it('opens at the tab an event names, and draws every tab', async () => {
    await session.run(openSettings('about'));
    expect(
      await session.waitFor<string>(
        `return document.querySelector('.settings-content h2')?.textContent ?? '';`,
        (text) => text === 'About Velomir',
      ),
    ).toBe('About Velomir');
    for (const [label, name] of [
      ['General', 'general'],
      ['Playback', 'playback'],
      ['Accounts', 'accounts'],
      ['Connection', 'connection'],
      ['Favorites', 'favorites'],
      ['Reminders', 'reminders'],
      ['About', 'about'],
    ] as const) {
      await tab(label);
      await shot(`tab-${name}.png`);
    }
    await clickButton('← Back to Guide');
    expect(await session.run<boolean>(`return !document.querySelector('.settings-panel');`)).toBe(
      true,
    );
  });

  it('applies a theme and a density to the guide at once', async () => {
    const rowHeight = `return document.querySelector('.guide-row')?.getBoundingClientRect().height ?? 0;`;
    const before = await session.run<number>(rowHeight);
    await session.run(openSettings('general'));
    await clickButton('Light');
    await clickButton('Compact');
    expect(
      await session.run<string>(
        `return getComputedStyle(document.documentElement).getPropertyValue('--epg-bg').trim();`,
      ),
    ).toBe('#f1f5f9');
    await shot('general-light-compact.png');
    await session.run(
      `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return null;`,
    );
    const after = await session.waitFor<number>(rowHeight, (height) => height !== before, 5_000);
    expect(before).toBe(60);
    expect(after).toBe(40);
    expect(
      await session.run<string | null>(`return localStorage.getItem('velomir-density');`),
    ).toBe('compact');
  });

  it('exports favourites, refuses a malformed file and imports into another connection', async () => {
    const exported = join(environment.home, 'favorites-export.json');
    const malformed = join(environment.home, 'malformed.json');
    writeFileSync(malformed, '{"favorites": [ {"id": "m3u-0"');

    await session.run(openSettings('favorites'));
    await clickButton('Export Favorites');
    await answerFileDialog('Save', exported);
    expect(await session.waitFor<string | null>(STATUS, (text) => text !== null, 15_000)).toBe(
      'Exported 2 favorites.',
    );
    const file = JSON.parse(readFileSync(exported, 'utf8')) as {
      version: number;
      favorites: { id: string }[];
    };
    expect(file.version).toBe(1);
    expect(file.favorites.map((entry) => entry.id)).toEqual(['m3u-1', 'm3u-3']);
    await shot('favorites-exported.png');

    await clickButton('Import Favorites');
    await answerFileDialog('Open', malformed);
    expect(
      await session.waitFor<string | null>(
        STATUS,
        (text) => text?.startsWith('Import') ?? false,
        15_000,
      ),
    ).toBe('Import failed — invalid file.');
    expect(
      await session.run<string | null>(`return localStorage.getItem('velomir-favorites-first');`),
    ).toBe('["m3u-1","m3u-3"]');

    // Switch to the other connection, then import the file there.
    await tab('Accounts');
    await clickButton('Switch');
    await session.waitFor<string>(CHANNEL_COUNT, (text) => text === '12 channels', 60_000);
    await session.run(openSettings('favorites'));
    await clickButton('Import Favorites');
    await answerFileDialog('Open', exported);
    expect(
      await session.waitFor<string | null>(
        STATUS,
        (text) => text?.startsWith('Imported') ?? false,
        15_000,
      ),
    ).toBe('Imported 2 favorites.');
    expect(
      await session.run<string | null>(`return localStorage.getItem('velomir-favorites-second');`),
    ).toBe('["m3u-1","m3u-3"]');
    await shot('favorites-imported.png');
  });

  it('removes a connection after confirmation, with its lists', async () => {
    await tab('Accounts');
    const firstRow = `//li[.//button[normalize-space(.)='First']]`;
    await (
      await session.find({
        using: 'xpath',
        value: `${firstRow}//button[normalize-space(.)='Remove']`,
      })
    ).click();
    await shot('accounts-confirm-remove.png');
    await (
      await session.find({
        using: 'xpath',
        value: `${firstRow}//button[normalize-space(.)='Confirm']`,
      })
    ).click();
    const stored = await session.waitFor<{ ids: string[]; favorites: string | null }>(
      `return {
         ids: JSON.parse(localStorage.getItem('velomir-connections') ?? '[]').map((c) => c.id),
         favorites: localStorage.getItem('velomir-favorites-first'),
       };`,
      ({ ids }) => ids.length === 1,
    );
    expect(stored).toEqual({ ids: ['second'], favorites: null });
    expect(await session.run<boolean>(`return !document.querySelector('.settings-panel');`)).toBe(
      true,
    );
    expect(await session.run<string>(CHANNEL_COUNT)).toBe('12 channels');
  });
});
