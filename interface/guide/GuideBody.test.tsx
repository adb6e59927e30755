import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { Density, setDensity } from './density';
import { buildMarkKeys, reminderKey } from './grid-model';
import { installGridLayout, scrollBy, testViewport } from './grid-test-layout';
import { GuideBody, type GuideBodyProps } from './GuideBody';
import { channelColumnWidth, gridStart, timeToPixels } from './time-grid';

const MINUTE = 60_000;
const NOW = new Date(2025, 2, 12, 14, 20).getTime();
const nowScrollLeft =
  timeToPixels(NOW, gridStart(NOW)) - (testViewport.width - channelColumnWidth) / 4;

function channel(id: string, extra: Partial<Channel> = {}): Channel {
  return { id, name: id, streamUrl: `http://127.0.0.1/${id}.m3u8`, number: 1, ...extra };
}

const news: Program = {
  id: 'news-1',
  channelId: 'news',
  title: 'Evening News',
  startTime: NOW - 10 * MINUTE,
  endTime: NOW + 50 * MINUTE,
};

const catalogue: Channel[] = [
  channel('news', { name: 'News HD' }),
  channel('bare', { name: 'No Stream', streamUrl: '' }),
  channel('nodata', { name: 'Sports' }),
  ...Array.from({ length: 200 }, (_, index) => channel(`filler-${index}`)),
];

const store = () => guideStore.getState();

function load(programs = new Map([['news', [news]]])) {
  act(() => {
    store().switchConnection('test');
    store().setEPGData({ channels: catalogue, programs });
  });
}

function renderBody(props: Partial<GuideBodyProps> = {}) {
  const all: GuideBodyProps = { now: NOW, density: Density.comfortable, ...props };
  const result = render(<GuideBody {...all} />);
  return {
    ...result,
    rerenderWith: (more: Partial<GuideBodyProps>) => {
      result.rerender(<GuideBody {...all} {...more} />);
    },
  };
}

const scroller = () => screen.getByTestId('guide-scroll');
const heading = () => screen.queryByRole('heading')?.textContent ?? null;

let undoLayout: () => void;
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  localStorage.clear();
  undoLayout = installGridLayout();
});
afterEach(() => {
  cleanup();
  undoLayout();
  setDensity(Density.comfortable);
  vi.useRealTimers();
});

describe('GuideBody empty states', () => {
  it('explains an empty list: loading first, then no favourites, then no channels', () => {
    load(new Map());
    renderBody();
    expect(screen.getByTestId('guide-scroll')).toBeTruthy();

    // Favourites-only before the guide arrives: still loading, although there are none.
    act(() => {
      store().setShowFavoritesOnly(true);
    });
    expect(heading()).toBe('Loading Guide Data...');
    expect(screen.getByText('Channels will appear once the program guide finishes loading.'));

    act(() => {
      store().mergeEPG(new Map());
    });
    expect(heading()).toBe('No Favorites Yet');
    expect(
      screen.getByText('Click the ★ star next to a channel to add it to your favorites.'),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show All Channels' }));
    expect(store().showFavoritesOnly).toBe(false);
    expect(heading()).toBeNull();
    expect(scroller()).toBeTruthy();

    act(() => {
      store().setSearchQuery('no such channel');
    });
    expect(heading()).toBe('No Channels Found');
    expect(screen.getByText('Try selecting a different region or category.')).toBeTruthy();
  });

  it('shows loading while the with-guide filter waits for the guide', () => {
    load(new Map());
    act(() => {
      store().setShowWithGuideOnly(true);
    });
    renderBody();
    expect(heading()).toBe('Loading Guide Data...');
  });
});

describe('GuideBody actions', () => {
  it('plays a channel without guide data only when it has a stream', () => {
    load();
    const onPlay = vi.fn();
    renderBody({ onPlay });
    fireEvent.click(screen.getByRole('button', { name: 'No Guide Data' }));
    expect(onPlay).not.toHaveBeenCalled();
    // The first no-data row with a stream is 'nodata'.
    fireEvent.click(screen.getAllByRole('button', { name: 'No Guide Data — Watch Channel' })[0]!);
    expect(onPlay).toHaveBeenCalledWith('http://127.0.0.1/nodata.m3u8', 'Sports', 'nodata');
  });

  it('focuses and opens a clicked programme in the store, and toggles favourites there', () => {
    load();
    const onChannelInfo = vi.fn();
    renderBody({ onChannelInfo });
    act(() => {
      store().setFocus(2, null);
    });
    fireEvent.click(document.querySelector('[data-program-id="news-1"]')!);
    expect(store().focusedChannelIndex).toBe(0);
    expect(store().focusedProgramId).toBe('news-1');
    expect(store().selectedProgram).toBe(news);
    expect(store().selectedChannel?.id).toBe('news');

    fireEvent.click(document.querySelector('.channel-star')!);
    expect(store().favorites.has('news')).toBe(true);
    fireEvent.click(screen.getByText('News'));
    expect(onChannelInfo).toHaveBeenCalledWith(catalogue[0]);
  });

  it('asks for the marks again when the minute or the marks version changes', () => {
    load();
    let reminded = false;
    const listMarkKeys = vi.fn(() =>
      buildMarkKeys(reminded ? [reminderKey('news', news.startTime)] : [], []),
    );
    const { rerenderWith } = renderBody({ listMarkKeys });
    const title = () => document.querySelector('[data-program-id="news-1"]')?.textContent;
    expect(title()).toBe('Evening News');

    reminded = true;
    rerenderWith({ listMarkKeys, marksVersion: 1 });
    expect(title()).toBe('🔔Evening News');

    reminded = false;
    rerenderWith({ listMarkKeys, marksVersion: 1, now: NOW + MINUTE });
    expect(title()).toBe('Evening News');
    expect(listMarkKeys).toHaveBeenLastCalledWith(NOW + MINUTE);
  });
});

describe('GuideBody filter changes', () => {
  it.each([
    [
      'a filter',
      () => {
        store().setShowHDOnly(true);
      },
    ],
    [
      'the search text',
      () => {
        store().setSearchQuery('f');
      },
    ],
    [
      'the region',
      () => {
        store().setSelectedRegion('north-america');
      },
    ],
  ])('a change of %s starts a fresh view at the top and at now', (_, change) => {
    load();
    renderBody();
    const first = scroller();
    act(() => {
      scrollBy(first, { top: 3000, left: -1000 });
    });
    expect(first.scrollTop).toBe(3000);

    act(change);
    const fresh = scroller();
    expect(fresh).not.toBe(first);
    expect(fresh.scrollTop).toBe(0);
    expect(fresh.scrollLeft).toBe(nowScrollLeft);
  });

  it('a density change starts a fresh view with the new row height', () => {
    load();
    const { rerenderWith } = renderBody();
    const first = scroller();
    act(() => {
      scrollBy(first, { top: 3000 });
    });
    setDensity(Density.compact);
    rerenderWith({ density: Density.compact });
    expect(scroller()).not.toBe(first);
    expect(scroller().scrollTop).toBe(0);
    expect(scroller().scrollLeft).toBe(nowScrollLeft);
    expect(document.querySelector<HTMLElement>('.guide-row[data-row-index="2"]')?.style.top).toBe(
      `${40 + 2 * 40}px`,
    );
  });

  it('keeps the view when the guide grows without a filter change', () => {
    load();
    renderBody();
    const first = scroller();
    act(() => {
      scrollBy(first, { top: 3000 });
      store().mergeEPG(new Map([['nodata', []]]));
    });
    expect(scroller()).toBe(first);
    expect(first.scrollTop).toBe(3000);
  });
});
