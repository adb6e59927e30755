// The guide screen's keyboard: arrows move the focus through the grid, Enter opens the focused
// programme, single letters toggle filters and open panels. The handler stays quiet while the
// keyboard belongs to another surface (the player, the detail panels, the mini guide) or to a
// text field. It reads the store right after each action: the store's actions are synchronous,
// so the new focus is there to be scrolled into view.
import type { StoreApi } from 'zustand/vanilla';
import type { GuideState, GuideStore } from '../catalog/guide-store';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { programsKey } from '../catalog/guide-shift';
import { channelColumnWidth, timeHeaderHeight, timeToPixels } from './time-grid';

/** One row of the help overlay: key captions (shown joined by "or") and what they do. */
export interface ShortcutRow {
  keys: readonly string[];
  label: string;
}

export const guideShortcuts: readonly ShortcutRow[] = [
  { keys: ['↑ ↓'], label: 'Navigate channels' },
  { keys: ['← →'], label: 'Navigate programs' },
  { keys: ['Enter'], label: 'Select program / Watch' },
  { keys: ['PgUp', 'PgDn'], label: 'Jump 10 channels' },
  { keys: ['/', 'Ctrl+Space'], label: 'Quick Tune' },
  { keys: ['Ctrl+F'], label: 'Search filter' },
  { keys: ['V'], label: 'Toggle favorites filter' },
  { keys: ['G'], label: 'Toggle guide filter' },
  { keys: ['H'], label: 'Toggle HD+ filter' },
  { keys: ['R'], label: 'Reset all filters' },
  { keys: ['N'], label: 'Scroll to now + focus current program' },
  { keys: ['T'], label: 'Jump to top' },
  { keys: ['B'], label: 'Jump to bottom' },
  { keys: ['F'], label: 'Toggle fullscreen' },
  { keys: ['S'], label: 'Open settings' },
  { keys: ['I'], label: 'Channel info' },
  { keys: ['?'], label: 'Show this help' },
  { keys: ['Escape'], label: 'Close popup / exit fullscreen' },
];

/** The player's keys, listed here for the help overlay; the player handles them itself. */
export const playerShortcuts: readonly ShortcutRow[] = [
  { keys: ['↑', '↓'], label: 'Channel up / down' },
  { keys: ['←', '→', 'G'], label: 'Open mini guide' },
  { keys: ['/', 'Ctrl+Space'], label: 'Quick Tune' },
  { keys: ['I', 'Enter'], label: 'Show now/next info' },
  { keys: ['P', 'Backspace'], label: 'Previous channel' },
  { keys: ['Q'], label: 'Quality / audio / subtitles' },
  { keys: ['F'], label: 'Toggle fullscreen' },
  { keys: ['Escape'], label: 'Close overlay / exit fullscreen / back to guide' },
];

/** Surfaces that own the keyboard while the focus is inside them. */
export const keyboardOwnerSelector = '.player-overlay, .epg-detail-overlay, .mini-guide-overlay';

/** True when nothing has the keyboard focus, or the focus is outside every keyboard owner. */
export function guideKeysAllowed(active: Element | null): boolean {
  if (active === null || active === active.ownerDocument.body) return true;
  return active.closest(keyboardOwnerSelector) === null;
}

const nonTextInputTypes = new Set([
  'button',
  'checkbox',
  'color',
  'file',
  'hidden',
  'image',
  'radio',
  'range',
  'reset',
  'submit',
]);

/** A field that takes typed text: letters typed there are text, not shortcuts. */
export function isTextField(target: EventTarget | null): boolean {
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return !nonTextInputTypes.has(target.type);
  return target instanceof HTMLElement && target.isContentEditable;
}

function isButton(target: EventTarget | null): target is HTMLElement {
  return target instanceof HTMLButtonElement;
}

function isButtonOrLink(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('button, a[href]') !== null;
}

/** The part of the scroll container the focus scrolling needs; a plain HTMLElement fits. */
export interface ScrollBox {
  scrollTop: number;
  scrollLeft: number;
  readonly clientHeight: number;
  readonly clientWidth: number;
  readonly scrollHeight: number;
}

/** What the grid on screen tells the keyboard handling about itself. */
export interface GuideView {
  container: ScrollBox;
  gridStart: number;
  rowHeight: number;
}

type FocusState = Pick<
  GuideState,
  'channels' | 'programsByChannel' | 'focusedChannelIndex' | 'focusedProgramId'
>;

function rowPrograms(state: FocusState, index: number): readonly Program[] | undefined {
  const channel = state.channels[index];
  return channel === undefined ? undefined : state.programsByChannel.get(programsKey(channel));
}

function focusedProgram(state: FocusState): Program | undefined {
  if (state.focusedProgramId === null) return undefined;
  return rowPrograms(state, state.focusedChannelIndex)?.find(
    (program) => program.id === state.focusedProgramId,
  );
}

/** The programme of a row airing at `now`, else its first, else none. */
export function programAiringOrFirst(
  programs: readonly Program[] | undefined,
  now: number,
): Program | undefined {
  if (programs === undefined) return undefined;
  return (
    programs.find((program) => program.startTime <= now && now < program.endTime) ?? programs[0]
  );
}

/**
 * Scrolls the least needed to show the focused row below the sticky header and, when
 * `horizontal`, the focused programme left of the view's right margin. Immediate, not animated.
 */
export function scrollFocusIntoView(view: GuideView, state: FocusState, horizontal: boolean): void {
  const index = state.focusedChannelIndex;
  if (index < 0) return;
  const { container, rowHeight } = view;
  const rowTop = index * rowHeight + timeHeaderHeight;
  const rowBottom = rowTop + rowHeight;
  const visibleTop = container.scrollTop + timeHeaderHeight;
  const visibleBottom = container.scrollTop + container.clientHeight;
  if (rowTop < visibleTop) container.scrollTop = rowTop - timeHeaderHeight;
  else if (rowBottom > visibleBottom) container.scrollTop = rowBottom - container.clientHeight;

  if (!horizontal) return;
  const program = focusedProgram(state);
  if (program === undefined) return;
  const left = timeToPixels(program.startTime, view.gridStart);
  const right = timeToPixels(program.endTime, view.gridStart);
  const programArea = container.clientWidth - channelColumnWidth;
  const visibleLeft = container.scrollLeft;
  const visibleRight = container.scrollLeft + programArea;
  if (left < visibleLeft) container.scrollLeft = Math.max(0, left - 20);
  else if (right > visibleRight) container.scrollLeft = right - programArea + 20;
}

/** What the guide screen gives the handler. */
export interface GuideKeyContext {
  store: Pick<StoreApi<GuideStore>, 'getState'>;
  /** The screen's minute clock. */
  now: () => number;
  /** The grid on screen, or null while the screen shows its empty state. */
  view: () => GuideView | null;
  /** Puts now a quarter into the programme area. */
  scrollToNow: (smooth: boolean) => void;
  onQuickTune: () => void;
  onOpenSearch: () => void;
  onToggleFullscreen: () => void;
  onChannelInfo: () => void;
  onOpenSettings: () => void;
  onShowShortcuts: () => void;
  /** Plays the focused channel when its row has no guide data at all. */
  onPlayChannel?: (channel: Channel) => void;
}

const pageStep = 10;

function scrollFocus(context: GuideKeyContext, horizontal: boolean): void {
  const view = context.view();
  if (view !== null) scrollFocusIntoView(view, context.store.getState(), horizontal);
}

/** Focuses a row's programme airing now (else its first); nothing for a row that is not there. */
function focusRowAtNow(context: GuideKeyContext, index: number): void {
  const state = context.store.getState();
  if (index < 0 || index >= state.channels.length) return;
  const program = programAiringOrFirst(rowPrograms(state, index), context.now());
  state.setFocus(index, program?.id ?? null);
}

function resetFilters(store: GuideStore): void {
  store.setSelectedRegion(null);
  store.setSelectedCategory(null);
  store.setShowFavoritesOnly(false);
  store.setShowWithGuideOnly(false);
  store.setShowHDOnly(false);
  store.setSearchQuery('');
}

function openFocused(context: GuideKeyContext): void {
  const state = context.store.getState();
  const channel = state.channels[state.focusedChannelIndex];
  if (channel === undefined) return;
  const programs = state.programsByChannel.get(programsKey(channel));
  // A row without any guide data offers to watch the channel; Enter does what a click would.
  if (programs === undefined || programs.length === 0) {
    context.onPlayChannel?.(channel);
    return;
  }
  if (state.focusedProgramId === null) return;
  const program = programs.find((candidate) => candidate.id === state.focusedProgramId);
  if (program !== undefined) state.selectProgram(program, channel);
}

/** The letter and named keys, by key value; true when the key was one of them. */
function actOnKey(event: KeyboardEvent, context: GuideKeyContext): boolean {
  const store = () => context.store.getState();
  switch (event.key) {
    case 'ArrowUp':
    case 'ArrowDown':
      store().moveFocus(event.key === 'ArrowUp' ? 'up' : 'down', context.now());
      scrollFocus(context, false);
      return true;
    case 'ArrowLeft':
    case 'ArrowRight':
      store().moveFocus(event.key === 'ArrowLeft' ? 'left' : 'right', context.now());
      scrollFocus(context, true);
      return true;
    case 'Enter':
      if (!isButtonOrLink(event.target)) openFocused(context);
      return true;
    case 'Escape':
      store().selectProgram(null);
      return true;
    case 'Home':
      context.scrollToNow(true);
      return true;
    case 'PageUp':
    case 'PageDown': {
      const direction = event.key === 'PageUp' ? 'up' : 'down';
      for (let step = 0; step < pageStep; step++) store().moveFocus(direction, context.now());
      scrollFocus(context, false);
      return true;
    }
    case 'n':
    case 'N': {
      context.scrollToNow(true);
      const { focusedChannelIndex, channels } = store();
      const index =
        focusedChannelIndex >= 0 && focusedChannelIndex < channels.length ? focusedChannelIndex : 0;
      // A row without programmes keeps the focus as it was.
      if (rowPrograms(store(), index)?.length) focusRowAtNow(context, index);
      return true;
    }
    case 't':
    case 'T': {
      focusRowAtNow(context, 0);
      scrollFocus(context, false);
      const view = context.view();
      if (view !== null) view.container.scrollTop = 0;
      return true;
    }
    case 'b':
    case 'B': {
      focusRowAtNow(context, store().channels.length - 1);
      scrollFocus(context, false);
      const view = context.view();
      if (view !== null) view.container.scrollTop = view.container.scrollHeight;
      return true;
    }
    case 'f':
    case 'F':
    case 'F11':
      context.onToggleFullscreen();
      return true;
    case 'v':
    case 'V':
      store().setShowFavoritesOnly(!store().showFavoritesOnly);
      return true;
    case 'g':
    case 'G':
      store().setShowWithGuideOnly(!store().showWithGuideOnly);
      return true;
    case 'h':
    case 'H':
      store().setShowHDOnly(!store().showHDOnly);
      return true;
    case 'r':
    case 'R':
      resetFilters(store());
      return true;
    case 'i':
    case 'I':
      context.onChannelInfo();
      return true;
    case 's':
    case 'S':
      context.onOpenSettings();
      return true;
    case '/':
      context.onQuickTune();
      return true;
    case '?':
      context.onShowShortcuts();
      return true;
    default:
      return false;
  }
}

/**
 * One key-down event on the window. `active` is the element holding the keyboard focus at the
 * time (the document's, unless a test says otherwise).
 */
export function handleGuideKey(
  event: KeyboardEvent,
  context: GuideKeyContext,
  active: Element | null = document.activeElement,
): void {
  const allowed = guideKeysAllowed(active);
  const command = event.ctrlKey || event.metaKey;
  // Quick Tune and the search open from anywhere outside the keyboard owners, text fields too.
  if (command && event.key === ' ') {
    if (allowed) {
      event.preventDefault();
      context.onQuickTune();
    }
    return;
  }
  if (command && event.key === 'f') {
    if (allowed) {
      event.preventDefault();
      context.onOpenSearch();
    }
    return;
  }
  if (isTextField(event.target) || !allowed) return;
  // An arrow leaves a button the user clicked: from now on the grid's focus is what moves.
  if (event.key.startsWith('Arrow') && isButton(event.target)) event.target.blur();
  const acted = actOnKey(event, context);
  if (acted && !(event.key === 'Enter' && isButtonOrLink(event.target))) event.preventDefault();
}
