import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import { getDensity, setDensity } from '../guide/density';
import { installFakeHost, type FakeHost, type OpHandler } from '../native/testing/fake-host';
import { setReminderConnection } from '../reminders/reminder-connection';
import { addFollow, addReminder, listReminders } from '../reminders/reminders';
import type { Channel } from '../sources/channel';
import type { Connection } from '../sources/connection';
import { getActiveConnectionId, listConnections } from '../sources/connection-registry';
import { SettingsPanel, type SettingsPanelProps } from './SettingsPanel';
import type { SettingsTab } from './settings-tabs';

const NOW = Date.UTC(2026, 4, 20, 12, 0);
const HOUR = 3_600_000;

const channels: Channel[] = [
  { id: 'm3u-1', name: 'News One', streamUrl: 'http://127.0.0.1:9/1.m3u8', number: 1 },
  { id: 'm3u-2', name: 'Sport Two', streamUrl: 'http://127.0.0.1:9/2.m3u8', number: 2 },
  { id: 'm3u-3', name: 'Film Three', streamUrl: 'http://127.0.0.1:9/3.m3u8', number: 3 },
];

const connections: Connection[] = [
  { id: 'a', type: 'm3u', name: 'Home', createdAt: 1, playlistUrl: 'http://127.0.0.1:9/a.m3u' },
  {
    id: 'b',
    type: 'xtream',
    name: 'Provider',
    createdAt: 2,
    server: 'http://primary.example:8080',
    username: 'user',
    password: '',
    fallbackServers: ['http://backup.example:8080'],
  },
  { id: 'c', type: 'free', name: '', createdAt: 3, countries: ['de', 'fr'] },
];

let host: FakeHost | undefined;
let props: SettingsPanelProps;

function seed(activeId: string) {
  localStorage.setItem('velomir-connections', JSON.stringify(connections));
  localStorage.setItem('velomir-active-connection', activeId);
}

function open(tab?: SettingsTab, ops: Record<string, OpHandler> = {}) {
  host = installFakeHost({ ops });
  props = {
    onClose: vi.fn(),
    onDensityChange: vi.fn(),
    onSwitchAccount: vi.fn(),
    onAddConnection: vi.fn(),
    onRemoveConnection: vi.fn(),
    ...(tab ? { defaultTab: tab } : {}),
  };
  render(<SettingsPanel {...props} />);
  return userEvent.setup({ delay: null });
}

const content = () => screen.getByRole('tabpanel');
const status = () => within(content()).queryByRole('status')?.textContent ?? null;
const favorites = () => [...guideStore.getState().favorites].sort();

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, shouldAdvanceTime: true });
  localStorage.clear();
  seed('a');
  setReminderConnection('a');
  act(() => {
    guideStore.getState().switchConnection('a');
    guideStore.getState().setEPGData({ channels, programs: new Map() });
    guideStore.getState().setFavorites(new Set(['m3u-1', 'm3u-3']));
  });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  host?.uninstall();
  host = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('SettingsPanel', () => {
  it('lists the seven tabs in order and opens at the tab it is given', () => {
    open('about');
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual([
      '⚙General',
      '▶Playback',
      '👤Accounts',
      '🌐Connection',
      '★Favorites',
      '🔔Reminders',
      'ℹAbout',
    ]);
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe('ℹAbout');
    expect(screen.getByRole('heading', { name: 'About Velomir' })).toBeTruthy();
  });

  it.each([
    ['Back to Guide', () => fireEvent.click(screen.getByRole('button', { name: /Back to Guide/ }))],
    ['the dimmed area', () => fireEvent.click(document.querySelector('.settings-overlay')!)],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('closes on %s', (_, close) => {
    open();
    close();
    expect(props.onClose).toHaveBeenCalledTimes(1);
  });

  it('saves theme and density at once and reports the density', async () => {
    setDensity('comfortable');
    const user = open();
    await user.click(screen.getByRole('button', { name: 'Light' }));
    expect(localStorage.getItem('velomir-theme')).toBe('light');
    expect(document.documentElement.style.getPropertyValue('--epg-bg')).toBe('#f1f5f9');
    await user.click(screen.getByRole('button', { name: 'Compact' }));
    expect(getDensity()).toBe('compact');
    expect(props.onDensityChange).toHaveBeenCalledWith('compact');
    expect(screen.getByRole('button', { name: 'Compact' }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });

  it('saves playback defaults and shows the saved record', async () => {
    const user = open('playback');
    await user.click(screen.getByRole('button', { name: /^Stable/ }));
    await user.click(screen.getByRole('switch', { name: /Show stream diagnostics/ }));
    await user.click(screen.getByRole('switch', { name: /Prefer stability/ }));
    expect(JSON.parse(localStorage.getItem('velomir-playback-settings')!)).toEqual({
      streamingMode: 'stable',
      preferStability: false,
      showDiagnostics: true,
    });
    expect(screen.getByRole('button', { name: /^Stable/ }).getAttribute('aria-pressed')).toBe(
      'true',
    );
  });
});

describe('Accounts tab', () => {
  const row = (name: string) => screen.getByText(name).closest('li')!;

  it('shows every connection with its kind, and the active one', () => {
    open('accounts');
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual([
      'HomeM3UActiveRemove',
      'ProviderXtreamSwitchRemove',
      'Free - DE, FRFreeSwitchRemove',
    ]);
  });

  it('renames an inactive connection without changing which one is active', async () => {
    const user = open('accounts');
    await user.click(screen.getByRole('button', { name: 'Provider' }));
    const field = screen.getByRole('textbox', { name: 'Connection name' });
    expect(document.activeElement).toBe(field);
    await user.clear(field);
    await user.type(field, '  Renamed {Enter}');
    expect(listConnections().map((connection) => connection.name)).toEqual(['Home', 'Renamed', '']);
    expect(getActiveConnectionId()).toBe('a');
    expect(within(row('Home')).getByText('Active')).toBeTruthy();
  });

  it.each([
    ['empty', '{Control>}a{/Control}{Backspace}{Enter}'],
    ['unchanged', '{Enter}'],
  ])('saves nothing for an %s name', async (_, keys) => {
    const user = open('accounts');
    const before = localStorage.getItem('velomir-connections');
    await user.click(screen.getByRole('button', { name: 'Home' }));
    await user.type(screen.getByRole('textbox', { name: 'Connection name' }), keys);
    expect(localStorage.getItem('velomir-connections')).toBe(before);
  });

  it('Escape during a rename only ends the edit', async () => {
    const user = open('accounts');
    await user.click(screen.getByRole('button', { name: 'Home' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it('switches, adds, and removes only after confirmation', async () => {
    const user = open('accounts');
    await user.click(within(row('Provider')).getByRole('button', { name: 'Remove' }));
    await user.click(within(row('Provider')).getByRole('button', { name: 'Cancel' }));
    expect(props.onRemoveConnection).not.toHaveBeenCalled();
    await user.click(within(row('Provider')).getByRole('button', { name: 'Remove' }));
    expect(within(row('Home')).queryByRole('button', { name: 'Confirm' })).toBeNull();
    await user.click(within(row('Provider')).getByRole('button', { name: 'Confirm' }));
    expect(props.onRemoveConnection).toHaveBeenCalledWith('b');
    expect(props.onClose).toHaveBeenCalledTimes(1);
    cleanup();
    const again = open('accounts');
    await again.click(within(row('Provider')).getByRole('button', { name: 'Switch' }));
    expect(props.onSwitchAccount).toHaveBeenCalledWith('b');
    await again.click(screen.getByRole('button', { name: '+ Add Connection' }));
    expect(props.onAddConnection).toHaveBeenCalledTimes(1);
  });
});

describe('Connection tab', () => {
  const rowUrls = () =>
    [...document.querySelectorAll('.settings-server-url')].map((item) => item.textContent);
  const stored = () => listConnections().find((connection) => connection.id === 'b');

  it.each([
    ['a', 'No provider connected.'],
    ['c', 'Connected via Free Channels.'],
  ])('describes connection %s', (id, text) => {
    if (id === 'a') localStorage.removeItem('velomir-active-connection');
    else seed(id);
    open('servers');
    expect(content().textContent).toContain(text);
    if (id === 'c') expect(content().textContent).toContain('CountriesDE, FR');
  });

  it('edits the servers of an Xtream Codes connection and saves each change', async () => {
    seed('b');
    const user = open('servers');
    expect(rowUrls()).toEqual(['http://primary.example:8080', 'http://backup.example:8080']);
    const field = screen.getByRole('textbox', { name: 'Server URL' });
    await user.type(field, 'third.example:8080{Enter}');
    expect(rowUrls()).toHaveLength(3);
    expect(stored()).toMatchObject({
      server: 'http://primary.example:8080',
      fallbackServers: ['http://backup.example:8080', 'http://third.example:8080'],
    });
    await user.type(field, 'http://primary.example:8080/{Enter}');
    expect(rowUrls()).toHaveLength(3);
    expect((field as HTMLInputElement).value).toBe('');
    await user.click(screen.getAllByRole('button', { name: 'Move up' })[2]!);
    await user.click(screen.getAllByRole('button', { name: 'Remove server' })[0]!);
    expect(stored()).toMatchObject({
      server: 'http://third.example:8080',
      fallbackServers: ['http://backup.example:8080'],
    });
    const agent = screen.getByRole('textbox', { name: 'User-Agent' });
    await user.type(agent, ' Box/1 ');
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(stored()).toMatchObject({ userAgent: 'Box/1' });
    expect(getActiveConnectionId()).toBe('b');
  });

  it('steps the guide offset by half hours, saving it and moving the guide at once', async () => {
    seed('c');
    const user = open('servers');
    const later = screen.getByRole('button', { name: 'Later by half an hour' });
    const earlier = screen.getByRole('button', { name: 'Earlier by half an hour' });
    const shown = () => [
      screen.getByRole('status', { name: 'Guide time offset' }).textContent,
      listConnections().find(({ id }) => id === 'c')?.guideOffsetHours,
      guideStore.getState().guideOffsetHours,
    ];
    expect(shown()).toEqual(['No offset', undefined, 0]);
    for (const _ of [1, 2, 3]) await user.click(later);
    expect(shown()).toEqual(['+1.5 hours', 1.5, 1.5]);
    for (const _ of [1, 2, 3, 4]) await user.click(earlier);
    expect(shown()).toEqual(['−0.5 hours', -0.5, -0.5]);
    await user.click(later);
    expect(shown()).toEqual(['No offset', undefined, 0]);
    expect(listConnections().find(({ id }) => id === 'c')).not.toHaveProperty('guideOffsetHours');
    expect(getActiveConnectionId()).toBe('c');
  });

  it('keeps the guide offset within twelve hours', async () => {
    const edge = { ...connections[2]!, guideOffsetHours: 11.5 };
    localStorage.setItem('velomir-connections', JSON.stringify([edge]));
    localStorage.setItem('velomir-active-connection', 'c');
    const user = open('servers');
    await user.click(screen.getByRole('button', { name: 'Later by half an hour' }));
    expect(screen.getByRole('status', { name: 'Guide time offset' }).textContent).toBe('+12 hours');
    expect(screen.getByRole('button', { name: 'Later by half an hour' })).toHaveProperty(
      'disabled',
      true,
    );
  });

  it('never removes the last server', async () => {
    seed('b');
    const user = open('servers');
    await user.click(screen.getAllByRole('button', { name: 'Remove server' })[1]!);
    expect(screen.getByRole('button', { name: 'Remove server' })).toHaveProperty('disabled', true);
    expect(screen.queryByRole('button', { name: 'Test All' })).toBeNull();
  });
});

describe('Favorites tab', () => {
  // Every message the tab shows, as it appears: its messages go after three seconds, and on a busy
  // machine real time (the fake clock follows it) can pass that before a click's result is read.
  let shown: string[] = [];
  let observer: MutationObserver | undefined;
  const lastStatus = () => shown.at(-1) ?? null;
  beforeEach(() => {
    shown = [];
    observer = new MutationObserver(() => {
      const text = document.querySelector('[role="tabpanel"] [role="status"]')?.textContent;
      if (text && shown.at(-1) !== text) shown.push(text);
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
  });
  afterEach(() => {
    observer?.disconnect();
  });

  const file = (favorites: unknown) => JSON.stringify({ version: 1, favorites });

  it('exports the loaded favourites to the chosen file', async () => {
    let written: { path: unknown; contents: unknown } | null = null;
    const user = open('favorites', {
      'dialog.save': () => '/home/user/favs.json',
      'fs.writeTextFile': ({ path, contents }) => {
        written = { path, contents };
        return null;
      },
    });
    expect(content().textContent).toContain('2 favorite channels.');
    await user.click(screen.getByRole('button', { name: 'Export Favorites' }));
    expect(host!.argsOf('dialog.save')).toEqual([
      {
        defaultPath: 'velomir-favorites-2026-05-20.json',
        filters: [{ name: 'JSON', extensions: ['json'] }],
      },
    ]);
    expect(written!.path).toBe('/home/user/favs.json');
    expect(JSON.parse(written!.contents as string)).toMatchObject({
      version: 1,
      favorites: [{ id: 'm3u-1' }, { id: 'm3u-3' }],
    });
    expect(written!.contents).toContain('\n  "version": 1');
    await vi.waitFor(() => {
      expect(lastStatus()).toBe('Exported 2 favorites.');
    });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(3_000);
    });
    expect(status()).toBeNull();
  });

  it.each<[string, Record<string, OpHandler>, string | null]>([
    ['a cancelled save', { 'dialog.save': () => null }, null],
    [
      'a failed write',
      {
        'dialog.save': () => '/x.json',
        'fs.writeTextFile': () => {
          throw new Error('Permission denied');
        },
      },
      'Export failed.',
    ],
  ])('export: %s', async (_, ops, expected) => {
    const user = open('favorites', ops);
    await user.click(screen.getByRole('button', { name: 'Export Favorites' }));
    await vi.waitFor(() => {
      expect(lastStatus()).toBe(expected);
    });
  });

  it.each([
    ['a cancelled dialog', null, '', null, ['m3u-1', 'm3u-3']],
    [
      'a file that is not JSON',
      '/f.json',
      '{"favorites": [',
      'Import failed — invalid file.',
      ['m3u-1', 'm3u-3'],
    ],
    [
      'a foreign JSON file',
      '/f.json',
      '{"theme":"dark"}',
      'Invalid file — no favorites found.',
      ['m3u-1', 'm3u-3'],
    ],
    [
      'a file that matches nothing',
      '/f.json',
      file([
        { id: 'x', name: 'Nope' },
        { id: 'y', name: 'Nada' },
      ]),
      'Could not match any of 2 favorites.',
      ['m3u-1', 'm3u-3'],
    ],
    [
      'a file from another connection, matched by name',
      '/f.json',
      file([
        { id: 'xtream-7', name: 'SPORT TWO' },
        { id: 'xtream-8', name: 'Gone' },
      ]),
      'Imported 1 favorites (1 could not be matched).',
      ['m3u-1', 'm3u-2', 'm3u-3'],
    ],
  ])('import: %s', async (_, path, text, expected, after) => {
    const user = open('favorites', {
      'dialog.open': () => path,
      'fs.readTextFile': () => text,
    });
    await user.click(screen.getByRole('button', { name: 'Import Favorites' }));
    await vi.waitFor(() => {
      expect(lastStatus()).toBe(expected);
    });
    expect(favorites()).toEqual(after);
  });

  it('clears all favourites after confirmation', async () => {
    const user = open('favorites');
    await user.click(screen.getByRole('button', { name: 'Clear All' }));
    expect(content().textContent).toContain('Remove all 2 favorites?');
    await user.click(screen.getByRole('button', { name: 'Yes, Clear' }));
    expect(favorites()).toEqual([]);
    await vi.waitFor(() => {
      expect(lastStatus()).toBe('Favorites cleared.');
    });
    expect(content().textContent).toContain('No favorites yet.');
    expect(screen.getByRole('button', { name: 'Export Favorites' })).toHaveProperty(
      'disabled',
      true,
    );
  });
});

describe('Reminders tab', () => {
  it('lists follows and upcoming reminders; unfollowing drops the show’s reminders at once', async () => {
    addFollow('Match Day', 'm3u-2', 'Sport Two');
    addReminder('Match Day', 'Sport Two', 'm3u-2', NOW + 2 * HOUR, NOW + 3 * HOUR);
    addReminder('Film Night', 'Film Three', 'm3u-3', NOW + HOUR, NOW + 2 * HOUR);
    addReminder('Old News', 'News One', 'm3u-1', NOW - HOUR / 2, NOW + HOUR / 2);
    const user = open('reminders');
    expect(screen.getByRole('tab', { name: /Reminders/ }).textContent).toBe('🔔Reminders2');
    const upcoming = () =>
      within(screen.getByRole('list', { name: 'Upcoming reminders' }))
        .getAllByRole('listitem')
        .map((item) => item.querySelector('.settings-row-label')!.textContent);
    expect(upcoming()).toEqual(['Film Night', 'Match Dayvia Follow']);
    expect(content().textContent).toContain('Ch. 3 · Film Three · ');
    await user.click(screen.getByRole('button', { name: 'Unfollow Match Day' }));
    expect(upcoming()).toEqual(['Film Night']);
    expect(content().textContent).toContain('No followed shows.');
    await user.click(screen.getByRole('button', { name: 'Cancel reminder for Film Night' }));
    expect(content().textContent).toContain('No upcoming reminders.');
    expect(listReminders().map((reminder) => reminder.programTitle)).toEqual(['Old News']);
  });
});
