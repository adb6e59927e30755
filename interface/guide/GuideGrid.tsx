// The guide's scrolling time grid. Only the rows near the viewport exist (5 more on each side),
// and within them only the programmes inside the visible time window, so the number of elements
// does not depend on the size of the catalogue or of the guide.
//
// A grid instance owns one scroll container for its whole life: the screen gives it a new React
// key when the filters change, which starts a fresh container scrolled to the top and to now.
// The visible window is read from the container at most once per display frame.
import { useVirtualizer } from '@tanstack/react-virtual';
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type Ref,
} from 'react';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { programsKey } from '../catalog/guide-shift';
import { ChannelColumn } from './ChannelColumn';
import { dayLabel } from './day-label';
import type { GuideView } from './guide-keys';
import {
  createFrameThrottle,
  gridStartShiftPx,
  hourCount,
  returnToNowPeriodMs,
  rowOverscan,
  shouldRecentreAfterResize,
  shouldReturnToNow,
} from './grid-model';
import { GridTooltipsContext, useGridTooltipsGate } from './GridTooltips';
import { GuideRow } from './GuideRow';
import { NowLine } from './NowLine';
import { TimeHeader } from './TimeHeader';
import {
  channelColumnWidth,
  gridEnd,
  gridStart,
  timeHeaderHeight,
  timeToPixels,
} from './time-grid';
import { createScrollHelpers, createVisibleRangeTracker } from './visible-window';

/** What the screen and the keyboard handling may ask of the grid. */
export interface GuideGridHandle {
  /** Puts now a quarter of the programme area from its left edge. */
  scrollToNow(smooth?: boolean): void;
  scrollToTime(time: number, smooth?: boolean): void;
  /** Scrolls the least needed to bring a row fully into view below the header. */
  scrollToRow(index: number): void;
  /** The scroll container with the grid's start and row height, for the keyboard's scrolling. */
  view(): GuideView | null;
}

export interface GuideGridProps {
  channels: readonly Channel[];
  programsByChannel: ReadonlyMap<string, readonly Program[]>;
  /** The minute clock's value. */
  now: number;
  rowHeight: number;
  focusedChannelIndex: number;
  focusedProgramId: string | null;
  favorites: ReadonlySet<string>;
  reminderKeys: ReadonlySet<string>;
  followedKeys: ReadonlySet<string>;
  onToggleFavorite: (channelId: string) => void;
  onChannelClick: (channel: Channel) => void;
  onProgramFocus: (channelIndex: number, programId: string) => void;
  onProgramSelect: (program: Program, channel: Channel) => void;
  onPlayChannel: (channel: Channel) => void;
  ref?: Ref<GuideGridHandle> | undefined;
}

interface GridWindow {
  hour: number;
  start: number;
  end: number;
}

// Where "now" sits after scrolling to it, a quarter into the view: the day is read there, so a
// view showing now never names another day.
function viewReadingPoint(range: { startTime: number; endTime: number }): number {
  return range.startTime + (range.endTime - range.startTime) / 4;
}

function gridWindowAt(now: number): GridWindow {
  return { hour: hourCount(now), start: gridStart(now), end: gridEnd(now) };
}

export function GuideGrid({
  channels,
  programsByChannel,
  now,
  rowHeight,
  focusedChannelIndex,
  focusedProgramId,
  favorites,
  reminderKeys,
  followedKeys,
  onToggleFavorite,
  onChannelClick,
  onProgramFocus,
  onProgramSelect,
  onPlayChannel,
  ref,
}: GuideGridProps) {
  const scrollRef = useRef<HTMLDivElement>(null);

  // The grid start moves only when the hour count changes, not with every minute.
  const [grid, setGrid] = useState(() => gridWindowAt(now));
  if (grid.hour !== hourCount(now)) setGrid(gridWindowAt(now));
  const gridWidth = timeToPixels(grid.end, grid.start);

  // Read by the tracker and the scroll helpers when they run, never while drawing.
  const gridStartRef = useRef(grid.start);
  const lastScrollAtRef = useRef<number | null>(null);

  const [view] = useState(() => {
    const tracker = createVisibleRangeTracker(
      () => scrollRef.current,
      () => gridStartRef.current,
    );
    const helpers = createScrollHelpers(
      () => scrollRef.current,
      () => gridStartRef.current,
    );
    return { tracker, helpers };
  });
  const [visibleRange, setVisibleRange] = useState(() => view.tracker.visibleRangeRef.current);

  const refreshVisibleRange = useCallback(() => {
    view.tracker.updateVisibleRange();
    const next = view.tracker.visibleRangeRef.current;
    // A vertical scroll leaves the window as it was: the rows need no redraw for it.
    setVisibleRange((current) =>
      current.startTime === next.startTime && current.endTime === next.endTime ? current : next,
    );
  }, [view]);

  const [frameThrottle] = useState(() => createFrameThrottle(refreshVisibleRange));
  useEffect(
    () => () => {
      frameThrottle.cancel();
    },
    [frameThrottle],
  );

  const getItemKey = useCallback((index: number) => channels[index]?.id ?? index, [channels]);
  // The virtualizer's functions are read fresh on every render; nothing memoises them.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: channels.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    getItemKey,
    overscan: rowOverscan,
    paddingStart: timeHeaderHeight,
    scrollPaddingStart: timeHeaderHeight,
  });

  // A new density changes every row's height; re-measured before the rows are painted.
  useLayoutEffect(() => {
    virtualizer.measure();
  }, [virtualizer, rowHeight]);

  // Keeps the same times under the same screen positions when the start moves on by an hour.
  useLayoutEffect(() => {
    const previous = gridStartRef.current;
    gridStartRef.current = grid.start;
    if (previous === grid.start) return;
    const element = scrollRef.current;
    if (element) element.scrollLeft += gridStartShiftPx(previous, grid.start);
    refreshVisibleRange();
  }, [grid.start, refreshVisibleRange]);

  // A fresh container starts at the top and shows now.
  const hasRows = channels.length > 0;
  const shownOnce = useRef(false);
  useLayoutEffect(() => {
    if (shownOnce.current || !hasRows) return;
    shownOnce.current = true;
    const element = scrollRef.current;
    if (element) element.scrollTop = 0;
    view.helpers.scrollToNow(false);
    refreshVisibleRange();
  }, [hasRows, view, refreshVisibleRange]);

  // A resize (the window maximized, full screen) changes where now belongs and how much time is in
  // view: a view that showed now is put back on it, and the programmes newly in view are drawn.
  useEffect(() => {
    const element = scrollRef.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    let width = element.clientWidth;
    const observer = new ResizeObserver(() => {
      const previousClientWidth = width;
      width = element.clientWidth;
      if (width === previousClientWidth) return;
      const recentre = shouldRecentreAfterResize({
        now: Date.now(),
        scrollLeft: element.scrollLeft,
        previousClientWidth,
        gridStart: gridStartRef.current,
      });
      if (recentre) view.helpers.scrollToNow(false);
      refreshVisibleRange();
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
    };
  }, [view, refreshVisibleRange]);

  // Back to now every 5 minutes, unless the user is looking around or went into the past.
  useEffect(() => {
    const timer = setInterval(() => {
      const element = scrollRef.current;
      if (!element) return;
      const due = shouldReturnToNow({
        now: Date.now(),
        lastScrollAt: lastScrollAtRef.current,
        scrollLeft: element.scrollLeft,
        clientWidth: element.clientWidth,
        gridStart: gridStartRef.current,
      });
      if (due) view.helpers.scrollToNow(true);
    }, returnToNowPeriodMs);
    return () => {
      clearInterval(timer);
    };
  }, [view]);

  useImperativeHandle(
    ref,
    () => ({
      scrollToNow: (smooth) => {
        view.helpers.scrollToNow(smooth);
      },
      scrollToTime: (time, smooth) => {
        view.helpers.scrollToTime(time, smooth);
      },
      scrollToRow: (index) => {
        if (index >= 0 && index < channels.length) virtualizer.scrollToIndex(index);
      },
      view: () => {
        const container = scrollRef.current;
        return container ? { container, gridStart: gridStartRef.current, rowHeight } : null;
      },
    }),
    [view, virtualizer, channels.length, rowHeight],
  );

  const [tooltips, onPointerMove] = useGridTooltipsGate();

  const handleScroll = useCallback(() => {
    lastScrollAtRef.current = Date.now();
    frameThrottle.schedule();
  }, [frameThrottle]);

  const virtualRows = virtualizer.getVirtualItems();
  const totalHeight = virtualizer.getTotalSize();
  const totalWidth = gridWidth + channelColumnWidth;

  return (
    <div
      className="guide-scroll"
      data-testid="guide-scroll"
      ref={scrollRef}
      onScroll={handleScroll}
      onPointerMove={onPointerMove}
    >
      <GridTooltipsContext value={tooltips}>
        <div className="guide-content" style={{ width: totalWidth, height: totalHeight }}>
          <TimeHeader
            epochStart={grid.start}
            epochEnd={grid.end}
            totalWidth={totalWidth}
            dayLabel={dayLabel(viewReadingPoint(visibleRange), now)}
            visibleStart={visibleRange.startTime}
          />
          <ChannelColumn
            channels={channels}
            virtualRows={virtualRows}
            totalHeight={totalHeight}
            focusedChannelIndex={focusedChannelIndex}
            favorites={favorites}
            onToggleFavorite={onToggleFavorite}
            onChannelClick={onChannelClick}
          />
          {virtualRows.map((row) => {
            const channel = channels[row.index];
            if (channel === undefined) return null;
            return (
              <GuideRow
                key={channel.id}
                channel={channel}
                programs={programsByChannel.get(programsKey(channel))}
                epochStart={grid.start}
                now={now}
                visibleStart={visibleRange.startTime}
                visibleEnd={visibleRange.endTime}
                focusedProgramId={focusedProgramId}
                focusedChannelIndex={focusedChannelIndex}
                channelIndex={row.index}
                top={row.start}
                height={row.size}
                width={gridWidth}
                reminderKeys={reminderKeys}
                followedKeys={followedKeys}
                onProgramSelect={onProgramSelect}
                onProgramFocus={onProgramFocus}
                onPlayChannel={onPlayChannel}
              />
            );
          })}
          <NowLine epochStart={grid.start} now={now} totalHeight={totalHeight} />
        </div>
      </GridTooltipsContext>
    </div>
  );
}
