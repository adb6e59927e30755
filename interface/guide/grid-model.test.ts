import { describe, expect, it } from 'vitest';
import { Density } from './density';
import {
  createFrameThrottle,
  filterKey,
  gridStartShiftPx,
  shouldReturnToNow,
  slotLabelFits,
  type FilterKeyInput,
  type FrameScheduler,
} from './grid-model';

const START = Date.UTC(2025, 2, 12, 8);
const MINUTE = 60_000;

describe('shouldReturnToNow', () => {
  // Now is at x = 1,520; the container is 1,200 wide.
  const now = START + 380 * MINUTE;
  const base = { now, lastScrollAt: null, clientWidth: 1200, gridStart: START };
  it.each([
    ['now inside the view', 1000, null, true],
    ['now left of the view (the user is in the future)', 4000, null, true],
    ['now just 200 px right of the view', 1520 - 1400, null, true],
    ['now more than 200 px right of the view (the user is in the past)', 1520 - 1401, null, false],
    ['a scroll 59 s ago', 1000, now - 59_000, false],
    ['a scroll 60 s ago', 1000, now - 60_000, true],
  ])('%s', (_, scrollLeft, lastScrollAt, expected) => {
    expect(shouldReturnToNow({ ...base, scrollLeft, lastScrollAt })).toBe(expected);
  });
});

it('shifts the view 240 px to the left for each hour the grid start moves on', () => {
  expect(gridStartShiftPx(START, START + 3_600_000)).toBe(-240);
  expect(gridStartShiftPx(START, START + 2 * 3_600_000)).toBe(-480);
});

describe('filterKey', () => {
  const base: FilterKeyInput = {
    selectedRegion: null,
    selectedCategory: null,
    showFavoritesOnly: false,
    showRecentOnly: false,
    showWithGuideOnly: false,
    showHDOnly: false,
    searchQuery: '',
    density: Density.comfortable,
  };

  it('joins the filters, the search and the density with hyphens', () => {
    expect(filterKey(base)).toBe('all-all-all-all-all-all--comfortable');
    expect(
      filterKey({
        selectedRegion: 'uk',
        selectedCategory: 'UK| News',
        showFavoritesOnly: true,
        showRecentOnly: true,
        showWithGuideOnly: true,
        showHDOnly: true,
        searchQuery: 'bbc',
        density: Density.compact,
      }),
    ).toBe('uk-UK| News-fav-recent-guide-hd-bbc-compact');
  });

  it.each<Partial<FilterKeyInput>>([
    { selectedRegion: 'uk' },
    { selectedCategory: 'News' },
    { showFavoritesOnly: true },
    { showRecentOnly: true },
    { showWithGuideOnly: true },
    { showHDOnly: true },
    { searchQuery: ' ' },
    { density: Density.spacious },
  ])('changes with %o', (change) => {
    expect(filterKey({ ...base, ...change })).not.toBe(filterKey(base));
  });
});

describe('createFrameThrottle', () => {
  function fakeFrames() {
    const queued = new Map<number, () => void>();
    let next = 1;
    const frames: FrameScheduler = {
      request: (callback) => {
        queued.set(next, callback);
        return next++;
      },
      cancel: (handle) => {
        queued.delete(handle);
      },
    };
    const runFrame = () => {
      const callbacks = [...queued.values()];
      queued.clear();
      for (const callback of callbacks) callback();
    };
    return { frames, runFrame, pending: () => queued.size };
  }

  it('runs once per frame however often it is scheduled, and again in a later frame', () => {
    const { frames, runFrame, pending } = fakeFrames();
    let runs = 0;
    const throttle = createFrameThrottle(() => runs++, frames);
    throttle.schedule();
    throttle.schedule();
    throttle.schedule();
    expect(pending()).toBe(1);
    runFrame();
    expect(runs).toBe(1);
    throttle.schedule();
    runFrame();
    expect(runs).toBe(2);
  });

  it('drops a pending run when cancelled', () => {
    const { frames, runFrame } = fakeFrames();
    let runs = 0;
    const throttle = createFrameThrottle(() => runs++, frames);
    throttle.schedule();
    throttle.cancel();
    runFrame();
    expect(runs).toBe(0);
    throttle.schedule();
    runFrame();
    expect(runs).toBe(1);
  });
});

describe('slotLabelFits', () => {
  const start = new Date(2025, 2, 12, 8, 0).getTime();
  const slot = start + 6 * 3_600_000; // 14:00, 120 px wide
  // 240 px an hour: 4 px a minute.
  const at = (minutesIntoSlot: number) => slot + minutesIntoSlot * 60_000;

  it.each([
    { view: 'starts before the slot', visibleStart: at(-10), fits: true },
    { view: 'starts at the slot', visibleStart: at(0), fits: true },
    { view: 'leaves 80 px of it', visibleStart: at(10), fits: true },
    { view: 'leaves 40 px of it', visibleStart: at(20), fits: false },
    { view: 'starts after it', visibleStart: at(40), fits: false },
  ])('draws the label whole or not at all when the view $view', ({ visibleStart, fits }) => {
    expect(slotLabelFits(slot, visibleStart, start)).toBe(fits);
  });
});
