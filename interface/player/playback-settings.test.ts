import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  type PlaybackMode,
  defaultPlaybackSettings,
  isPlaybackMode,
  playbackModes,
  readPlaybackSettings,
  savePlaybackSettings,
  subscribePlaybackSettings,
} from './playback-settings';

const KEY = 'velomir-playback-settings';

beforeEach(() => {
  localStorage.clear();
});
afterEach(() => {
  localStorage.clear();
});

describe('readPlaybackSettings', () => {
  it.each([
    { stored: null, expected: defaultPlaybackSettings },
    { stored: 'not json', expected: defaultPlaybackSettings },
    { stored: '[]', expected: defaultPlaybackSettings },
    { stored: '"fast"', expected: defaultPlaybackSettings },
    {
      stored: '{"streamingMode":"turbo","preferStability":"yes"}',
      expected: { streamingMode: 'balanced', preferStability: true, showDiagnostics: false },
    },
    {
      stored: '{"streamingMode":"stable","preferStability":false,"showDiagnostics":true,"x":1}',
      expected: { streamingMode: 'stable', preferStability: false, showDiagnostics: true },
    },
    {
      stored: '{"streamingMode":"FAST","showDiagnostics":1}',
      expected: { streamingMode: 'balanced', preferStability: true, showDiagnostics: false },
    },
  ])('reads $stored field by field', ({ stored, expected }) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(readPlaybackSettings()).toEqual(expected);
  });

  it('gives the defaults when storage itself fails', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(readPlaybackSettings()).toEqual(defaultPlaybackSettings);
  });
});

describe('savePlaybackSettings', () => {
  it('keeps the stored fields, writes all three and announces the full record', () => {
    localStorage.setItem(KEY, '{"streamingMode":"stable","preferStability":false}');
    const heard: unknown[] = [];
    const unsubscribe = subscribePlaybackSettings((settings) => heard.push(settings));

    const saved = savePlaybackSettings({ showDiagnostics: true });

    const expected = { streamingMode: 'stable', preferStability: false, showDiagnostics: true };
    expect(saved).toEqual(expected);
    expect(JSON.parse(localStorage.getItem(KEY) ?? '')).toEqual(expected);
    expect(heard).toEqual([expected]);
    unsubscribe();
    savePlaybackSettings({ streamingMode: 'fast' });
    expect(heard).toHaveLength(1);
  });

  it('normalises the change and drops unknown fields', () => {
    const saved = savePlaybackSettings({
      streamingMode: 'warp' as PlaybackMode,
      extra: 1,
    } as Partial<typeof defaultPlaybackSettings>);
    expect(saved).toEqual(defaultPlaybackSettings);
    expect(Object.keys(JSON.parse(localStorage.getItem(KEY) ?? '') as object).sort()).toEqual([
      'preferStability',
      'showDiagnostics',
      'streamingMode',
    ]);
  });

  it('raises a failed write and announces nothing', () => {
    const listener = vi.fn();
    const unsubscribe = subscribePlaybackSettings(listener);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('QuotaExceededError');
    });
    expect(() => savePlaybackSettings({ streamingMode: 'fast' })).toThrow('QuotaExceededError');
    expect(listener).not.toHaveBeenCalled();
    unsubscribe();
  });

  it('delivers the event on the window with the record as its detail', () => {
    const details: unknown[] = [];
    const onEvent = (event: Event) => details.push((event as CustomEvent).detail);
    window.addEventListener('velomir-playback-settings-changed', onEvent);
    savePlaybackSettings({ preferStability: false });
    window.removeEventListener('velomir-playback-settings-changed', onEvent);
    expect(details).toEqual([{ ...defaultPlaybackSettings, preferStability: false }]);
  });
});

describe('modes', () => {
  it('lists the modes in their order and recognises exactly them', () => {
    expect(playbackModes.map(({ mode, label }) => [mode, label])).toEqual([
      ['fast', 'Fast Start'],
      ['balanced', 'Balanced'],
      ['stable', 'Stable'],
    ]);
    expect(['fast', 'balanced', 'stable', 'Fast', '', null].map(isPlaybackMode)).toEqual([
      true,
      true,
      true,
      false,
      false,
      false,
    ]);
  });
});
