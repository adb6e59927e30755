// The General tab (theme and row density) and the Playback tab (streaming mode and resilience).
// Neither keeps a setting of its own: each click goes straight to the owner of the value.
import { useState } from 'react';
import { densityLevels, getDensity, setDensity, type Density } from '../guide/density';
import { applyTheme, getSavedTheme, themeTable } from '../shell/themes';
import {
  playbackModes,
  readPlaybackSettings,
  savePlaybackSettings,
  type PlaybackSettings,
} from '../player/playback-settings';

const densityLabels: Readonly<Record<Density, string>> = {
  spacious: 'Spacious',
  comfortable: 'Comfortable',
  compact: 'Compact',
};

export function GeneralTab({ onDensityChange }: { onDensityChange: (level: Density) => void }) {
  const [themeId, setThemeId] = useState(getSavedTheme);
  const [density, setShownDensity] = useState(getDensity);
  return (
    <>
      <h2 className="settings-title">Theme</h2>
      <p className="settings-text">Choose a color theme for the app.</p>
      <div className="settings-theme-grid">
        {themeTable.map((theme) => (
          <button
            key={theme.id}
            type="button"
            className="settings-theme-option"
            aria-pressed={theme.id === themeId}
            onClick={() => {
              applyTheme(theme.id);
              setThemeId(theme.id);
            }}
          >
            <span
              className="settings-theme-swatch"
              style={{
                background: theme.variables['--epg-bg'],
                borderColor: theme.variables['--epg-accent'],
              }}
            >
              <span
                className="settings-theme-dot"
                style={{ background: theme.variables['--epg-accent'] }}
              />
            </span>
            <span className="settings-theme-name">{theme.name}</span>
          </button>
        ))}
      </div>
      <h2 className="settings-title">Display Density</h2>
      <p className="settings-text">Choose how compact the channel list appears.</p>
      <div className="settings-choice-row">
        {densityLevels.map((level) => (
          <button
            key={level}
            type="button"
            className="settings-choice"
            aria-pressed={level === density}
            onClick={() => {
              setDensity(level);
              setShownDensity(level);
              onDensityChange(level);
            }}
          >
            {densityLabels[level]}
          </button>
        ))}
      </div>
    </>
  );
}

function SwitchRow({
  label,
  text,
  checked,
  onChange,
}: {
  label: string;
  text: string;
  checked: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="settings-switch-row">
      <span className="settings-switch-text">
        <span className="settings-row-label">{label}</span>
        <span className="settings-row-hint">{text}</span>
      </span>
      <input
        type="checkbox"
        role="switch"
        className="settings-switch"
        checked={checked}
        onChange={(event) => {
          onChange(event.target.checked);
        }}
      />
    </label>
  );
}

export function PlaybackTab() {
  const [settings, setSettings] = useState<PlaybackSettings>(readPlaybackSettings);
  const save = (change: Partial<PlaybackSettings>) => {
    setSettings(savePlaybackSettings(change));
  };
  return (
    <>
      <h2 className="settings-title">Streaming Mode</h2>
      <p className="settings-text">
        Choose the default tradeoff between startup speed, live latency, and buffering resilience.
      </p>
      <div className="settings-mode-list">
        {playbackModes.map((entry) => (
          <button
            key={entry.mode}
            type="button"
            className="settings-mode"
            aria-pressed={entry.mode === settings.streamingMode}
            onClick={() => {
              save({ streamingMode: entry.mode });
            }}
          >
            <span className="settings-row-label">{entry.label}</span>
            <span className="settings-row-hint">{entry.description}</span>
          </button>
        ))}
      </div>
      <h2 className="settings-title">Resilience</h2>
      <SwitchRow
        label="Prefer stability"
        text="Temporarily lower Auto quality after repeated stalls."
        checked={settings.preferStability}
        onChange={(preferStability) => {
          save({ preferStability });
        }}
      />
      <SwitchRow
        label="Show stream diagnostics"
        text="Show buffer, latency, and recent player events in the stream settings panel."
        checked={settings.showDiagnostics}
        onChange={(showDiagnostics) => {
          save({ showDiagnostics });
        }}
      />
    </>
  );
}
