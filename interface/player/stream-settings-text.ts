// The labels of the stream settings panel's choices.
import type { MediaTrack, QualityLevel } from './playback-state';
import { formatBitrate } from './playback-text';

export const recentEventLimit = 8;

/** The track's name, else its language, else "Track 1" (or "Subtitle 1") from its id. */
export function trackLabel(track: MediaTrack, fallbackWord: 'Track' | 'Subtitle'): string {
  if (track.name !== '') return track.name;
  if (track.lang !== '') return track.lang;
  return `${fallbackWord} ${track.id + 1}`;
}

/** The language in capitals beside a named track; nothing when the label already is the language. */
export function trackSideText(track: MediaTrack): string | null {
  return track.name !== '' && track.lang !== '' ? track.lang.toUpperCase() : null;
}

/** A level's bitrate as the health figures write it, except that 0 reads 0 kbps. */
export function levelSideText(level: QualityLevel): string {
  return level.bitrate > 0 ? formatBitrate(level.bitrate) : '0 kbps';
}

/** More than one audio track, any subtitle track, or more than one quality level. */
export function tracksFound(
  audioTracks: readonly MediaTrack[],
  subtitleTracks: readonly MediaTrack[],
  qualityLevels: readonly QualityLevel[],
): boolean {
  return audioTracks.length > 1 || subtitleTracks.length > 0 || qualityLevels.length > 1;
}
