import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createGuideStore } from '../catalog/guide-store';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import {
  guideKeysAllowed,
  guideShortcuts,
  handleGuideKey,
  playerShortcuts,
  scrollFocusIntoView,
  type GuideKeyContext,
  type GuideView,
  type ScrollBox,
} from './guide-keys';
import { gridStart, timeToPixels } from './time-grid';

const MINUTE = 60_000;
const NOW = new Date(2025, 2, 12, 14, 20).getTime();
const ROW = 60;

function channel(id: string, extra: Partial<Channel> = {}): Channel {
  return { id, name: id, streamUrl: `http://127.0.0.1/${id}.m3u8`, number: 1, ...extra };
}

function program(channelId: string, startsIn: number, minutes: number): Program {
  const startTime = NOW + startsIn * MINUTE;
  return {
    id: `${channelId}-${startTime}`,
    channelId,
    title: `${channelId} at ${startsIn}`,
    startTime,
    endTime: startTime + minutes * MINUTE,
  };
}

/** Four rows; row "empty" has no programmes at all. */
const schedules = new Map<string, Program[]>([
  ['a', [program('a', -60, 30), program('a', -30, 60), program('a', 30, 60)]],
  ['b', [program('b', -20, 40), program('b', 20, 40)]],
  ['c', [program('c', -10, 120)]],
]);
const catalogue = [channel('a'), channel('b'), channel('empty'), channel('c')];

function box(overrides: Partial<ScrollBox> = {}): ScrollBox {
  return {
    scrollTop: 0,
    scrollLeft: 0,
    clientHeight: 600,
    clientWidth: 1200,
    scrollHeight: 40 + 4 * ROW,
    ...overrides,
  };
}

function setup(channels = catalogue) {
  const store = createGuideStore();
  store.getState().setEPGData({ channels, programs: schedules });
  const view: GuideView = { container: box(), gridStart: gridStart(NOW), rowHeight: ROW };
  const context = {
    store,
    now: () => NOW,
    view: () => view,
    scrollToNow: vi.fn(),
    onQuickTune: vi.fn(),
    onOpenSearch: vi.fn(),
    onToggleFullscreen: vi.fn(),
    onChannelInfo: vi.fn(),
    onOpenSettings: vi.fn(),
    onShowShortcuts: vi.fn(),
    onPlayChannel: vi.fn(),
  } satisfies GuideKeyContext;
  const press = (
    key: string,
    init: KeyboardEventInit & { target?: Element; active?: Element | null } = {},
  ) => {
    const { target = document.body, active = document.activeElement, ...rest } = init;
    const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...rest });
    Object.defineProperty(event, 'target', { value: target });
    handleGuideKey(event, context, active);
    return event;
  };
  return { store, view, context, press, state: () => store.getState() };
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  document.body.innerHTML = '';
});
afterEach(() => {
  vi.useRealTimers();
});

describe('help tables', () => {
  it('list 18 guide rows and 8 player rows in their order', () => {
    expect(guideShortcuts).toHaveLength(18);
    expect(guideShortcuts.map((row) => row.keys.join(' or ')).slice(0, 6)).toEqual([
      '↑ ↓',
      '← →',
      'Enter',
      'PgUp or PgDn',
      '/ or Ctrl+Space',
      'Ctrl+F',
    ]);
    expect(guideShortcuts.at(-1)).toEqual({
      keys: ['Escape'],
      label: 'Close popup / exit fullscreen',
    });
    expect(playerShortcuts.map((row) => row.label)).toEqual([
      'Channel up / down',
      'Open mini guide',
      'Quick Tune',
      'Show now/next info',
      'Previous channel',
      'Quality / audio / subtitles',
      'Toggle fullscreen',
      'Close overlay / exit fullscreen / back to guide',
    ]);
  });
});

describe('focus movement', () => {
  it.each([
    { case: 'ArrowDown from no focus', from: -1, keys: ['ArrowDown'], row: 0 },
    { case: 'ArrowUp in row 0', from: 0, keys: ['ArrowUp'], row: 0 },
    { case: 'ArrowDown in the last row', from: 3, keys: ['ArrowDown'], row: 3 },
    { case: 'PageDown on four rows', from: 0, keys: ['PageDown'], row: 3 },
    { case: 'PageUp from the last row', from: 3, keys: ['PageUp'], row: 0 },
    { case: 'down through a row without programmes', from: 1, keys: ['ArrowDown'], row: 2 },
  ])('$case focuses row $row', ({ from, keys, row }) => {
    const { state, press } = setup();
    state().setFocus(from, null);
    for (const key of keys) expect(press(key).defaultPrevented).toBe(true);
    expect(state().focusedChannelIndex).toBe(row);
  });

  it('keeps the time column through a row without programmes', () => {
    const { state, press } = setup();
    // Row 0's programme airing now (13:50 to 14:50): its midpoint 14:20 is the column.
    expect(state().focusedProgramId).toBe(schedules.get('a')?.[1]?.id);
    press('ArrowDown');
    press('ArrowDown');
    expect(state().focusedProgramId).toBeNull();
    press('ArrowDown');
    expect(state().focusedProgramId).toBe(schedules.get('c')?.[0]?.id);
  });

  it('moves left and right within a row, stopping at its ends', () => {
    const { state, press } = setup();
    const [first, , last] = schedules.get('a') ?? [];
    press('ArrowLeft');
    press('ArrowLeft');
    expect(state().focusedProgramId).toBe(first?.id);
    press('ArrowRight');
    press('ArrowRight');
    press('ArrowRight');
    expect(state().focusedProgramId).toBe(last?.id);
  });

  it('N focuses the programme airing now; on a row without programmes the focus stays', () => {
    const { state, press, context } = setup();
    state().setFocus(1, schedules.get('b')?.[1]?.id ?? null);
    press('n');
    expect(context.scrollToNow).toHaveBeenCalledWith(true);
    expect(state().focusedProgramId).toBe(schedules.get('b')?.[0]?.id);
    state().setFocus(2, null);
    press('N');
    expect(state().focusedChannelIndex).toBe(2);
    expect(state().focusedProgramId).toBeNull();
  });

  it('T and B jump to the first and last row and scroll to the very top and bottom', () => {
    const { state, press, view } = setup();
    view.container.scrollTop = 100;
    press('B');
    expect(state().focusedChannelIndex).toBe(3);
    expect(state().focusedProgramId).toBe(schedules.get('c')?.[0]?.id);
    expect(view.container.scrollTop).toBe(view.container.scrollHeight);
    press('t');
    expect(state().focusedChannelIndex).toBe(0);
    expect(view.container.scrollTop).toBe(0);
  });

  it('T and B do nothing on an empty list', () => {
    const { state, press } = setup([]);
    press('T');
    press('B');
    expect(state().focusedChannelIndex).toBe(-1);
  });

  it('Home scrolls to now without moving the focus', () => {
    const { state, press, context } = setup();
    state().setFocus(3, null);
    press('Home');
    expect(context.scrollToNow).toHaveBeenCalledWith(true);
    expect(state().focusedChannelIndex).toBe(3);
  });
});

describe('Enter and Escape', () => {
  it('Enter opens the focused programme; Escape closes it', () => {
    const { state, press } = setup();
    press('Enter');
    expect(state().selectedProgram?.id).toBe(schedules.get('a')?.[1]?.id);
    expect(state().selectedChannel?.id).toBe('a');
    press('Escape');
    expect(state().selectedProgram).toBeNull();
  });

  it('Enter on a button leaves it to the button and keeps its default action', () => {
    const { state, press } = setup();
    const button = document.body.appendChild(document.createElement('button'));
    const event = press('Enter', { target: button, active: button });
    expect(event.defaultPrevented).toBe(false);
    expect(state().selectedProgram).toBeNull();
  });

  it('Enter on a row without guide data plays the channel', () => {
    const { state, press, context } = setup();
    state().setFocus(2, null);
    press('Enter');
    expect(context.onPlayChannel).toHaveBeenCalledWith(catalogue[2]);
  });

  it('an arrow leaves a clicked button and moves the grid focus', () => {
    const { state, press } = setup();
    const button = document.body.appendChild(document.createElement('button'));
    button.focus();
    press('ArrowDown', { target: button, active: button });
    expect(document.activeElement).toBe(document.body);
    expect(state().focusedChannelIndex).toBe(1);
  });
});

describe('letters and commands', () => {
  it.each([
    ['v', (s: ReturnType<ReturnType<typeof setup>['state']>) => s.showFavoritesOnly],
    ['G', (s: ReturnType<ReturnType<typeof setup>['state']>) => s.showWithGuideOnly],
    ['h', (s: ReturnType<ReturnType<typeof setup>['state']>) => s.showHDOnly],
  ])('%s toggles its filter', (key, flag) => {
    const { state, press } = setup();
    press(key);
    expect(flag(state())).toBe(true);
    press(key);
    expect(flag(state())).toBe(false);
  });

  it.each([
    ['/', 'onQuickTune'],
    ['?', 'onShowShortcuts'],
    ['i', 'onChannelInfo'],
    ['S', 'onOpenSettings'],
    ['f', 'onToggleFullscreen'],
    ['F11', 'onToggleFullscreen'],
  ] as const)('%s calls %s', (key, callback) => {
    const { context, press } = setup();
    expect(press(key).defaultPrevented).toBe(true);
    expect(context[callback]).toHaveBeenCalledTimes(1);
  });

  it('R resets region, category, three flags and the search; recent-only stays', () => {
    const { state, press } = setup();
    state().setShowFavoritesOnly(true);
    state().setShowRecentOnly(true);
    state().setShowHDOnly(true);
    state().setSearchQuery('b');
    // Ctrl held: the letter still acts, and the browser's reload is prevented.
    const event = press('r', { ctrlKey: true });
    expect(event.defaultPrevented).toBe(true);
    expect(state()).toMatchObject({
      selectedRegion: null,
      selectedCategory: null,
      showFavoritesOnly: false,
      showWithGuideOnly: false,
      showHDOnly: false,
      showRecentOnly: true,
      searchQuery: '',
    });
  });

  it.each([
    { key: ' ', ctrlKey: true, callback: 'onQuickTune' },
    { key: ' ', metaKey: true, callback: 'onQuickTune' },
    { key: 'f', ctrlKey: true, callback: 'onOpenSearch' },
  ] as const)('Ctrl/Cmd+"$key" calls $callback, also from a text field', (init) => {
    const { context, press } = setup();
    const field = document.body.appendChild(document.createElement('input'));
    const event = press(init.key, { ...init, target: field, active: field });
    expect(event.defaultPrevented).toBe(true);
    expect(context[init.callback]).toHaveBeenCalledTimes(1);
    expect(context.onToggleFullscreen).not.toHaveBeenCalled();
  });

  it('ignores keys it does not know', () => {
    const { press, state } = setup();
    expect(press('x').defaultPrevented).toBe(false);
    expect(press('c', { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(state().focusedChannelIndex).toBe(0);
  });
});

describe('when another surface has the keyboard', () => {
  function focusInside(className: string | null, tag: 'button' | 'input' | 'textarea') {
    const host = document.body.appendChild(document.createElement('div'));
    if (className !== null) host.className = className;
    const element = host.appendChild(document.createElement(tag));
    element.focus();
    return element;
  }

  it.each([
    { where: 'the player', className: 'player-overlay', tag: 'button' },
    { where: 'a detail panel', className: 'epg-detail-overlay', tag: 'button' },
    { where: 'the mini guide', className: 'mini-guide-overlay', tag: 'button' },
    { where: 'the search field', className: null, tag: 'input' },
    { where: 'a text area', className: null, tag: 'textarea' },
  ] as const)('keys from $where do nothing', ({ className, tag }) => {
    const { state, press, context } = setup();
    const target = focusInside(className, tag);
    for (const key of ['v', 'ArrowDown', 'Enter', '/', 'r']) {
      expect(press(key, { target, active: target }).defaultPrevented).toBe(false);
    }
    expect(state().showFavoritesOnly).toBe(false);
    expect(state().focusedChannelIndex).toBe(0);
    expect(state().selectedProgram).toBeNull();
    expect(context.onQuickTune).not.toHaveBeenCalled();
    const quickTune = press(' ', { ctrlKey: true, target, active: target });
    expect(context.onQuickTune).toHaveBeenCalledTimes(className === null ? 1 : 0);
    expect(quickTune.defaultPrevented).toBe(className === null);
  });

  it('guideKeysAllowed: nothing focused, or focus outside the keyboard owners', () => {
    expect(guideKeysAllowed(null)).toBe(true);
    expect(guideKeysAllowed(document.body)).toBe(true);
    expect(guideKeysAllowed(focusInside('guide-top-bar', 'button'))).toBe(true);
    expect(guideKeysAllowed(focusInside('epg-detail-overlay', 'button'))).toBe(false);
  });
});

describe('scrollFocusIntoView', () => {
  const start = gridStart(NOW);
  const view = (container: ScrollBox): GuideView => ({
    container,
    gridStart: start,
    rowHeight: ROW,
  });
  const a = schedules.get('a') ?? [];
  const state = (index: number, programId: string | null) => ({
    channels: catalogue,
    programsByChannel: schedules,
    focusedChannelIndex: index,
    focusedProgramId: programId,
  });

  it.each([
    // Row 3 spans 220..280 under a 40 px header; the view shows 40..600 below scroll top 0.
    { case: 'a row in view stays', scrollTop: 0, height: 600, row: 3, top: 0 },
    {
      case: 'a row above the view comes under the header',
      scrollTop: 250,
      height: 600,
      row: 3,
      top: 180,
    },
    {
      case: 'a row below the view comes to its bottom',
      scrollTop: 0,
      height: 200,
      row: 3,
      top: 80,
    },
    { case: 'no focus changes nothing', scrollTop: 70, height: 200, row: -1, top: 70 },
  ])('$case', ({ scrollTop, height, row, top }) => {
    const container = box({ scrollTop, clientHeight: height });
    scrollFocusIntoView(view(container), state(row, null), false);
    expect(container.scrollTop).toBe(top);
  });

  it('brings a programme left of the view in, 20 px from its edge, not below 0', () => {
    const left = timeToPixels(a[0]?.startTime ?? 0, start);
    const container = box({ scrollLeft: left + 500 });
    scrollFocusIntoView(view(container), state(0, a[0]?.id ?? null), true);
    expect(container.scrollLeft).toBe(left - 20);
    const atZero = box({ scrollLeft: 10 });
    const early = {
      ...a[0],
      id: 'early',
      startTime: start,
      endTime: start + 30 * MINUTE,
    } as Program;
    const earlyState = {
      ...state(0, 'early'),
      programsByChannel: new Map([['a', [early]]]),
    };
    scrollFocusIntoView(view(atZero), earlyState, true);
    expect(atZero.scrollLeft).toBe(0);
  });

  it('brings a programme right of the view in, 20 px inside the programme area', () => {
    const right = timeToPixels(a[2]?.endTime ?? 0, start);
    const container = box({ scrollLeft: 0, clientWidth: 1200 });
    scrollFocusIntoView(view(container), state(0, a[2]?.id ?? null), true);
    expect(container.scrollLeft).toBe(right - 1000 + 20);
    // Vertical only: the programme is not looked at.
    const still = box({ scrollLeft: 0 });
    scrollFocusIntoView(view(still), state(0, a[2]?.id ?? null), false);
    expect(still.scrollLeft).toBe(0);
  });
});
