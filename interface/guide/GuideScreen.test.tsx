// The guide screen as the user drives it: the top bar, the keyboard, the picker and the panels
// over a small catalogue in the real guide store.
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import { addRecentChannel, setRecentListConnection } from '../catalog/user-lists';
import type { Program } from '../guide-data/program';
import { setReminderConnection } from '../reminders/reminder-connection';
import { listReminders } from '../reminders/reminders';
import type { Channel } from '../sources/channel';
import { installGridLayout } from './grid-test-layout';
import { GuideScreen, type GuideScreenProps } from './GuideScreen';

const MINUTE = 60_000;
const NOW = new Date(2025, 2, 12, 14, 20).getTime();

function channel(id: string, extra: Partial<Channel> = {}): Channel {
  return { id, name: id, streamUrl: `http://127.0.0.1/${id}.m3u8`, number: 1, ...extra };
}

function program(key: string, startsIn: number, minutes: number, extra: Partial<Program> = {}) {
  const startTime = NOW + startsIn * MINUTE;
  return {
    id: `${key}-${startTime}`,
    channelId: key,
    title: `Show ${startsIn}`,
    startTime,
    endTime: startTime + minutes * MINUTE,
    ...extra,
  } satisfies Program;
}

const news = channel('news', {
  name: 'UK: BBC NEWS HD',
  epgId: 'news.epg',
  group: 'UK| News',
  number: 101,
  logo: 'http://127.0.0.1/news.png',
});
const sport = channel('sport', { name: 'UK: Sky Sports', group: 'UK| Sports', number: 102 });
const movies = channel('movies', { name: 'US: Movies One', group: 'US| Movies', number: 201 });
const bare = channel('bare', { name: '', streamUrl: '', number: 0, logo: 'javascript:alert(1)' });

const past = program('news.epg', -120, 60, { title: 'Morning Show' });
const live = program('news.epg', -15, 45, {
  title: 'Evening News',
  category: 'News',
  description: 'Headlines <b>tonight</b> & more',
});
const quiz = [60, 24 * 60, 25 * 60].map((startsIn) =>
  program('news.epg', startsIn, 30, { title: 'Quiz Night' }),
);
const tomorrowOnly = program('movies', 22 * 60, 120, { title: 'Late Film' });

const catalogue = [news, sport, movies, bare];
const programs = new Map<string, Program[]>([
  ['news.epg', [past, live, ...quiz]],
  ['movies', [tomorrowOnly]],
]);

const store = () => guideStore.getState();

function load(channels = catalogue, guide = programs) {
  act(() => {
    store().switchConnection('screen');
    store().setEPGData({ channels, programs: guide });
  });
}

function renderScreen(props: Partial<GuideScreenProps> = {}) {
  const onPlay = vi.fn();
  const result = render(<GuideScreen epgStatus={null} onPlay={onPlay} {...props} />);
  return { ...result, onPlay };
}

/** A key pressed with the focus where it is now, as the keyboard would send it. */
function press(key: string, init: KeyboardEventInit = {}) {
  const target = document.activeElement ?? document.body;
  fireEvent.keyDown(target, { key, ...init });
}

/** Lets timers of the next turn (focus moves, the reminder signal) run. */
async function settle() {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(20);
  });
}

const block = (item: Program) =>
  document.querySelector<HTMLElement>(`[data-program-id="${item.id}"]`);
const dialog = (name: string) => screen.queryByRole('dialog', { name });

let undoLayout: () => void;
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  setReminderConnection('screen');
  setRecentListConnection('screen');
  undoLayout = installGridLayout();
  load();
});
afterEach(() => {
  cleanup();
  undoLayout();
  vi.useRealTimers();
});

describe('top bar', () => {
  it('shows the count, the filters with their tooltips, and Reset only while a filter is on', async () => {
    renderScreen({ epgStatus: 'Loading EPG...' });
    expect(screen.getByText('4 channels')).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Loading EPG...');
    const favorites = screen.getByTitle('Show favorites only (V)');
    expect(favorites.textContent).toBe('☆ Favorites');
    expect(screen.getByTitle('Show recently watched channels').textContent).toBe(' Recent');
    expect(screen.getByTitle('Show only channels with guide data (G)').textContent).toBe(' Guide');
    expect(screen.getByTitle('Show only HD, FHD, UHD, 4K channels (H)').textContent).toBe('HD+');
    expect(screen.queryByTitle('Reset all filters (R)')).toBeNull();

    fireEvent.click(favorites);
    expect(favorites.textContent).toBe('★ Favorites');
    expect(favorites.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByTitle('Show recently watched channels'));
    fireEvent.click(screen.getByTitle('Search channels (Ctrl+F)'));
    await settle();
    fireEvent.change(screen.getByPlaceholderText('Search channels...'), { target: { value: 'x' } });

    fireEvent.click(screen.getByTitle('Reset all filters (R)'));
    expect(store()).toMatchObject({
      showFavoritesOnly: false,
      showRecentOnly: false,
      showWithGuideOnly: false,
      showHDOnly: false,
      searchQuery: '',
      selectedRegion: null,
    });
    // The button's reset also closes the search field.
    expect(screen.queryByPlaceholderText('Search channels...')).toBeNull();
    expect(screen.queryByTitle('Reset all filters (R)')).toBeNull();
  });

  it('has no picker for a catalogue without groups', () => {
    load([channel('a'), channel('b')], new Map());
    renderScreen();
    expect(screen.queryByText('All Channels')).toBeNull();
    expect(screen.getByText('2 channels')).toBeTruthy();
  });

  it('opens the search focused; typing filters, "v" is a letter, Escape clears and closes', async () => {
    renderScreen();
    press('f', { ctrlKey: true });
    await settle();
    const field = screen.getByPlaceholderText<HTMLInputElement>('Search channels...');
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: 'sky' } });
    press('v');
    expect(store().showFavoritesOnly).toBe(false);
    expect(screen.getByText('1 channels')).toBeTruthy();

    // Ctrl+Space still opens Quick Tune from inside the field.
    press(' ', { ctrlKey: true });
    expect(dialog('Quick Tune')).not.toBeNull();
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Escape' });
    expect(dialog('Quick Tune')).toBeNull();

    field.focus();
    press('Escape');
    expect(screen.queryByPlaceholderText('Search channels...')).toBeNull();
    expect(store().searchQuery).toBe('');
  });

  it('hands the keyboard from the search field to the grid with ArrowDown', async () => {
    renderScreen();
    fireEvent.click(screen.getByTitle('Search channels (Ctrl+F)'));
    await settle();
    fireEvent.change(screen.getByPlaceholderText('Search channels...'), {
      target: { value: 'bbc' },
    });
    press('ArrowDown');
    expect(document.activeElement).toBe(document.body);
    expect(screen.getByPlaceholderText<HTMLInputElement>('Search channels...').value).toBe('bbc');
    press('Enter');
    expect(dialog('Evening News')).not.toBeNull();
  });

  it('asks for the settings by key and button with the document event, and draws nothing', () => {
    renderScreen();
    const asked: unknown[] = [];
    const listen = (event: Event) => asked.push((event as CustomEvent<unknown>).detail);
    document.addEventListener('velomir-open-settings', listen);
    try {
      press('s');
      fireEvent.click(screen.getByTitle('Settings (S)'));
      press('S', { metaKey: true });
    } finally {
      document.removeEventListener('velomir-open-settings', listen);
    }
    expect(asked).toEqual([{}, {}, {}]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('region and category picker', () => {
  const toggle = () => document.querySelector<HTMLElement>('.region-picker-toggle')!;
  const saved = () => JSON.parse(localStorage.getItem('velomir-filters-screen') ?? '{}') as unknown;

  it.each([
    {
      case: 'a category',
      steps: ['UK & Ireland', 'Sports'],
      region: 'uk',
      category: 'UK| Sports',
      label: 'UK & Ireland › Sports',
      count: '1 channels',
    },
    {
      case: 'a whole region',
      steps: ['UK & Ireland', 'All UK & Ireland'],
      region: 'uk',
      category: null,
      label: 'UK & Ireland (all)',
      count: '2 channels',
    },
    {
      case: 'all channels',
      steps: ['All Channels'],
      region: null,
      category: null,
      label: 'All Channels',
      count: '4 channels',
    },
  ])('chooses $case', ({ steps, region, category, label, count }) => {
    act(() => {
      store().setSelectedRegion('us');
    });
    renderScreen();
    fireEvent.click(toggle());
    for (const step of steps)
      fireEvent.click(screen.getByRole('button', { name: new RegExp(`^${step}`) }));
    expect(store().selectedRegion).toBe(region);
    expect(store().selectedCategory).toBe(category);
    expect(saved()).toMatchObject({ selectedRegion: region, selectedCategory: category });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(toggle().textContent).toContain(label);
    expect(screen.getByText(count)).toBeTruthy();
  });

  it('lists regions with their category counts and highlights the selected one', () => {
    renderScreen();
    fireEvent.click(toggle());
    const regions = within(screen.getByRole('dialog', { name: 'Select Region' }));
    expect(regions.getByRole('button', { name: 'All Channels' }).className).toContain(
      'is-selected',
    );
    expect(regions.getByRole('button', { name: 'United States1 categories' })).toBeTruthy();
    expect(regions.getByRole('button', { name: 'UK & Ireland2 categories' })).toBeTruthy();
  });

  it('searches categories, goes back, and closes with Escape one view at a time', () => {
    renderScreen();
    fireEvent.click(toggle());
    fireEvent.click(screen.getByRole('button', { name: /^UK & Ireland/ }));
    const search = screen.getByPlaceholderText<HTMLInputElement>('Search categories...');
    expect(document.activeElement).toBe(search);
    fireEvent.change(search, { target: { value: 'spo' } });
    expect(screen.queryByRole('button', { name: 'News' })).toBeNull();
    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(screen.getByText('No matching categories')).toBeTruthy();
    // Typing there is text, not a shortcut.
    press('v');
    expect(store().showFavoritesOnly).toBe(false);

    press('Escape');
    expect(screen.getByRole('dialog', { name: 'Select Region' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /^UK & Ireland/ }));
    expect(screen.getByPlaceholderText<HTMLInputElement>('Search categories...').value).toBe('');
    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    press('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes on a press outside, and the press still acts on the grid', () => {
    renderScreen();
    fireEvent.click(toggle());
    const target = block(live);
    expect(target).not.toBeNull();
    fireEvent.mouseDown(target!);
    expect(screen.queryByRole('dialog', { name: 'Select Region' })).toBeNull();
    fireEvent.click(target!);
    expect(store().selectedProgram).toBe(live);
  });
});

describe('keyboard help', () => {
  it('lists both sections; letters still reach the guide; Escape and ? close it', () => {
    renderScreen();
    fireEvent.click(screen.getByTitle('Keyboard Shortcuts (?)'));
    const help = within(screen.getByRole('dialog', { name: 'Keyboard Shortcuts' }));
    expect(help.getByRole('region', { name: 'Guide' }).querySelectorAll('li')).toHaveLength(18);
    expect(help.getByRole('region', { name: 'Video Player' }).querySelectorAll('li')).toHaveLength(
      8,
    );
    expect(help.getByText('Toggle HD+ filter')).toBeTruthy();

    press('v');
    expect(store().showFavoritesOnly).toBe(true);
    act(() => {
      store().selectProgram(live, news);
    });
    // Escape goes to the help (capturing), not to the detail or the guide.
    press('Escape');
    expect(screen.queryByRole('dialog', { name: 'Keyboard Shortcuts' })).toBeNull();
    act(() => {
      store().selectProgram(null);
    });

    press('?');
    expect(screen.getByRole('dialog', { name: 'Keyboard Shortcuts' })).toBeTruthy();
    fireEvent.click(screen.getByText('Keyboard Shortcuts'));
    expect(screen.getByRole('dialog', { name: 'Keyboard Shortcuts' })).toBeTruthy();
    press('?');
    expect(screen.queryByRole('dialog', { name: 'Keyboard Shortcuts' })).toBeNull();
  });
});

describe('programme detail', () => {
  it.each([
    {
      case: 'a past programme',
      item: past,
      live: false,
      remind: false,
      time: '12:20 PM - 1:20 PM',
      minutes: '60 min',
    },
    {
      case: 'a programme airing now',
      item: live,
      live: true,
      remind: false,
      time: '2:05 PM - 2:50 PM',
      minutes: '45 min',
    },
    {
      case: 'a future programme',
      item: quiz[0]!,
      live: false,
      remind: true,
      time: '3:20 PM - 3:50 PM',
      minutes: '30 min',
    },
  ])('$case', ({ item, live: airing, remind, time, minutes }) => {
    renderScreen();
    act(() => {
      store().selectProgram(item, news);
    });
    const detail = within(screen.getByRole('dialog', { name: item.title }));
    expect(detail.getByRole('heading', { level: 2 }).textContent).toBe(item.title);
    expect(detail.queryByText('LIVE') !== null).toBe(airing);
    expect(document.querySelector('.detail-progress') !== null).toBe(airing);
    expect(detail.queryByText('🔕 Remind Me') !== null).toBe(remind);
    expect(detail.getByText('📺 Follow Show')).toBeTruthy();
    expect(detail.getByText(time)).toBeTruthy();
    expect(detail.getByText(minutes)).toBeTruthy();
    expect(detail.getByText('Ch. 101')).toBeTruthy();
    expect(detail.getByText('BBC News')).toBeTruthy();
    expect(document.activeElement?.textContent).toBe('Watch Now');
  });

  it('shows the category badge and the description as text, never as markup', () => {
    renderScreen();
    act(() => {
      store().selectProgram(live, news);
    });
    expect(screen.getByText('News', { selector: '.badge-category' })).toBeTruthy();
    const description = screen.getByText('Headlines <b>tonight</b> & more');
    expect(description.querySelector('b')).toBeNull();
  });

  it('reminds of a future airing and marks it in the grid at once', async () => {
    renderScreen();
    act(() => {
      store().selectProgram(quiz[0]!, news);
    });
    fireEvent.click(screen.getByTitle('Get notified 5 minutes before this airing'));
    await settle();
    expect(screen.getByTitle('Cancel this reminder').textContent).toBe('🔔 Reminder Set');
    expect(block(quiz[0]!)?.textContent).toBe('🔔Quiz Night');
    fireEvent.click(screen.getByTitle('Cancel this reminder'));
    await settle();
    expect(block(quiz[0]!)?.textContent).toBe('Quiz Night');
    expect(listReminders()).toEqual([]);
  });

  it('following makes reminders for every future airing; unfollowing takes them away', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    renderScreen();
    act(() => {
      store().selectProgram(quiz[0]!, news);
    });
    fireEvent.click(screen.getByText('📺 Follow Show'));
    await settle();
    expect(listReminders().map((reminder) => reminder.startTime)).toEqual(
      quiz.map((airing) => airing.startTime),
    );
    expect(log).toHaveBeenCalledWith('[Follow] Immediately created 3 reminders for "Quiz Night"');
    expect(screen.getByText('🔔 Reminder Set')).toBeTruthy();
    expect(screen.getByTitle('Stop following this show').textContent).toBe('📺 Following');
    expect(block(quiz[0]!)?.textContent).toBe('🔔Quiz Night');

    fireEvent.click(screen.getByText('📺 Following'));
    await settle();
    expect(listReminders()).toEqual([]);
    expect(screen.getByText('🔕 Remind Me')).toBeTruthy();
    expect(block(quiz[0]!)?.textContent).toBe('Quiz Night');
  });

  it('Escape closes it and the guide behind does not see the key', () => {
    renderScreen();
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    press('Enter');
    expect(dialog('Evening News')).not.toBeNull();
    press('v');
    expect(store().showFavoritesOnly).toBe(false);
    behind.mockClear();
    press('Escape');
    expect(dialog('Evening News')).toBeNull();
    expect(behind).not.toHaveBeenCalled();
    window.removeEventListener('keydown', behind);
  });

  it('keeps Tab going round its own controls', () => {
    renderScreen();
    press('Enter');
    const controls = within(screen.getByRole('dialog', { name: 'Evening News' })).getAllByRole(
      'button',
    );
    const first = controls[0];
    const last = controls.at(-1);
    last?.focus();
    press('Tab');
    expect(document.activeElement).toBe(first);
    press('Tab', { shiftKey: true });
    expect(document.activeElement).toBe(last);
  });

  it('watches, toggles the favourite and opens the channel info', () => {
    const { onPlay } = renderScreen();
    act(() => {
      store().selectProgram(live, news);
    });
    const detail = within(screen.getByRole('dialog', { name: 'Evening News' }));
    fireEvent.click(detail.getByTitle('Add to favorites'));
    expect(store().favorites.has('news')).toBe(true);
    expect(detail.getByTitle('Remove from favorites').textContent).toBe('★');
    fireEvent.click(screen.getByTitle('Channel info'));
    expect(dialog('Evening News')).toBeNull();
    expect(dialog('BBC News')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    act(() => {
      store().selectProgram(live, news);
    });
    fireEvent.click(screen.getByText('Watch Now'));
    expect(onPlay).toHaveBeenCalledWith(news.streamUrl, news.name, news.id);
    expect(store().selectedProgram).toBeNull();
  });
});

describe('channel info panel', () => {
  it('shows identity, tags, now and next; I opens it for the focused row', () => {
    const { onPlay } = renderScreen();
    press('i');
    const info = within(screen.getByRole('dialog', { name: 'BBC News' }));
    expect(info.getByRole('heading', { level: 2 }).textContent).toBe('Ch. 101BBC News');
    expect(info.getByText('UK: BBC NEWS HD')).toBeTruthy();
    expect(info.getByText('News', { selector: '.channel-info-category' })).toBeTruthy();
    expect(info.getByText('HD').className).toBe('channel-tag channel-tag-hd');
    expect(within(info.getByRole('region', { name: 'Now Playing' })).getByText('Evening News'));
    expect(info.getByText('30 min left')).toBeTruthy();
    expect(within(info.getByRole('region', { name: 'Up Next' })).getByText('Quiz Night'));
    expect(document.activeElement?.textContent).toBe('Watch Channel');
    fireEvent.click(info.getByText('Watch Channel'));
    expect(onPlay).toHaveBeenCalledWith(news.streamUrl, news.name, news.id);
    expect(dialog('BBC News')).toBeNull();
  });

  it('says there is no guide data now for a channel with programmes only tomorrow', () => {
    renderScreen();
    fireEvent.click(screen.getByText('Movies One'));
    const info = within(screen.getByRole('dialog', { name: 'Movies One' }));
    expect(info.getByText('No guide data available')).toBeTruthy();
    expect(within(info.getByRole('region', { name: 'Up Next' })).getByText('Late Film'));
    // A click inside does not close it; the backdrop does.
    fireEvent.click(info.getByText('No guide data available'));
    expect(dialog('Movies One')).not.toBeNull();
    fireEvent.click(document.querySelector('.epg-detail-overlay')!);
    expect(dialog('Movies One')).toBeNull();
  });
});

describe('bad provider data', () => {
  it('keeps both panels readable and closable without a stream, name, logo or title', () => {
    const untitled = program('bare', -10, 30, { title: '   ', description: 'x'.repeat(20_000) });
    const huge = program('bare', 20, 30, { title: 'Long '.repeat(2_000) });
    load(catalogue, new Map([...programs, ['bare', [untitled, huge]]]));
    renderScreen();
    act(() => {
      store().selectProgram(untitled, bare);
    });
    const detail = within(screen.getByRole('dialog', { name: 'Untitled program' }));
    expect(detail.getByText('Unnamed channel')).toBeTruthy();
    const watch = detail.getByText<HTMLButtonElement>('No Stream Available');
    expect(watch.disabled).toBe(true);
    // The disabled button does not take the focus; the panel does, so the guide stays quiet.
    expect(document.activeElement).not.toBe(watch);
    expect(document.activeElement?.closest('.epg-detail-overlay')).not.toBeNull();
    press('ArrowDown');
    expect(store().focusedChannelIndex).toBe(0);
    fireEvent.click(detail.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();

    act(() => {
      store().selectProgram(huge, bare);
    });
    expect(screen.getByRole('heading', { level: 2 }).textContent).toBe(huge.title);
    press('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(document.querySelector('[data-channel-id="bare"]')!);
    const info = within(screen.getByRole('dialog', { name: 'Unnamed channel' }));
    expect(info.getByText('TV')).toBeTruthy();
    expect(document.querySelector('.epg-detail-overlay img')).toBeNull();
    expect(info.getByText<HTMLButtonElement>('No Stream Available').disabled).toBe(true);
    press('Escape');
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('Quick Tune on the guide', () => {
  it('opens with / and plays the chosen channel through the screen', async () => {
    addRecentChannel('movies');
    const { onPlay } = renderScreen();
    press('/');
    await settle();
    const field = screen.getByRole('combobox');
    expect(document.activeElement).toBe(field);
    expect(screen.getByText('Recently Watched')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'sky' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onPlay).toHaveBeenCalledWith(sport.streamUrl, sport.name, sport.id);
    expect(dialog('Quick Tune')).toBeNull();
  });
});
