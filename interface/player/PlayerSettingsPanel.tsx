// The "Stream Settings" panel over the player: playback mode and stability, quality, audio and
// subtitle choices, the stream's health, Retry and the diagnostics copy, and with diagnostics on
// the newest player events. It holds no playback logic; every action goes back to the controller
// through the player screen.
import { useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import type { MediaTrack, PlaybackEvent, PlaybackHealth, QualityLevel } from './playback-state';
import { playbackModes, type PlaybackSettings } from './playback-settings';
import { formatBitrate, formatSeconds } from './playback-text';
import {
  levelSideText,
  recentEventLimit,
  trackLabel,
  trackSideText,
  tracksFound,
} from './stream-settings-text';

export const copiedResetMs = 1800;

export interface PlayerSettingsPanelProps {
  playbackSettings: PlaybackSettings;
  health: PlaybackHealth;
  /** Newest first. */
  events: readonly PlaybackEvent[];
  audioTracks: readonly MediaTrack[];
  subtitleTracks: readonly MediaTrack[];
  qualityLevels: readonly QualityLevel[];
  currentAudioTrack: number;
  currentSubtitleTrack: number;
  currentQualityLevel: number;
  onUpdatePlaybackSettings: (change: Partial<PlaybackSettings>) => void;
  onSetQualityLevel: (level: number) => void;
  onSetAudioTrack: (id: number) => void;
  onSetSubtitleTrack: (id: number) => void;
  onRetry: () => void;
  onCopyDiagnostics: () => Promise<void>;
  onClose: () => void;
}

interface OptionProps {
  active: boolean;
  label: string;
  side?: string | null;
  description?: string;
  onSelect: () => void;
}

function Option({ active, label, side, description, onSelect }: OptionProps) {
  return (
    <button
      type="button"
      className={active ? 'stream-option is-active' : 'stream-option'}
      aria-pressed={active}
      onClick={onSelect}
    >
      <span className="stream-option-line">
        <span className="stream-option-label">{label}</span>
        {side ? (
          <>
            {' '}
            <span className="stream-option-side">{side}</span>
          </>
        ) : null}
      </span>
      {description ? <span className="stream-option-description">{description}</span> : null}
    </button>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="stream-section" aria-label={title}>
      <h3 className="stream-section-title">{title}</h3>
      {children}
    </section>
  );
}

export function PlayerSettingsPanel(props: PlayerSettingsPanelProps) {
  const {
    playbackSettings,
    health,
    events,
    audioTracks,
    subtitleTracks,
    qualityLevels,
    currentAudioTrack,
    currentSubtitleTrack,
    currentQualityLevel,
    onUpdatePlaybackSettings,
    onSetQualityLevel,
    onSetAudioTrack,
    onSetSubtitleTrack,
    onRetry,
    onCopyDiagnostics,
    onClose,
  } = props;
  const panelRef = useRef<HTMLDivElement>(null);
  const [copied, setCopied] = useState(false);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    panelRef.current?.focus({ preventScroll: true });
    return () => {
      mounted.current = false;
      clearTimeout(resetTimer.current);
    };
  }, []);

  const handleKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape' || event.key === 'q' || event.key === 'Q') {
      event.preventDefault();
      event.stopPropagation();
      onClose();
    }
  };

  const copy = async () => {
    await onCopyDiagnostics();
    // The panel may have closed while the copy ran.
    if (!mounted.current) return;
    setCopied(true);
    clearTimeout(resetTimer.current);
    resetTimer.current = setTimeout(() => {
      setCopied(false);
    }, copiedResetMs);
  };

  const healthRows: [string, string][] = [
    ['Status', health.status],
    ['Buffer', formatSeconds(health.bufferSeconds)],
    ['Latency', formatSeconds(health.liveLatencySeconds)],
    ['Stalls', String(health.stallCount)],
    ['Recoveries', String(health.recoveryCount)],
    ['Bandwidth', formatBitrate(health.bandwidthEstimate)],
  ];
  const recentEvents = playbackSettings.showDiagnostics ? events.slice(0, recentEventLimit) : [];

  return (
    <div
      ref={panelRef}
      className="stream-settings-panel"
      role="dialog"
      aria-label="Stream Settings"
      tabIndex={-1}
      onKeyDown={handleKeyDown}
    >
      <header className="stream-settings-header">
        <h2>Stream Settings</h2>
        <button
          type="button"
          className="stream-settings-close"
          aria-label="Close"
          onClick={onClose}
        >
          ✕
        </button>
      </header>

      <Section title="Playback">
        <div className="stream-options">
          {playbackModes.map((entry) => (
            <Option
              key={entry.mode}
              active={playbackSettings.streamingMode === entry.mode}
              label={entry.label}
              description={entry.description}
              onSelect={() => {
                onUpdatePlaybackSettings({ streamingMode: entry.mode });
              }}
            />
          ))}
        </div>
        <label className="stream-toggle">
          <span className="stream-toggle-text">
            <span className="stream-option-label">Prefer stability</span>
            <span className="stream-option-description">Cap quality after repeated stalls</span>
          </span>
          <input
            type="checkbox"
            checked={playbackSettings.preferStability}
            onChange={(event) => {
              onUpdatePlaybackSettings({ preferStability: event.target.checked });
            }}
          />
        </label>
      </Section>

      {!tracksFound(audioTracks, subtitleTracks, qualityLevels) ? (
        <p className="stream-settings-note">No stream tracks found yet.</p>
      ) : null}

      {qualityLevels.length > 1 ? (
        <Section title="Quality">
          <div className="stream-options">
            <Option
              active={currentQualityLevel === -1}
              label="Auto"
              side="Adaptive"
              onSelect={() => {
                onSetQualityLevel(-1);
              }}
            />
            {qualityLevels.map((level) => (
              <Option
                key={level.index}
                active={currentQualityLevel === level.index}
                label={level.label}
                side={levelSideText(level)}
                onSelect={() => {
                  onSetQualityLevel(level.index);
                }}
              />
            ))}
          </div>
        </Section>
      ) : null}

      {audioTracks.length > 1 ? (
        <Section title="Audio">
          <div className="stream-options">
            {audioTracks.map((track) => (
              <Option
                key={track.id}
                active={currentAudioTrack === track.id}
                label={trackLabel(track, 'Track')}
                side={trackSideText(track)}
                onSelect={() => {
                  onSetAudioTrack(track.id);
                }}
              />
            ))}
          </div>
        </Section>
      ) : null}

      {subtitleTracks.length > 0 ? (
        <Section title="Subtitles">
          <div className="stream-options">
            <Option
              active={currentSubtitleTrack === -1}
              label="Off"
              onSelect={() => {
                onSetSubtitleTrack(-1);
              }}
            />
            {subtitleTracks.map((track) => (
              <Option
                key={track.id}
                active={currentSubtitleTrack === track.id}
                label={trackLabel(track, 'Subtitle')}
                side={trackSideText(track)}
                onSelect={() => {
                  onSetSubtitleTrack(track.id);
                }}
              />
            ))}
          </div>
        </Section>
      ) : null}

      <Section title="Health">
        <dl className="stream-health">
          {healthRows.map(([label, value]) => (
            <div key={label} className="stream-health-row">
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
        </dl>
        <div className="stream-actions">
          <button type="button" className="stream-action" onClick={onRetry}>
            Retry Stream
          </button>
          <button
            type="button"
            className="stream-action"
            onClick={() => {
              void copy();
            }}
          >
            {copied ? 'Copied' : 'Copy Diagnostics'}
          </button>
        </div>
      </Section>

      {recentEvents.length > 0 ? (
        <Section title="Recent Events">
          <ol className="stream-events">
            {recentEvents.map((event) => (
              <li key={event.id} className={`stream-event is-${event.level}`}>
                <span className="stream-event-message">{event.message}</span>
                {event.detail !== undefined ? (
                  <span className="stream-event-detail">{event.detail}</span>
                ) : null}
              </li>
            ))}
          </ol>
        </Section>
      ) : null}
    </div>
  );
}
