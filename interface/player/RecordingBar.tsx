// The position bar of a programme played from the archive: its title and air time, the time
// played and the whole length, and a track the pointer clicks or drags to move through it.
import { useRef, useState, type PointerEvent } from 'react';
import { formatClockTime } from '../guide/time-grid';
import type { RecordingPosition } from './playback-state';

/** The programme a recording is of, as the player target names it. */
export interface RecordingProgramme {
  title: string;
  startTime: number;
  endTime: number;
}

/** 7:05, or 1:02:09 from an hour on; negative and unknown times read 0:00. */
export function formatPlayTime(seconds: number): string {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = String(whole % 60).padStart(2, '0');
  return hours > 0 ? `${hours}:${String(minutes).padStart(2, '0')}:${rest}` : `${minutes}:${rest}`;
}

export interface RecordingBarProps {
  programme: RecordingProgramme;
  /** Null until the player knows the recording's length. */
  position: RecordingPosition | null;
  visible: boolean;
  onSeek: (seconds: number) => void;
}

export function RecordingBar({ programme, position, visible, onSeek }: RecordingBarProps) {
  const trackRef = useRef<HTMLDivElement>(null);
  // While the pointer drags, the bar shows where it would go; the seek is made on release.
  const [dragAt, setDragAt] = useState<number | null>(null);
  const duration = position?.duration ?? 0;
  const shown = dragAt ?? position?.position ?? 0;
  const percent = duration > 0 ? Math.min(100, (shown / duration) * 100) : 0;

  const secondsAt = (event: PointerEvent<HTMLDivElement>): number | null => {
    const track = trackRef.current;
    if (track === null || duration <= 0) return null;
    const box = track.getBoundingClientRect();
    if (box.width <= 0) return null;
    const fraction = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
    return fraction * duration;
  };

  const handlePointerDown = (event: PointerEvent<HTMLDivElement>) => {
    const seconds = secondsAt(event);
    if (seconds === null) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    setDragAt(seconds);
  };
  const handlePointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (dragAt === null) return;
    const seconds = secondsAt(event);
    if (seconds !== null) setDragAt(seconds);
  };
  const handlePointerUp = (event: PointerEvent<HTMLDivElement>) => {
    if (dragAt === null) return;
    const seconds = secondsAt(event) ?? dragAt;
    setDragAt(null);
    onSeek(seconds);
  };

  return (
    <div
      className={visible ? 'recording-bar' : 'recording-bar is-hidden'}
      data-testid="recording-bar"
    >
      <div className="recording-bar-heading">
        <span className="recording-bar-badge">ARCHIVE</span>
        <span className="recording-bar-title">{programme.title}</span>
        <span className="recording-bar-aired">
          {`${formatClockTime(programme.startTime)} – ${formatClockTime(programme.endTime)}`}
        </span>
      </div>
      <div className="recording-bar-line">
        <span className="recording-bar-time">{formatPlayTime(shown)}</span>
        <div
          ref={trackRef}
          className="recording-bar-track"
          role="slider"
          aria-label="Position in the recording"
          aria-valuemin={0}
          aria-valuemax={Math.round(duration)}
          aria-valuenow={Math.round(shown)}
          aria-valuetext={`${formatPlayTime(shown)} of ${formatPlayTime(duration)}`}
          onPointerDown={handlePointerDown}
          onPointerMove={handlePointerMove}
          onPointerUp={handlePointerUp}
          onPointerCancel={() => {
            setDragAt(null);
          }}
        >
          <div className="recording-bar-fill" style={{ width: `${percent}%` }} />
          <div className="recording-bar-knob" style={{ left: `${percent}%` }} />
        </div>
        <span className="recording-bar-time">{formatPlayTime(duration)}</span>
      </div>
    </div>
  );
}
