// The user's playback settings: one global record in local storage, read field by field with
// a fallback for each, and announced on the window after every save so that every open view
// (the settings panel, the player) replaces its copy.

export const PlaybackMode = {
  fast: 'fast',
  balanced: 'balanced',
  stable: 'stable',
} as const;
export type PlaybackMode = (typeof PlaybackMode)[keyof typeof PlaybackMode];

export interface PlaybackSettings {
  streamingMode: PlaybackMode;
  /** Lower automatic quality after repeated stalls, and let the engine cap it on dropped frames. */
  preferStability: boolean;
  /** Show the recent player events in the stream settings panel. */
  showDiagnostics: boolean;
}

export const defaultPlaybackSettings: Readonly<PlaybackSettings> = Object.freeze({
  streamingMode: PlaybackMode.balanced,
  preferStability: true,
  showDiagnostics: false,
});

export interface PlaybackModeEntry {
  mode: PlaybackMode;
  label: string;
  description: string;
}

/** In the order every view offers them. */
export const playbackModes: readonly PlaybackModeEntry[] = [
  {
    mode: PlaybackMode.fast,
    label: 'Fast Start',
    description: 'Lower startup delay and latency for reliable providers.',
  },
  {
    mode: PlaybackMode.balanced,
    label: 'Balanced',
    description: 'A steadier default with moderate live latency.',
  },
  {
    mode: PlaybackMode.stable,
    label: 'Stable',
    description: 'More buffering and gentler quality changes for flaky streams.',
  },
];

export const playbackSettingsStorageKey = 'velomir-playback-settings';
export const playbackSettingsChangedEvent = 'velomir-playback-settings-changed';

export function isPlaybackMode(value: unknown): value is PlaybackMode {
  return value === 'fast' || value === 'balanced' || value === 'stable';
}

/** Field by field: each unusable field takes its default; unknown fields are dropped. */
export function normalisePlaybackSettings(value: unknown): PlaybackSettings {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) {
    return { ...defaultPlaybackSettings };
  }
  const record = value as Record<string, unknown>;
  const { streamingMode, preferStability, showDiagnostics } = record;
  return {
    streamingMode: isPlaybackMode(streamingMode) ? streamingMode : PlaybackMode.balanced,
    preferStability: typeof preferStability === 'boolean' ? preferStability : true,
    showDiagnostics: typeof showDiagnostics === 'boolean' ? showDiagnostics : false,
  };
}

/** Never fails: nothing usable stored reads as the defaults. */
export function readPlaybackSettings(): PlaybackSettings {
  try {
    const text = localStorage.getItem(playbackSettingsStorageKey);
    if (text === null) return { ...defaultPlaybackSettings };
    return normalisePlaybackSettings(JSON.parse(text));
  } catch {
    return { ...defaultPlaybackSettings };
  }
}

/**
 * Stores the current settings overlaid by `change` and announces the stored record. A failed
 * write is raised to the caller, and then nothing is announced.
 */
export function savePlaybackSettings(change: Partial<PlaybackSettings>): PlaybackSettings {
  const settings = normalisePlaybackSettings({ ...readPlaybackSettings(), ...change });
  localStorage.setItem(playbackSettingsStorageKey, JSON.stringify(settings));
  window.dispatchEvent(
    new CustomEvent<PlaybackSettings>(playbackSettingsChangedEvent, { detail: { ...settings } }),
  );
  return settings;
}

/** The listener gets the complete record after every save, from any view; returns the unsubscribe. */
export function subscribePlaybackSettings(
  listener: (settings: PlaybackSettings) => void,
): () => void {
  const onChange = (event: Event) => {
    listener(normalisePlaybackSettings((event as CustomEvent<unknown>).detail));
  };
  window.addEventListener(playbackSettingsChangedEvent, onChange);
  return () => {
    window.removeEventListener(playbackSettingsChangedEvent, onChange);
  };
}
