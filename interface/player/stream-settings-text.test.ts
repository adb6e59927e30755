import { describe, expect, it } from 'vitest';
import { levelSideText, trackLabel, trackSideText, tracksFound } from './stream-settings-text';

describe('track labels', () => {
  it.each([
    [{ id: 0, name: '', lang: '' }, 'Track', 'Track 1', null],
    [{ id: 2, name: '', lang: '' }, 'Subtitle', 'Subtitle 3', null],
    [{ id: 0, name: 'English', lang: 'en' }, 'Track', 'English', 'EN'],
    [{ id: 1, name: '', lang: 'de' }, 'Track', 'de', null],
    [{ id: 1, name: 'Commentary', lang: '' }, 'Track', 'Commentary', null],
  ] as const)('%j as %s is %s with side text %s', (track, word, label, side) => {
    expect(trackLabel(track, word)).toBe(label);
    expect(trackSideText(track)).toBe(side);
  });
});

describe('quality side text', () => {
  it.each([
    [2_400_000, '2.4 Mbps'],
    [850_000, '850 kbps'],
    [0, '0 kbps'],
  ])('%i bps reads %s', (bitrate, text) => {
    expect(levelSideText({ index: 0, bitrate, label: '720p' })).toBe(text);
  });
});

describe('tracks found', () => {
  const track = (id: number) => ({ id, name: '', lang: '' });
  const level = (index: number) => ({ index, bitrate: 1, label: 'x' });
  it.each([
    [[track(0)], [], [level(0)], false],
    [[track(0), track(1)], [], [level(0)], true],
    [[track(0)], [track(0)], [], true],
    [[], [], [level(0), level(1)], true],
  ])('audio %j, subtitles %j, levels %j: %s', (audio, subtitles, levels, found) => {
    expect(tracksFound(audio, subtitles, levels)).toBe(found);
  });
});
