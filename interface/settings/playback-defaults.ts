// The playback settings as the settings panel reads and saves them: the same record under the same
// key as the player keeps them, announced with the same event after each save. The player's own
// module takes this place once it is part of the program; until then this is the whole of it.
// TODO(player): re-export playbackModes, readPlaybackSettings and savePlaybackSettings from
// ../player/playback-settings instead.

export type PlaybackMode = 'fast' | 'balanced' | 'stable';

export interface PlaybackSettings {
  streamingMode: PlaybackMode;
  preferStability: boolean;
  showDiagnostics: boolean;
}

export interface PlaybackModeEntry {
  mode: PlaybackMode;
  label: string;
  description: string;
}

export const playbackModes: readonly PlaybackModeEntry[] = [
  {
    mode: 'fast',
    label: 'Fast Start',
    description: 'Lower startup delay and latency for reliable providers.',
  },
  {
    mode: 'balanced',
    label: 'Balanced',
    description: 'A steadier default with moderate live latency.',
  },
  {
    mode: 'stable',
    label: 'Stable',
    description: 'More buffering and gentler quality changes for flaky streams.',
  },
];

const storageKey = 'velomir-playback-settings';
const changedEvent = 'velomir-playback-settings-changed';

function normalise(value: unknown): PlaybackSettings {
  const record =
    typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  const mode = playbackModes.find((entry) => entry.mode === record.streamingMode)?.mode;
  return {
    streamingMode: mode ?? 'balanced',
    preferStability: typeof record.preferStability === 'boolean' ? record.preferStability : true,
    showDiagnostics: typeof record.showDiagnostics === 'boolean' ? record.showDiagnostics : false,
  };
}

export function readPlaybackSettings(): PlaybackSettings {
  try {
    return normalise(JSON.parse(localStorage.getItem(storageKey) ?? 'null'));
  } catch {
    return normalise(null);
  }
}

export function savePlaybackSettings(change: Partial<PlaybackSettings>): PlaybackSettings {
  const settings = normalise({ ...readPlaybackSettings(), ...change });
  localStorage.setItem(storageKey, JSON.stringify(settings));
  window.dispatchEvent(new CustomEvent(changedEvent, { detail: { ...settings } }));
  return settings;
}
