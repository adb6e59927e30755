import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { MediaTrack, PlaybackEvent, QualityLevel } from './playback-state';
import { PlayerSettingsPanel, type PlayerSettingsPanelProps } from './PlayerSettingsPanel';
import { initialSnapshot } from './testing/fake-player-controller';

const track = (id: number, name = '', lang = ''): MediaTrack => ({ id, name, lang });
const level = (index: number, label: string, bitrate: number): QualityLevel => ({
  index,
  label,
  bitrate,
});

function renderPanel(overrides: Partial<PlayerSettingsPanelProps> = {}) {
  const snapshot = initialSnapshot();
  const props: PlayerSettingsPanelProps = {
    playbackSettings: snapshot.playbackSettings,
    health: snapshot.health,
    events: [],
    audioTracks: [track(0)],
    subtitleTracks: [],
    qualityLevels: [level(0, '720p', 2_400_000)],
    currentAudioTrack: 0,
    currentSubtitleTrack: -1,
    currentQualityLevel: -1,
    onUpdatePlaybackSettings: vi.fn(),
    onSetQualityLevel: vi.fn(),
    onSetAudioTrack: vi.fn(),
    onSetSubtitleTrack: vi.fn(),
    onRetry: vi.fn(),
    onCopyDiagnostics: vi.fn(() => Promise.resolve()),
    onClose: vi.fn(),
    ...overrides,
  };
  render(<PlayerSettingsPanel {...props} />);
  return props;
}

const section = (name: string) => screen.queryByRole('region', { name });
const healthValue = (label: string) =>
  screen.getByText(label, { selector: 'dt' }).nextElementSibling?.textContent;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('sections', () => {
  it('with a single rendition, one audio track and no subtitles: the note, Health and Playback', () => {
    renderPanel();
    expect(screen.getByText('No stream tracks found yet.')).toBeTruthy();
    expect(section('Quality')).toBeNull();
    expect(section('Audio')).toBeNull();
    expect(section('Subtitles')).toBeNull();
    expect(section('Health')).toBeTruthy();
    expect(section('Playback')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Stream Settings' }));
  });

  it('with two audio tracks and one rendition: Audio, not Quality', () => {
    const props = renderPanel({
      audioTracks: [track(0, 'English', 'en'), track(1, '', 'de')],
      currentAudioTrack: 1,
    });
    expect(screen.queryByText('No stream tracks found yet.')).toBeNull();
    expect(section('Quality')).toBeNull();
    const buttons = within(section('Audio')!).getAllByRole('button');
    expect(buttons.map((button) => button.textContent)).toEqual(['English EN', 'de']);
    expect(buttons.map((button) => button.getAttribute('aria-pressed'))).toEqual(['false', 'true']);
    fireEvent.click(buttons[0]!);
    expect(props.onSetAudioTrack).toHaveBeenCalledWith(0);
  });

  it('lists Auto and the levels with their bitrates, 0 as 0 kbps', () => {
    const props = renderPanel({
      qualityLevels: [level(2, '1080p', 5_000_000), level(1, '720p', 850_000), level(0, '240k', 0)],
      currentQualityLevel: 1,
    });
    const quality = within(section('Quality')!);
    expect(quality.getAllByRole('button').map((button) => button.textContent)).toEqual([
      'Auto Adaptive',
      '1080p 5.0 Mbps',
      '720p 850 kbps',
      '240k 0 kbps',
    ]);
    expect(
      quality.getByRole('button', { name: '720p 850 kbps' }).getAttribute('aria-pressed'),
    ).toBe('true');
    fireEvent.click(quality.getByRole('button', { name: 'Auto Adaptive' }));
    fireEvent.click(quality.getByRole('button', { name: '1080p 5.0 Mbps' }));
    expect(vi.mocked(props.onSetQualityLevel).mock.calls).toEqual([[-1], [2]]);
  });

  it('offers subtitles Off and by track, Subtitle N as the last resort', () => {
    const props = renderPanel({ subtitleTracks: [track(0), track(1, 'Français', 'fr')] });
    const subtitles = within(section('Subtitles')!);
    expect(subtitles.getAllByRole('button').map((button) => button.textContent)).toEqual([
      'Off',
      'Subtitle 1',
      'Français FR',
    ]);
    fireEvent.click(subtitles.getAllByRole('button')[1]!);
    expect(props.onSetSubtitleTrack).toHaveBeenCalledWith(0);
  });
});

describe('playback settings', () => {
  it('writes a mode or the stability choice through the controller', () => {
    const props = renderPanel();
    const playback = within(section('Playback')!);
    expect(playback.getByRole('button', { name: /^Balanced/ }).getAttribute('aria-pressed')).toBe(
      'true',
    );
    fireEvent.click(playback.getByRole('button', { name: /^Stable/ }));
    fireEvent.click(playback.getByRole('checkbox'));
    expect(props.onUpdatePlaybackSettings).toHaveBeenNthCalledWith(1, { streamingMode: 'stable' });
    expect(props.onUpdatePlaybackSettings).toHaveBeenNthCalledWith(2, { preferStability: false });
  });
});

describe('health', () => {
  it.each([
    [0, 'n/a'],
    [null, 'n/a'],
    [2_400_000, '2.4 Mbps'],
    [850_000, '850 kbps'],
  ])('a bandwidth estimate of %s reads %s', (bandwidthEstimate, text) => {
    renderPanel({ health: { ...initialSnapshot().health, bandwidthEstimate } });
    expect(healthValue('Bandwidth')).toBe(text);
  });

  it('writes seconds with one decimal and counts as they are', () => {
    renderPanel({
      health: {
        ...initialSnapshot().health,
        bufferSeconds: 6.25,
        liveLatencySeconds: null,
        stallCount: 2,
        recoveryCount: 1,
      },
    });
    expect(healthValue('Status')).toBe('playing');
    expect(healthValue('Buffer')).toBe('6.3s');
    expect(healthValue('Latency')).toBe('n/a');
    expect(healthValue('Stalls')).toBe('2');
    expect(healthValue('Recoveries')).toBe('1');
  });

  it('shows "Copied" for 1.8 s after each copy', async () => {
    const props = renderPanel();
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Copy Diagnostics' }));
      await Promise.resolve();
    });
    expect(props.onCopyDiagnostics).toHaveBeenCalledTimes(1);
    act(() => {
      vi.advanceTimersByTime(1700);
    });
    expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy();
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(screen.getByRole('button', { name: 'Copy Diagnostics' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Retry Stream' }));
    expect(props.onRetry).toHaveBeenCalled();
  });
});

describe('recent events', () => {
  const events: PlaybackEvent[] = Array.from({ length: 12 }, (_, index) => ({
    id: 12 - index,
    at: 0,
    level: (['info', 'warning', 'error', 'recovery'] as const)[index % 4]!,
    message: `Event ${12 - index}`,
    ...(index === 0 ? { detail: 'the newest' } : {}),
  }));

  it('lists the newest 8 with diagnostics on, coloured by level', () => {
    renderPanel({
      events,
      playbackSettings: { ...initialSnapshot().playbackSettings, showDiagnostics: true },
    });
    const items = within(section('Recent Events')!).getAllByRole('listitem');
    expect(items.map((item) => item.querySelector('.stream-event-message')?.textContent)).toEqual([
      'Event 12',
      'Event 11',
      'Event 10',
      'Event 9',
      'Event 8',
      'Event 7',
      'Event 6',
      'Event 5',
    ]);
    expect(items[0]?.textContent).toBe('Event 12the newest');
    expect(items.slice(0, 4).map((item) => item.className)).toEqual([
      'stream-event is-info',
      'stream-event is-warning',
      'stream-event is-error',
      'stream-event is-recovery',
    ]);
  });

  it('lists none with diagnostics off', () => {
    renderPanel({ events });
    expect(section('Recent Events')).toBeNull();
  });
});

describe('keys', () => {
  it.each(['Escape', 'q', 'Q'])('%s closes the panel and goes no further', (key) => {
    const outer = vi.fn();
    document.addEventListener('keydown', outer);
    const props = renderPanel();
    fireEvent.keyDown(screen.getByRole('dialog'), { key });
    expect(props.onClose).toHaveBeenCalledTimes(1);
    expect(outer).not.toHaveBeenCalled();
    document.removeEventListener('keydown', outer);
  });
});
