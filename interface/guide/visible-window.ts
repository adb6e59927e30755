// Which time span is scrolled into view, and horizontal scrolling to a time, for one scroll
// container of the guide. The container and the grid start are read on every call, so the
// helpers follow a re-mounted container and a grid start that moved on with the clock.
import {
  channelColumnWidth,
  initialVisibleHours,
  pixelsToTime,
  timeToPixels,
  type VisibleRange,
} from './time-grid';

/** The part of an element the helpers use; a plain HTMLElement fits. */
export interface ScrollContainer {
  readonly clientWidth: number;
  readonly scrollLeft: number;
  scrollTo(options: ScrollToOptions): void;
}

export type ContainerSource = () => ScrollContainer | null | undefined;
export type GridStartSource = () => number;

export interface VisibleRangeTracker {
  /** The latest range; read it without causing a redraw. */
  readonly visibleRangeRef: { current: VisibleRange };
  updateVisibleRange(): void;
}

export function createVisibleRangeTracker(
  container: ContainerSource,
  gridStart: GridStartSource,
): VisibleRangeTracker {
  const start = gridStart();
  const visibleRangeRef = {
    current: { startTime: start, endTime: start + initialVisibleHours * 3_600_000 },
  };
  return {
    visibleRangeRef,
    updateVisibleRange() {
      const element = container();
      if (!element) return;
      const start = gridStart();
      visibleRangeRef.current = {
        startTime: pixelsToTime(element.scrollLeft, start),
        endTime: pixelsToTime(element.scrollLeft + element.clientWidth - channelColumnWidth, start),
      };
    },
  };
}

export interface ScrollHelpers {
  /** Puts `time` a quarter of the programme area's width from its left edge. */
  scrollToTime(time: number, smooth?: boolean): void;
  scrollToNow(smooth?: boolean): void;
}

export function createScrollHelpers(
  container: ContainerSource,
  gridStart: GridStartSource,
  clock: () => number = Date.now,
): ScrollHelpers {
  function scrollToTime(time: number, smooth = true): void {
    const element = container();
    if (!element) return;
    const programArea = element.clientWidth - channelColumnWidth;
    element.scrollTo({
      left: Math.max(0, timeToPixels(time, gridStart()) - programArea / 4),
      behavior: smooth ? 'smooth' : 'instant',
    });
  }
  return {
    scrollToTime,
    scrollToNow: (smooth = true) => {
      scrollToTime(clock(), smooth);
    },
  };
}
