// The mini guide's and the now/next bar's pure parts: which channels the mini guide lists, which
// rows it draws, how its time window moves, its time marks, and the now/next reading of a
// channel's programmes. Positions along the time line use the guide grid's scale and helpers.
import { format } from 'date-fns';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { programOffset, timeToPixels, visiblePrograms } from '../guide/time-grid';

const MINUTE = 60_000;

export const miniGuideRowCount = 5;
export const windowBeforeMs = 30 * MINUTE;
export const windowAfterMs = 180 * MINUTE;
export const miniGuideIdleMs = 10_000;
export const markStepMs = 30 * MINUTE;
export const nowMarkToleranceMs = 15 * MINUTE;
export const minMiniBlockWidth = 20;
export const nowNextClockMs = 30_000;
/** The margin the window keeps around a programme it moved to show. */
const stepMarginMs = 30 * MINUTE;

export interface MiniGuideList {
  channels: readonly Channel[];
  currentIndex: number;
}

/**
 * The guide's filtered list without its search: with the playing channel in it, that list; with the
 * playing channel filtered out, that channel first; with no record of it, the list from its top.
 */
export function miniGuideChannels(
  allChannels: readonly Channel[],
  channelsNoSearch: readonly Channel[],
  playingId: string,
): MiniGuideList {
  const index = channelsNoSearch.findIndex(({ id }) => id === playingId);
  if (index !== -1) return { channels: channelsNoSearch, currentIndex: index };
  const playing = allChannels.find(({ id }) => id === playingId);
  if (playing !== undefined) return { channels: [playing, ...channelsNoSearch], currentIndex: 0 };
  return { channels: channelsNoSearch, currentIndex: 0 };
}

/** The programme airing at `time`, else 0 (the first); none for an empty list. */
export function currentProgramIndex(programs: readonly Program[], time: number): number | null {
  if (programs.length === 0) return null;
  const index = programs.findIndex(
    (program) => program.startTime <= time && time < program.endTime,
  );
  return index === -1 ? 0 : index;
}

/** Up to five entries around the focused row, kept inside the list. */
export function shownRowRange(
  focusedRow: number,
  length: number,
): { first: number; count: number } {
  let first = Math.max(0, focusedRow - 2);
  if (first + miniGuideRowCount > length) first = Math.max(0, length - miniGuideRowCount);
  return { first, count: Math.min(miniGuideRowCount, length - first) };
}

export interface TimeWindow {
  start: number;
  end: number;
}

export function miniGuideWindow(openedAt: number, windowShift: number): TimeWindow {
  return {
    start: openedAt - windowBeforeMs + windowShift,
    end: openedAt + windowAfterMs + windowShift,
  };
}

export function programMiddle(program: Program): number {
  return program.startTime + (program.endTime - program.startTime) / 2;
}

/**
 * The window shift after stepping to a programme whose middle is `middle`: moved only when the
 * middle lies outside the window in the direction of the step, so that it ends up 30 minutes inside.
 */
export function shiftForStep(
  openedAt: number,
  windowShift: number,
  middle: number,
  direction: 'left' | 'right',
): number {
  const window = miniGuideWindow(openedAt, windowShift);
  if (direction === 'left' && middle < window.start) {
    return windowShift - (window.start - (middle - stepMarginMs));
  }
  if (direction === 'right' && middle > window.end) {
    return windowShift + (middle + stepMarginMs - window.end);
  }
  return windowShift;
}

export interface MiniBlock {
  program: Program;
  left: number;
  width: number;
}

/** The programmes overlapping the window, placed on a strip `stripWidth` wide. */
export function layoutMiniRow(
  programs: readonly Program[],
  window: TimeWindow,
  stripWidth: number,
): MiniBlock[] {
  return visiblePrograms(programs, window.start, window.end).map((program) => {
    const left = Math.max(0, programOffset(program, window.start));
    const right = Math.min(stripWidth, timeToPixels(program.endTime, window.start));
    return { program, left, width: Math.max(minMiniBlockWidth, right - left) };
  });
}

export interface TimeMark {
  time: number;
  left: number;
  label: string;
  isNow: boolean;
}

/** 3 PM on the full hour, 3:30 otherwise, in local time. */
export function markLabel(time: number): string {
  return new Date(time).getMinutes() === 0 ? format(time, 'h a') : format(time, 'h:mm');
}

/** Every 30 minutes of epoch time from the window start (rounded up) until before its end. */
export function timeMarks(window: TimeWindow, openedAt: number): TimeMark[] {
  const marks: TimeMark[] = [];
  for (
    let time = Math.ceil(window.start / markStepMs) * markStepMs;
    time < window.end;
    time += markStepMs
  ) {
    marks.push({
      time,
      left: timeToPixels(time, window.start),
      label: markLabel(time),
      isNow: Math.abs(time - openedAt) < nowMarkToleranceMs,
    });
  }
  return marks;
}

export type ProgramTiming = 'NOW' | 'UPCOMING' | 'EARLIER';

export function programTiming(program: Program, openedAt: number): ProgramTiming {
  if (program.startTime <= openedAt && openedAt < program.endTime) return 'NOW';
  return program.startTime > openedAt ? 'UPCOMING' : 'EARLIER';
}

export function durationMinutes(program: Program): number {
  return Math.round((program.endTime - program.startTime) / MINUTE);
}

export interface NowNext {
  current: Program | null;
  next: Program | null;
  /** 0 to 100. */
  progress: number;
}

/**
 * What airs at `time` and what follows it. A gap at `time` reads as no guide data and no next,
 * even when later programmes exist.
 */
export function nowAndNext(programs: readonly Program[], time: number): NowNext {
  const current =
    programs.find((program) => program.startTime <= time && time < program.endTime) ?? null;
  if (current === null) return { current: null, next: null, progress: 0 };
  const next = programs.find((program) => program.startTime >= current.endTime) ?? null;
  const progress = Math.min(
    100,
    ((time - current.startTime) / (current.endTime - current.startTime)) * 100,
  );
  return { current, next, progress };
}

/** A programme's genre colour source: its category, else its channel's group. */
export function genreSource(
  program: Program | null | undefined,
  channel: Channel,
): string | undefined {
  const category = program?.category;
  return category !== undefined && category !== '' ? category : channel.group;
}

/** Start and end in the system's short local form, for tooltips. */
export function shortTimeRange(program: Program): string {
  const short = (time: number) =>
    new Date(time).toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' });
  return `${short(program.startTime)} - ${short(program.endTime)}`;
}
