// The player screen's key map as a pure function: which action a key press asks for, given the
// surfaces that are open. The screen prevents the default action for every answer but `none` and
// `mediaKey`; only `quickTune` and `escape` travel past an open surface.

export const PlayerKeyAction = {
  /** Volume and media keys keep their default action. */
  mediaKey: 'mediaKey',
  quickTune: 'quickTune',
  escape: 'escape',
  toggleFullscreen: 'toggleFullscreen',
  openMiniGuide: 'openMiniGuide',
  channelUp: 'channelUp',
  channelDown: 'channelDown',
  previousChannel: 'previousChannel',
  showInfo: 'showInfo',
  openSettings: 'openSettings',
  /** In a recording: back and forward by `seekStepSeconds`. */
  seekBack: 'seekBack',
  seekForward: 'seekForward',
  none: 'none',
} as const;
export type PlayerKeyAction = (typeof PlayerKeyAction)[keyof typeof PlayerKeyAction];

export interface PlayerKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
}

const plainKeys: Readonly<Record<string, PlayerKeyAction>> = {
  f: PlayerKeyAction.toggleFullscreen,
  F: PlayerKeyAction.toggleFullscreen,
  g: PlayerKeyAction.openMiniGuide,
  G: PlayerKeyAction.openMiniGuide,
  ArrowLeft: PlayerKeyAction.openMiniGuide,
  ArrowRight: PlayerKeyAction.openMiniGuide,
  ArrowUp: PlayerKeyAction.channelUp,
  ArrowDown: PlayerKeyAction.channelDown,
  p: PlayerKeyAction.previousChannel,
  P: PlayerKeyAction.previousChannel,
  Backspace: PlayerKeyAction.previousChannel,
  i: PlayerKeyAction.showInfo,
  I: PlayerKeyAction.showInfo,
  Enter: PlayerKeyAction.showInfo,
  q: PlayerKeyAction.openSettings,
  Q: PlayerKeyAction.openSettings,
  '/': PlayerKeyAction.quickTune,
};

export const seekStepSeconds = 30;

// In a recording the arrows along the time line move through it; G still opens the mini guide.
const recordingKeys: Readonly<Record<string, PlayerKeyAction>> = {
  ArrowLeft: PlayerKeyAction.seekBack,
  ArrowRight: PlayerKeyAction.seekForward,
};

/**
 * `surfaceOpen`: Quick Tune, the mini guide or the settings panel is shown; `recording`: the
 * player plays a programme from the archive.
 */
export function playerKeyAction(
  event: PlayerKey,
  surfaceOpen: boolean,
  recording = false,
): PlayerKeyAction {
  const { key } = event;
  if (key.startsWith('Audio') || key.startsWith('Media')) return PlayerKeyAction.mediaKey;
  if (key === ' ' && (event.ctrlKey || event.metaKey)) return PlayerKeyAction.quickTune;
  if (key === 'Escape') return PlayerKeyAction.escape;
  if (surfaceOpen) return PlayerKeyAction.none;
  if (recording && Object.hasOwn(recordingKeys, key)) return recordingKeys[key] ?? 'none';
  return Object.hasOwn(plainKeys, key) ? (plainKeys[key] ?? 'none') : PlayerKeyAction.none;
}

/** Which surface Escape closes first, or what it does when none is open. */
export type EscapeStep =
  'closeQuickTune' | 'closeSettings' | 'closeMiniGuide' | 'leaveFullscreen' | 'close';

export function escapeStep(open: {
  quickTune: boolean;
  settings: boolean;
  miniGuide: boolean;
  fullscreen: boolean;
}): EscapeStep {
  if (open.quickTune) return 'closeQuickTune';
  if (open.settings) return 'closeSettings';
  if (open.miniGuide) return 'closeMiniGuide';
  return open.fullscreen ? 'leaveFullscreen' : 'close';
}
