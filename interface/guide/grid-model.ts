// The decisions behind the guide grid that need no renderer: which blocks a row draws and where,
// the reminder and follow marks, when the grid start moves and by how much the view follows it,
// when the view returns to now, and the key whose change recreates the scroll container.
import type { Program } from '../guide-data/program';
import type { Density } from './density';
import {
  channelColumnWidth,
  minProgramWidth,
  slotStepMs,
  programOffset,
  programWidth,
  timeToPixels,
  visiblePrograms,
} from './time-grid';

const HOUR = 3_600_000;

/** How long after the user's last scroll the view is left where it is. */
export const userScrollGraceMs = 60_000;
/** How often the view is brought back to now. */
export const returnToNowPeriodMs = 300_000;
/** How far now may lie right of the view and still be brought back. */
export const returnToNowMarginPx = 200;
/** Rows drawn beyond the viewport on each side. */
export const rowOverscan = 5;

/** The reminder of a programme on a channel: the channel's `id`, not its guide key. */
export function reminderKey(channelId: string, startTime: number): string {
  return `${channelId}-${startTime}`;
}

/** A followed show on a channel: its title in lower case and the channel's `id`. */
export function followKey(title: string, channelId: string): string {
  return `${title.toLowerCase()}::${channelId}`;
}

export interface MarkKeys {
  reminderKeys: ReadonlySet<string>;
  followedKeys: ReadonlySet<string>;
}

export const noMarkKeys: MarkKeys = { reminderKeys: new Set(), followedKeys: new Set() };

/** The two key sets from the ids of the listed reminders and the listed follows. */
export function buildMarkKeys(
  reminderIds: Iterable<string>,
  follows: Iterable<{ title: string; channelId: string }>,
): MarkKeys {
  const followedKeys = new Set<string>();
  for (const follow of follows) followedKeys.add(followKey(follow.title, follow.channelId));
  return { reminderKeys: new Set(reminderIds), followedKeys };
}

/** What a row draws: one block per programme in the window, or the no-data block. */
export interface ProgramBlockLayout {
  program: Program;
  offsetPx: number;
  widthPx: number;
  isNowPlaying: boolean;
  isFocused: boolean;
  hasReminder: boolean;
  isFollowed: boolean;
}

export interface RowInput {
  channelId: string;
  /** The channel's programmes sorted by start time; none or empty when it has no guide. */
  programs: readonly Program[] | undefined;
  gridStart: number;
  now: number;
  visibleStart: number;
  visibleEnd: number;
  /** The focused programme's id when this is the focused row, else null. */
  focusedProgramId: string | null;
  reminderKeys: ReadonlySet<string>;
  followedKeys: ReadonlySet<string>;
}

/** null means the channel has no programmes at all; an empty list is an empty stretch. */
export function layoutRow(input: RowInput): ProgramBlockLayout[] | null {
  const { programs, gridStart, now, channelId } = input;
  if (programs === undefined || programs.length === 0) return null;
  return visiblePrograms(programs, input.visibleStart, input.visibleEnd).map((program) => ({
    program,
    offsetPx: programOffset(program, gridStart),
    widthPx: programWidth(program),
    isNowPlaying: program.startTime <= now && now < program.endTime,
    isFocused: program.id === input.focusedProgramId,
    hasReminder: input.reminderKeys.has(reminderKey(channelId, program.startTime)),
    isFollowed: input.followedKeys.has(followKey(program.title, channelId)),
  }));
}

/** Short programmes are widened so they stay a target; they then overlap their successor. */
export function drawnWidth(widthPx: number): number {
  return Math.max(widthPx, minProgramWidth);
}

/** Shifts a title so a programme that began left of the view shows it from the view's edge. */
export function titleIndent(visibleLeftPx: number, offsetPx: number): number {
  return Math.max(0, visibleLeftPx - offsetPx);
}

/** Whole hours since the epoch: the grid start moves only when this changes. */
export function hourCount(time: number): number {
  return Math.floor(time / HOUR);
}

/**
 * How far to move the horizontal scroll when the grid start moves, so the same times stay under
 * the same screen positions: 240 px to the left per hour the start moves on.
 */
export function gridStartShiftPx(previousStart: number, nextStart: number): number {
  return timeToPixels(previousStart, nextStart);
}

export interface ReturnToNowInput {
  now: number;
  /** When the user last scrolled, in milliseconds; null before any scroll. */
  lastScrollAt: number | null;
  scrollLeft: number;
  clientWidth: number;
  gridStart: number;
}

/**
 * The periodic return to now: not while the user scrolled in the last minute, and not for a user
 * who went back into the past (now more than 200 px right of the view).
 */
export function shouldReturnToNow(input: ReturnToNowInput): boolean {
  if (input.lastScrollAt !== null && input.now - input.lastScrollAt < userScrollGraceMs) {
    return false;
  }
  const x = timeToPixels(input.now, input.gridStart);
  return x <= input.scrollLeft + input.clientWidth + returnToNowMarginPx;
}

export interface ResizeInput {
  now: number;
  scrollLeft: number;
  /** The container's width before the resize. */
  previousClientWidth: number;
  gridStart: number;
}

/**
 * After the window changed width: a view that showed now follows it to its place a quarter in;
 * one the user had moved elsewhere stays where it is.
 */
export function shouldRecentreAfterResize(input: ResizeInput): boolean {
  const x = timeToPixels(input.now, input.gridStart);
  const programArea = input.previousClientWidth - channelColumnWidth;
  return x >= input.scrollLeft && x <= input.scrollLeft + programArea;
}

/** Room a time label needs beside the corner cell: its longest text ("12:30 AM") and insets. */
export const timeLabelRoomPx = 80;

/**
 * Whether a header slot's label can be drawn whole. A slot partly under the corner cell keeps its
 * label in view while it has room for it (the label slides along), and hides it after that, so
 * no label is ever shown cut, as "0 PM".
 */
export function slotLabelFits(slotTime: number, visibleStart: number, gridStart: number): boolean {
  if (slotTime >= visibleStart) return true;
  const room =
    timeToPixels(slotTime + slotStepMs, gridStart) - timeToPixels(visibleStart, gridStart);
  return room >= timeLabelRoomPx;
}

export interface FilterKeyInput {
  selectedRegion: string | null;
  selectedCategory: string | null;
  showFavoritesOnly: boolean;
  showRecentOnly: boolean;
  showWithGuideOnly: boolean;
  showHDOnly: boolean;
  searchQuery: string;
  density: Density;
}

/** Changes with any filter, the search text or the density; a change starts a fresh view. */
export function filterKey(input: FilterKeyInput): string {
  return [
    input.selectedRegion ?? 'all',
    input.selectedCategory ?? 'all',
    input.showFavoritesOnly ? 'fav' : 'all',
    input.showRecentOnly ? 'recent' : 'all',
    input.showWithGuideOnly ? 'guide' : 'all',
    input.showHDOnly ? 'hd' : 'all',
    input.searchQuery,
    input.density,
  ].join('-');
}

export type EmptyStateKind = 'loading' | 'no-favorites' | 'no-channels';

/** Which explanation an empty channel list gets, in this order of precedence. */
export function emptyStateKind(state: {
  epgLoaded: boolean;
  showFavoritesOnly: boolean;
  showWithGuideOnly: boolean;
}): EmptyStateKind {
  if (!state.epgLoaded && (state.showWithGuideOnly || state.showFavoritesOnly)) return 'loading';
  if (state.showFavoritesOnly) return 'no-favorites';
  return 'no-channels';
}

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

const animationFrames: FrameScheduler = {
  request: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => {
    cancelAnimationFrame(handle);
  },
};

export interface FrameThrottle {
  /** Runs the task in the next frame unless a run is already pending. */
  schedule(): void;
  cancel(): void;
}

/** At most one run of `task` per display frame, however many times it is scheduled. */
export function createFrameThrottle(
  task: () => void,
  frames: FrameScheduler = animationFrames,
): FrameThrottle {
  let pending: number | null = null;
  return {
    schedule() {
      if (pending !== null) return;
      pending = frames.request(() => {
        pending = null;
        task();
      });
    },
    cancel() {
      if (pending === null) return;
      frames.cancel(pending);
      pending = null;
    },
  };
}
