import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { followKey, reminderKey } from './grid-model';
import { installGridLayout, scrollBy, testViewport } from './grid-test-layout';
import { GuideGrid, type GuideGridHandle, type GuideGridProps } from './GuideGrid';
import { channelColumnWidth, gridStart, timeToPixels } from './time-grid';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
// 14:20 local: the grid runs from 08:00; the view puts now a quarter of 1,000 px from its left.
const NOW = new Date(2025, 2, 12, 14, 20).getTime();
const START = gridStart(NOW);
const programArea = testViewport.width - channelColumnWidth;
const nowScrollLeft = timeToPixels(NOW, START) - programArea / 4;

function channel(id: string, extra: Partial<Channel> = {}): Channel {
  return { id, name: id, streamUrl: `http://127.0.0.1/${id}.m3u8`, number: 1, ...extra };
}

function program(channelId: string, start: number, minutes: number, extra: Partial<Program> = {}) {
  return {
    id: `${channelId}-${start}`,
    channelId,
    title: `Show ${new Date(start).getHours()}:${new Date(start).getMinutes()}`,
    startTime: start,
    endTime: start + minutes * MINUTE,
    ...extra,
  } satisfies Program;
}

/** Back-to-back programmes of `minutes` each, covering the whole grid. */
function schedule(channelId: string, minutes = 60): Program[] {
  const programs: Program[] = [];
  for (let time = START; time < START + 30 * HOUR; time += minutes * MINUTE) {
    programs.push(program(channelId, time, minutes));
  }
  return programs;
}

function gridProps(overrides: Partial<GuideGridProps> = {}): GuideGridProps {
  return {
    channels: [],
    programsByChannel: new Map(),
    now: NOW,
    rowHeight: 60,
    focusedChannelIndex: -1,
    focusedProgramId: null,
    favorites: new Set(),
    reminderKeys: new Set(),
    followedKeys: new Set(),
    onToggleFavorite: vi.fn(),
    onChannelClick: vi.fn(),
    onProgramFocus: vi.fn(),
    onProgramSelect: vi.fn(),
    onPlayChannel: vi.fn(),
    ...overrides,
  };
}

function renderGrid(overrides: Partial<GuideGridProps> = {}) {
  const props = gridProps(overrides);
  const result = render(<GuideGrid {...props} />);
  const scroller = screen.getByTestId('guide-scroll');
  return {
    ...result,
    props,
    scroller,
    rerenderWith: (more: Partial<GuideGridProps>) => {
      result.rerender(<GuideGrid {...props} {...more} />);
    },
  };
}

const row = (index: number) =>
  document.querySelector<HTMLElement>(`.guide-row[data-row-index="${index}"]`);
const block = (id: string) => document.querySelector<HTMLElement>(`[data-program-id="${id}"]`);
const drawnRowIndexes = () =>
  [...document.querySelectorAll<HTMLElement>('.guide-row')].map((element) =>
    Number(element.dataset.rowIndex),
  );

function nextFrame() {
  act(() => {
    vi.advanceTimersToNextFrame();
  });
}

let undoLayout: () => void;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  undoLayout = installGridLayout();
});
afterEach(() => {
  cleanup();
  undoLayout();
  vi.useRealTimers();
});

describe('GuideGrid layout', () => {
  it('opens scrolled to now and draws the rows in view plus five on each side', () => {
    const channels = Array.from({ length: 1000 }, (_, index) => channel(`c${index}`));
    const { scroller } = renderGrid({ channels });

    expect(scroller.scrollTop).toBe(0);
    expect(scroller.scrollLeft).toBe(nowScrollLeft);
    // 600 px of viewport below a 40 px header: rows 0 to 9 are in view.
    expect(drawnRowIndexes()).toEqual(Array.from({ length: 15 }, (_, index) => index));
    expect(row(3)?.style.top).toBe(`${40 + 3 * 60}px`);
    expect(scroller.querySelector<HTMLElement>('.guide-content')?.style.height).toBe(
      `${40 + 1000 * 60}px`,
    );

    act(() => {
      scrollBy(scroller, { top: 40 + 500 * 60 });
    });
    const drawn = drawnRowIndexes();
    expect(drawn[0]).toBe(495);
    expect(drawn.length).toBeLessThanOrEqual(21);
    expect(document.querySelectorAll('.channel-item')).toHaveLength(drawn.length);
  });

  it('re-measures the rows when the row height changes', () => {
    const channels = Array.from({ length: 50 }, (_, index) => channel(`c${index}`));
    const { rerenderWith } = renderGrid({ channels });
    rerenderWith({ rowHeight: 40 });
    expect(row(3)?.style.top).toBe(`${40 + 3 * 40}px`);
    expect(row(3)?.style.height).toBe('40px');
  });

  it('places the now line at the current time over the whole content', () => {
    renderGrid({ channels: [channel('a'), channel('b')] });
    const line = document.querySelector<HTMLElement>('.now-line');
    expect(line?.style.left).toBe(`${channelColumnWidth + 1520}px`);
    expect(line?.style.height).toBe(`${40 + 2 * 60}px`);
  });

  it('draws the label beside the corner whole or not at all', () => {
    const { scroller } = renderGrid({ channels: [channel('a')] });
    // The view starts at 13:17:30: the 13:00 slot has 50 px left, too few for its label.
    const label = () =>
      document.querySelector<HTMLElement>(`.time-slot[data-time="${START + 5 * HOUR}"] span`);
    expect(label()?.style.visibility).toBe('hidden');
    act(() => {
      scrollBy(scroller, { left: -40 });
    });
    nextFrame();
    expect(label()?.style.visibility).toBe('');
  });

  it('labels the header every 30 minutes across the 30 hours', () => {
    renderGrid({ channels: [channel('a')] });
    const slots = document.querySelectorAll<HTMLElement>('.time-slot');
    expect(slots).toHaveLength(61);
    expect(slots[0]?.textContent).toBe('8:00 AM');
    expect(slots[1]?.style.left).toBe('120px');
    expect(slots[60]?.textContent).toBe('2:00 PM');
    expect(screen.getByText('Channels')).toBeTruthy();
  });
});

describe('GuideGrid rows', () => {
  it('shows an empty row for a channel whose programmes are all tomorrow', () => {
    const tomorrow = START + 28 * HOUR;
    renderGrid({
      channels: [channel('late')],
      programsByChannel: new Map([['late', [program('late', tomorrow, 60)]]]),
    });
    expect(row(0)).not.toBeNull();
    expect(row(0)?.children).toHaveLength(0);
    expect(screen.queryByText(/No Guide Data/)).toBeNull();
  });

  it.each([
    ['with a stream', 'http://127.0.0.1/a.m3u8', 'No Guide Data — Watch Channel'],
    ['without a stream', '', 'No Guide Data'],
  ])('marks a channel without any programme %s across the view', (_, streamUrl, text) => {
    const onPlayChannel = vi.fn();
    const bare = channel('bare', { streamUrl });
    renderGrid({ channels: [bare], onPlayChannel, focusedChannelIndex: 0 });
    const placeholder = screen.getByRole('button', { name: text });
    expect(placeholder.style.left).toBe(`${nowScrollLeft}px`);
    expect(placeholder.style.width).toBe(`${programArea}px`);
    expect(placeholder.classList.contains('is-focused')).toBe(true);
    fireEvent.click(placeholder);
    expect(onPlayChannel).toHaveBeenCalledWith(bare);
  });

  it('draws a 3-minute programme 40 px wide, overlapping the next one', () => {
    const at = NOW - 5 * MINUTE;
    const short = program('a', at, 3);
    const next = program('a', at + 3 * MINUTE, 30);
    renderGrid({ channels: [channel('a')], programsByChannel: new Map([['a', [short, next]]]) });
    expect(block(short.id)?.style.width).toBe('40px');
    expect(block(short.id)?.style.left).toBe(`${timeToPixels(at, START)}px`);
    expect(block(next.id)?.style.left).toBe(`${timeToPixels(at, START) + 12}px`);
    expect(block(next.id)?.style.width).toBe('120px');
  });

  it('indents the title of a programme that began before the view to the view’s left edge', () => {
    const long = program('a', NOW - 2 * HOUR, 180);
    const later = program('a', long.endTime, 60);
    renderGrid({ channels: [channel('a')], programsByChannel: new Map([['a', [long, later]]]) });
    const longBlock = block(long.id);
    const left = Number.parseFloat(longBlock?.style.left ?? '');
    const indent = Number.parseFloat(
      longBlock?.querySelector<HTMLElement>('.program-title')?.style.marginLeft ?? '',
    );
    expect(left + indent).toBe(nowScrollLeft);
    expect(block(later.id)?.querySelector<HTMLElement>('.program-title')?.style.marginLeft).toBe(
      '',
    );
  });

  it.each([
    ['reminder and follow', true, true, '🔔'],
    ['reminder only', true, false, '🔔'],
    ['follow only', false, true, '📺'],
    ['neither', false, false, ''],
  ])('marks a programme with %s', (_, reminded, followed, mark) => {
    // The keys use the channel's id, not its guide key.
    const news = program('guide-key', NOW - 10 * MINUTE, 60, { title: 'Evening News' });
    renderGrid({
      channels: [channel('ch-1', { epgId: 'guide-key' })],
      programsByChannel: new Map([['guide-key', [news]]]),
      reminderKeys: new Set(reminded ? [reminderKey('ch-1', news.startTime)] : []),
      followedKeys: new Set(followed ? [followKey('Evening News', 'ch-1')] : []),
    });
    const title = block(news.id)?.querySelector('.program-title');
    expect(title?.querySelector('.program-mark')?.textContent ?? '').toBe(mark);
    expect(title?.textContent).toBe(`${mark}Evening News`);
  });

  it('shows now-playing and focus, with focus winning, only in the focused row', () => {
    const past = program('a', NOW - 90 * MINUTE, 60);
    const current = program('a', NOW - 30 * MINUTE, 60);
    const otherCurrent = program('b', NOW - 30 * MINUTE, 60, { id: current.id });
    const { rerenderWith } = renderGrid({
      channels: [channel('a'), channel('b')],
      programsByChannel: new Map([
        ['a', [past, current]],
        ['b', [otherCurrent]],
      ]),
      focusedChannelIndex: 0,
      focusedProgramId: past.id,
    });
    const classesOf = (rowIndex: number, id: string) => [
      ...(row(rowIndex)?.querySelector(`[data-program-id="${id}"]`)?.classList ?? []),
    ];
    expect(classesOf(0, past.id)).toEqual(['program-block', 'is-focused']);
    expect(classesOf(0, current.id)).toEqual(['program-block', 'is-now']);

    rerenderWith({ focusedChannelIndex: 0, focusedProgramId: current.id });
    expect(classesOf(0, current.id)).toEqual(['program-block', 'is-now', 'is-focused']);
    expect(classesOf(1, current.id)).toEqual(['program-block', 'is-now']);
  });

  it('colours the left border by category, else by the channel’s group', () => {
    const sport = program('a', NOW - 10 * MINUTE, 30, { category: 'Football' });
    const bare = program('a', sport.endTime, 30);
    renderGrid({
      channels: [channel('a', { group: 'News' })],
      programsByChannel: new Map([['a', [sport, bare]]]),
    });
    expect(block(sport.id)?.style.borderLeftColor).toBe('rgb(34, 197, 94)');
    expect(block(bare.id)?.style.borderLeftColor).toBe('rgb(239, 68, 68)');
  });

  it('focuses a clicked programme, then opens it', () => {
    const calls: string[] = [];
    const current = program('b', NOW - 10 * MINUTE, 60);
    const target = channel('b');
    renderGrid({
      channels: [channel('a'), target],
      programsByChannel: new Map([['b', [current]]]),
      onProgramFocus: (index, id) => calls.push(`focus ${index} ${id}`),
      onProgramSelect: (chosen, owner) => calls.push(`select ${chosen.id} ${owner.id}`),
    });
    fireEvent.click(block(current.id)!);
    expect(calls).toEqual([`focus 1 ${current.id}`, `select ${current.id} b`]);
  });
});

describe('GuideGrid scrolling', () => {
  it('draws the programmes of a newly exposed time only with the next frame', () => {
    const { scroller } = renderGrid({
      channels: [channel('a')],
      programsByChannel: new Map([['a', schedule('a')]]),
    });
    const evening = program('a', START + 14 * HOUR, 60); // 22:00
    expect(block(evening.id)).toBeNull();

    act(() => {
      for (let step = 0; step < 3; step++) scrollBy(scroller, { left: 400 });
    });
    expect(block(evening.id)).toBeNull();
    nextFrame();
    expect(block(evening.id)).not.toBeNull();
  });

  it('keeps the same times under the same screen positions when the hour rolls over', () => {
    const before = new Date(2025, 2, 12, 14, 59).getTime();
    vi.setSystemTime(before);
    const channels = [channel('a')];
    const programsByChannel = new Map([['a', schedule('a', 30)]]);
    const { scroller, rerenderWith } = renderGrid({ channels, programsByChannel, now: before });
    const watched = program('a', START + 7 * HOUR, 30); // 15:00
    const onScreen = () =>
      Number.parseFloat(block(watched.id)?.style.left ?? 'NaN') - scroller.scrollLeft;
    const slotOnScreen = () =>
      Number.parseFloat(
        document.querySelector<HTMLElement>(`.time-slot[data-time="${watched.startTime}"]`)?.style
          .left ?? 'NaN',
      ) - scroller.scrollLeft;
    const blockBefore = onScreen();
    const slotBefore = slotOnScreen();
    const scrollBefore = scroller.scrollLeft;

    const after = before + MINUTE;
    vi.setSystemTime(after);
    rerenderWith({ now: after });

    expect(scroller.scrollLeft).toBe(scrollBefore - 240);
    expect(onScreen()).toBe(blockBefore);
    expect(slotOnScreen()).toBe(slotBefore);
    expect(document.querySelector('.time-slot')?.textContent).toBe('9:00 AM');
  });

  it('leaves the grid start alone while the hour stays the same', () => {
    const { scroller, rerenderWith } = renderGrid({ channels: [channel('a')] });
    const scrollBefore = scroller.scrollLeft;
    rerenderWith({ now: NOW + 39 * MINUTE });
    expect(scroller.scrollLeft).toBe(scrollBefore);
    expect(document.querySelector('.time-slot')?.textContent).toBe('8:00 AM');
  });

  it.each([
    ['into the future, then left alone', { left: 2000 }, 290_000, true],
    ['into the future within the last minute', { left: 2000 }, 10_000, false],
    ['far into the past', { left: -nowScrollLeft }, 290_000, false],
  ])('every 5 minutes returns to now after a scroll %s', (_, delta, idleMs, returns) => {
    const { scroller } = renderGrid({ channels: [channel('a')] });
    act(() => {
      vi.advanceTimersByTime(300_000 - idleMs);
      scrollBy(scroller, delta);
    });
    const scrolledTo = scroller.scrollLeft;
    act(() => {
      vi.advanceTimersByTime(idleMs);
    });
    const nowLeft = timeToPixels(Date.now(), START) - programArea / 4;
    expect(scroller.scrollLeft).toBe(returns ? nowLeft : scrolledTo);
  });

  it('scrolls a row into view below the header on request', () => {
    const channels = Array.from({ length: 200 }, (_, index) => channel(`c${index}`));
    const handle: { current: GuideGridHandle | null } = { current: null };
    const { scroller } = renderGrid({ channels, ref: handle });
    act(() => {
      handle.current?.scrollToRow(100);
    });
    nextFrame();
    const rowTop = 40 + 100 * 60;
    expect(scroller.scrollTop).toBeGreaterThan(rowTop + 60 - testViewport.height - 1);
    expect(scroller.scrollTop).toBeLessThanOrEqual(rowTop - 40);
  });
});

/** The user moves the pointer over the grid: two different positions. */
function movePointer(scroller: HTMLElement) {
  fireEvent.pointerMove(scroller, { screenX: 10, screenY: 10 });
  fireEvent.pointerMove(scroller, { screenX: 14, screenY: 10 });
}

describe('GuideGrid tooltips', () => {
  it('show programme titles and the star’s action only once the pointer has moved', () => {
    const shown = program('a', NOW - 10 * MINUTE, 30);
    const { scroller } = renderGrid({
      channels: [channel('a')],
      programsByChannel: new Map([['a', [shown]]]),
    });
    const star = () => document.querySelector<HTMLElement>('.channel-star');
    // The guide came up under a resting pointer: WebKit reports the same position again.
    fireEvent.pointerMove(scroller, { screenX: 10, screenY: 10 });
    fireEvent.pointerMove(scroller, { screenX: 10, screenY: 10 });
    expect(block(shown.id)?.title).toBe('');
    expect(star()?.title).toBe('');

    fireEvent.pointerMove(scroller, { screenX: 12, screenY: 10 });
    expect(block(shown.id)?.title).toBe(shown.title);
    expect(star()?.title).toBe('Add to favorites');
  });
});

describe('ChannelColumn', () => {
  it('shows the star, logo, display name, group and tag chips of each channel', () => {
    const onToggleFavorite = vi.fn();
    const onChannelClick = vi.fn();
    const bbc = channel('uk-1', {
      name: 'UK | BBC ONE FHD',
      group: 'UK| ENTERTAINMENT',
      logo: 'http://127.0.0.1/bbc.png',
    });
    const plain = channel('plain', { name: 'Plain' });
    renderGrid({
      channels: [bbc, plain],
      favorites: new Set(['uk-1']),
      focusedChannelIndex: 1,
      onToggleFavorite,
      onChannelClick,
    });
    movePointer(screen.getByTestId('guide-scroll'));
    const [first, second] = document.querySelectorAll<HTMLElement>('.channel-item');
    const item = within(first!);
    expect(item.getByText('BBC One')).toBeTruthy();
    expect(item.getByText('Entertainment').className).toBe('channel-group');
    expect(item.getByText('FHD').className).toBe('channel-tag-inline channel-tag-fhd');
    expect(first!.querySelector('img')?.getAttribute('loading')).toBe('lazy');
    expect(second!.querySelector('img')).toBeNull();
    // No logo: the initials hold its place; the meta line has only the channel number.
    expect(second!.querySelector('.channel-initials')?.textContent).toBe('PL');
    expect(second!.querySelector('.channel-meta')?.textContent).toBe('1');
    expect(first!.title).toBe('BBC One\nUK | BBC ONE FHD');
    expect(second!.classList.contains('is-focused')).toBe(true);

    const star = item.getByTitle('Remove from favorites');
    expect(star.textContent).toBe('★');
    expect(within(second!).getByTitle('Add to favorites').textContent).toBe('☆');
    fireEvent.click(star);
    expect(onToggleFavorite).toHaveBeenCalledWith('uk-1');
    expect(onChannelClick).not.toHaveBeenCalled();

    fireEvent.click(item.getByText('BBC One'));
    expect(onChannelClick).toHaveBeenCalledWith(bbc);
    expect(first!.tabIndex).toBe(-1);
    expect(star.tabIndex).toBe(-1);
  });

  it('puts the initials in place of a logo that fails to load or may not be loaded', () => {
    renderGrid({
      channels: [
        channel('a', { name: 'Arte Kanal', logo: 'http://127.0.0.1/missing.png' }),
        channel('b', { name: 'Bravo', logo: 'velomir://localhost/index.html' }),
        channel('c', { name: '', logo: 'javascript:alert(1)', number: 0 }),
      ],
    });
    const logo = document.querySelector('img.channel-logo');
    expect(logo?.getAttribute('src')).toBe('http://127.0.0.1/missing.png');
    fireEvent.error(logo!);
    expect(document.querySelector('img')).toBeNull();
    const initials = [...document.querySelectorAll('.channel-initials')].map(
      (tile) => tile.textContent,
    );
    expect(initials).toEqual(['AK', 'BR', 'TV']);
  });

  it('draws no logo for a URL the page may not load, and the rest of the row as usual', () => {
    const hostile = [
      'velomir://localhost/__bridge/process.restart?args=%7B%7D',
      'javascript:alert(1)',
      'data:image/svg+xml,<svg/>',
    ];
    renderGrid({
      channels: hostile.map((logo, index) =>
        channel(`c${index}`, { name: `Hostile ${index}`, logo }),
      ),
    });
    expect(document.querySelectorAll('img')).toHaveLength(0);
    expect(document.querySelectorAll('.channel-item')).toHaveLength(hostile.length);
    expect(screen.getByText('Hostile 0')).toBeTruthy();
  });
});

describe('GuideGrid after a window resize', () => {
  it.each([
    { case: 'a view that showed now follows it', scrolledBy: 0, follows: true },
    { case: 'a view moved to the evening stays', scrolledBy: 1500, follows: false },
  ])('$case', ({ scrolledBy, follows }) => {
    // Every observer of the scroll container hears the new size, the grid's and the row list's.
    const observers: { callback: ResizeObserverCallback; targets: Set<Element> }[] = [];
    vi.stubGlobal(
      'ResizeObserver',
      class {
        private readonly entry: (typeof observers)[number];
        constructor(callback: ResizeObserverCallback) {
          this.entry = { callback, targets: new Set() };
          observers.push(this.entry);
        }
        observe(target: Element) {
          this.entry.targets.add(target);
        }
        unobserve(target: Element) {
          this.entry.targets.delete(target);
        }
        disconnect() {
          this.entry.targets.clear();
        }
      },
    );
    const resized = () => {
      for (const { callback, targets } of observers) {
        const entries = [...targets].map((target) => {
          const size = { inlineSize: target.clientWidth, blockSize: target.clientHeight };
          return {
            target,
            contentRect: { width: size.inlineSize, height: size.blockSize },
            borderBoxSize: [size],
            contentBoxSize: [size],
          } as unknown as ResizeObserverEntry;
        });
        if (entries.length > 0) callback(entries, {} as ResizeObserver);
      }
    };
    const viewport = { ...testViewport };
    undoLayout();
    undoLayout = installGridLayout(viewport);
    const { scroller } = renderGrid({
      channels: [channel('a')],
      programsByChannel: new Map([['a', schedule('a')]]),
    });
    act(() => {
      scrollBy(scroller, { left: scrolledBy });
    });
    const before = scroller.scrollLeft;

    viewport.width = 1800;
    act(() => {
      resized();
    });
    const recentred = timeToPixels(NOW, START) - (1800 - channelColumnWidth) / 4;
    expect(scroller.scrollLeft).toBe(follows ? recentred : before);
    // The wider view draws what came into it without waiting for a scroll.
    const lateEvening = program('a', START + (follows ? 10 : 17) * HOUR, 60);
    expect(block(lateEvening.id)).not.toBeNull();
    vi.unstubAllGlobals();
  });
});
