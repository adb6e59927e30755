// The guide's time axis: a fixed scale of 4 px per minute over a window of 30 hours, and the pure
// operations every guide view shares. Times are milliseconds since the epoch; "local" is the
// machine's time zone.
import { format, startOfHour } from 'date-fns';
import type { Program } from '../guide-data/program';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

export const pixelsPerMinute = 4;
export const channelColumnWidth = 200;
export const timeHeaderHeight = 40;
/** Views never draw a programme narrower than this (10 minutes). */
export const minProgramWidth = 40;
export const slotStepMs = 30 * MINUTE;
export const hoursBeforeNow = 6;
export const hoursAfterNow = 24;
export const initialVisibleHours = 3;

/** The time span scrolled into the programme area (the viewport minus the channel column). */
export interface VisibleRange {
  startTime: number;
  endTime: number;
}

export interface TimeSlot {
  time: number;
  label: string;
}

export function gridStart(time: number): number {
  return startOfHour(time).getTime() - hoursBeforeNow * HOUR;
}

export function gridEnd(time: number): number {
  return startOfHour(time).getTime() + hoursAfterNow * HOUR;
}

export function timeToPixels(time: number, start: number): number {
  return ((time - start) / MINUTE) * pixelsPerMinute;
}

export function pixelsToTime(x: number, start: number): number {
  return start + (x / pixelsPerMinute) * MINUTE;
}

/** The exact width; views widen short programmes to `minProgramWidth` when drawing. */
export function programWidth(program: Program): number {
  return ((program.endTime - program.startTime) / MINUTE) * pixelsPerMinute;
}

export function programOffset(program: Program, start: number): number {
  return timeToPixels(program.startTime, start);
}

/** Header slots from `start` up to and including `end` when it falls on a step. */
export function timeSlots(start: number, end: number, step = slotStepMs): TimeSlot[] {
  const slots: TimeSlot[] = [];
  for (let time = start; time <= end; time += step) {
    slots.push({ time, label: formatClockTime(time) });
  }
  return slots;
}

/** Local time as '9:05 PM' or '12:30 AM'. */
export function formatClockTime(time: number): string {
  return format(time, 'h:mm a');
}

export function formatTimeRange(start: number, end: number): string {
  return `${formatClockTime(start)} - ${formatClockTime(end)}`;
}

/** How far into the programme `now` is, from 0 to 100, not rounded. */
export function programProgress(program: Program, now: number): number {
  if (now <= program.startTime) return 0;
  if (now >= program.endTime) return 100;
  return ((now - program.startTime) / (program.endTime - program.startTime)) * 100;
}

/**
 * The programmes overlapping [from, to) of one channel's list, sorted by start time. A channel's
 * programmes do not overlap, so end times do not decrease either and a binary search finds the
 * first one still running at `from`.
 */
export function visiblePrograms(programs: readonly Program[], from: number, to: number): Program[] {
  let low = 0;
  let high = programs.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    const candidate = programs[middle];
    if (candidate !== undefined && candidate.endTime > from) high = middle;
    else low = middle + 1;
  }
  const visible: Program[] = [];
  for (let index = low; index < programs.length; index++) {
    const program = programs[index];
    if (program === undefined || program.startTime >= to) break;
    visible.push(program);
  }
  return visible;
}
