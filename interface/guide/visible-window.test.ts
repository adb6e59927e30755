import { describe, expect, it, vi } from 'vitest';
import {
  createScrollHelpers,
  createVisibleRangeTracker,
  type ScrollContainer,
} from './visible-window';

const MINUTE = 60_000;
const GRID_START = Date.UTC(2025, 2, 12, 8);

/** 1,160 px wide: a programme area of 960 px, four hours at 4 px a minute. */
function container(scrollLeft = 0, clientWidth = 1160) {
  return { scrollLeft, clientWidth, scrollTo: vi.fn<(options: ScrollToOptions) => void>() };
}

describe('the visible window tracker', () => {
  it('starts with the first three hours of the grid', () => {
    const tracker = createVisibleRangeTracker(
      () => null,
      () => GRID_START,
    );
    expect(tracker.visibleRangeRef.current).toEqual({
      startTime: GRID_START,
      endTime: GRID_START + 180 * MINUTE,
    });
  });

  it('follows the scroll position without the channel column', () => {
    const element = container(240);
    const tracker = createVisibleRangeTracker(
      () => element,
      () => GRID_START,
    );
    tracker.updateVisibleRange();
    expect(tracker.visibleRangeRef.current).toEqual({
      startTime: GRID_START + 60 * MINUTE,
      endTime: GRID_START + 300 * MINUTE,
    });
  });

  it('uses the latest grid start and ignores an absent container', () => {
    let start = GRID_START;
    let element: ScrollContainer | null = null;
    const tracker = createVisibleRangeTracker(
      () => element,
      () => start,
    );
    const initial = tracker.visibleRangeRef.current;
    tracker.updateVisibleRange();
    expect(tracker.visibleRangeRef.current).toBe(initial);

    start += 60 * MINUTE;
    element = container(0);
    tracker.updateVisibleRange();
    expect(tracker.visibleRangeRef.current.startTime).toBe(GRID_START + 60 * MINUTE);
  });
});

describe('scrolling helpers', () => {
  it.each([
    { case: 'a quarter of the area from the left', time: GRID_START + 300 * MINUTE, left: 960 },
    { case: 'to 0 close to the grid start', time: GRID_START + 30 * MINUTE, left: 0 },
    { case: 'exactly to 0 a quarter in', time: GRID_START + 60 * MINUTE, left: 0 },
  ])('scrollToTime goes $case', ({ time, left }) => {
    const element = container();
    createScrollHelpers(
      () => element,
      () => GRID_START,
    ).scrollToTime(time);
    expect(element.scrollTo).toHaveBeenCalledWith({ left, behavior: 'smooth' });
  });

  it('scrollToNow scrolls to the clock time, at once when asked', () => {
    const element = container();
    const helpers = createScrollHelpers(
      () => element,
      () => GRID_START,
      () => GRID_START + 6 * 60 * MINUTE,
    );
    helpers.scrollToNow(false);
    expect(element.scrollTo).toHaveBeenCalledWith({ left: 1200, behavior: 'instant' });
  });
});
