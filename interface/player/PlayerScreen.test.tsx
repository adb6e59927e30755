import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { PlayerScreen, type PlayerScreenProps, type QuickTuneSlotProps } from './PlayerScreen';
import { FakePlayerController } from './testing/fake-player-controller';

const fullscreen = vi.hoisted(() => ({
  value: false,
  listener: null as ((value: boolean) => void) | null,
}));
vi.mock('../shell/fullscreen', () => ({
  getFullscreen: () => fullscreen.value,
  subscribeFullscreen: (listener: (value: boolean) => void) => {
    fullscreen.listener = listener;
    return () => {
      fullscreen.listener = null;
    };
  },
  toggleFullscreen: vi.fn(() => {
    fullscreen.value = !fullscreen.value;
    fullscreen.listener?.(fullscreen.value);
    return Promise.resolve();
  }),
  setWindowFullscreen: vi.fn((value: boolean) => {
    fullscreen.value = value;
    fullscreen.listener?.(value);
    return Promise.resolve();
  }),
}));

const channel = (id: string, extra: Partial<Channel> = {}): Channel => ({
  id,
  name: `US| ${id.toUpperCase()} HD`,
  streamUrl: `http://127.0.0.1/${id}.m3u8`,
  number: 1,
  ...extra,
});
const [A, B, C] = [channel('a'), channel('b'), channel('c')];

function setChannels(all: Channel[], filtered = all, programs = new Map<string, Program[]>()) {
  act(() => {
    guideStore.setState({
      allChannels: all,
      channels: filtered,
      channelsNoSearch: filtered,
      programsByChannel: programs,
      favorites: new Set(),
    });
  });
}

/** The player as the root drives it: a switch re-renders it with the new channel. */
function renderPlayer(start: Channel, overrides: Partial<PlayerScreenProps> = {}) {
  const controllers: FakePlayerController[] = [];
  const played: string[] = [];
  const onClose = vi.fn();
  let props: PlayerScreenProps;
  const onSwitchChannel = vi.fn((next: Channel) => {
    played.push(next.id);
    props = { ...props, url: next.streamUrl, channelName: next.name, channelId: next.id };
    result.rerender(<PlayerScreen {...props} />);
  });
  props = {
    url: start.streamUrl,
    channelName: start.name,
    channelId: start.id,
    onClose,
    onSwitchChannel,
    isFavorite: false,
    createController: (url) => {
      const controller = new FakePlayerController(url);
      controllers.push(controller);
      return controller;
    },
    ...overrides,
  };
  const result = render(<PlayerScreen {...props} />);
  const root = screen.getByTestId('player');
  const press = (key: string, init: KeyboardEventInit = {}) => {
    const target = document.activeElement instanceof HTMLElement ? document.activeElement : root;
    fireEvent.keyDown(target, { key, ...init });
  };
  return { root, press, played, onClose, onSwitchChannel, controllers, result };
}

const nextFrame = () => {
  act(() => {
    vi.advanceTimersToNextFrame();
  });
};

beforeEach(() => {
  vi.useFakeTimers();
  fullscreen.value = false;
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setChannels([]);
});

describe('zapping', () => {
  it.each([
    ['ArrowUp on the first wraps to the last', A, 'ArrowUp', 'c'],
    ['ArrowDown on the last wraps to the first', C, 'ArrowDown', 'a'],
    ['ArrowDown in the middle', B, 'ArrowDown', 'c'],
    ['ArrowUp in the middle', B, 'ArrowUp', 'a'],
  ])('%s', (_case, start, key, expected) => {
    setChannels([A, B, C]);
    const player = renderPlayer(start);
    player.press(key);
    expect(player.played).toEqual([expected]);
  });

  it.each(['ArrowUp', 'ArrowDown'])(
    '%s with the playing channel filtered out goes to the first of the list',
    (key) => {
      const hidden = channel('hidden');
      setChannels([A, B, C, hidden], [A, B, C]);
      const player = renderPlayer(hidden);
      player.press(key);
      expect(player.played).toEqual(['a']);
    },
  );

  it('does nothing with an empty list', () => {
    setChannels([A], []);
    const player = renderPlayer(A);
    player.press('ArrowUp');
    player.press('ArrowDown');
    expect(player.onSwitchChannel).not.toHaveBeenCalled();
  });

  it('does not skip over a channel without a stream', () => {
    const silent = channel('silent', { streamUrl: '' });
    setChannels([A, silent, C]);
    const player = renderPlayer(A);
    player.press('ArrowDown');
    expect(player.onSwitchChannel).not.toHaveBeenCalled();
  });

  it('P alternates between the last two channels, and does nothing before a switch', () => {
    setChannels([A, B, C]);
    const player = renderPlayer(A);
    player.press('p');
    expect(player.played).toEqual([]);
    player.press('ArrowDown');
    player.press('P');
    player.press('Backspace');
    expect(player.played).toEqual(['b', 'a', 'b']);
  });

  it('sets no previous channel when the playing one has no record', () => {
    setChannels([A, B]);
    const ghost = channel('ghost');
    const player = renderPlayer(ghost);
    player.press('ArrowDown');
    player.press('p');
    expect(player.played).toEqual(['a']);
  });

  it('keeps one controller across channel changes and disposes it on close', () => {
    setChannels([A, B, C]);
    const player = renderPlayer(A);
    player.press('ArrowDown');
    player.press('ArrowDown');
    expect(player.controllers).toHaveLength(1);
    expect(player.controllers[0]?.urls).toEqual([A.streamUrl, B.streamUrl, C.streamUrl]);
    player.result.unmount();
    expect(player.controllers[0]?.disposed).toBe(true);
  });

  it('neither closes nor switches when the channel list changes under it', () => {
    setChannels([A, B, C]);
    const player = renderPlayer(B);
    setChannels([C], [C]);
    expect(player.onSwitchChannel).not.toHaveBeenCalled();
    expect(player.onClose).not.toHaveBeenCalled();
    expect(screen.getByTestId('player')).toBeTruthy();
  });
});

describe('Escape and the surfaces', () => {
  it('closes the mini guide first, then leaves full screen, then returns to the guide', () => {
    setChannels([A, B]);
    const player = renderPlayer(A);
    player.press('f');
    expect(fullscreen.value).toBe(true);
    player.press('g');
    expect(screen.getByTestId('mini-guide').className).toContain('is-visible');
    player.press('Escape');
    expect(screen.getByTestId('mini-guide').className).not.toContain('is-visible');
    nextFrame();
    expect(document.activeElement).toBe(player.root);
    expect(fullscreen.value).toBe(true);
    player.press('Escape');
    expect(fullscreen.value).toBe(false);
    expect(player.onClose).not.toHaveBeenCalled();
    player.press('Escape');
    expect(player.onClose).toHaveBeenCalledTimes(1);
  });

  it.each(['f', 'g', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'p'])(
    'while the settings panel is open, %s does nothing on the player',
    (key) => {
      setChannels([A, B, C]);
      const player = renderPlayer(B);
      player.press('ArrowDown');
      player.press('q');
      expect(screen.getByRole('dialog', { name: 'Stream Settings' })).toBeTruthy();
      player.press(key);
      expect(player.played).toEqual(['c']);
      expect(fullscreen.value).toBe(false);
      expect(screen.getByTestId('mini-guide').className).not.toContain('is-visible');
    },
  );

  it('Q in the panel closes it and gives the keys back to the player', () => {
    setChannels([A, B]);
    const player = renderPlayer(A);
    player.press('q');
    player.press('Q');
    expect(screen.queryByRole('dialog', { name: 'Stream Settings' })).toBeNull();
    nextFrame();
    player.press('ArrowDown');
    expect(player.played).toEqual(['b']);
  });

  it('Ctrl+Space opens Quick Tune over any surface, and choosing there switches', () => {
    setChannels([A, B, C]);
    const shown: boolean[] = [];
    function QuickTune({ visible, onChannelSelect }: QuickTuneSlotProps) {
      shown.push(visible);
      return visible ? (
        <button
          type="button"
          onClick={() => {
            onChannelSelect(C);
          }}
        >
          Tune C
        </button>
      ) : null;
    }
    const player = renderPlayer(A, { QuickTune });
    player.press('q');
    player.press(' ', { ctrlKey: true });
    expect(shown.at(-1)).toBe(true);
    // Quick Tune holds the focus while it is open; its Escape reaches the root.
    fireEvent.keyDown(player.root, { key: 'Escape' });
    expect(shown.at(-1)).toBe(false);
    expect(screen.getByRole('dialog', { name: 'Stream Settings' })).toBeTruthy();
    player.press('Escape');
    nextFrame();
    player.press(' ', { metaKey: true });
    fireEvent.click(screen.getByRole('button', { name: 'Tune C' }));
    expect(player.played).toEqual(['c']);
    expect(shown.at(-1)).toBe(false);
  });

  it('without a Quick Tune, Ctrl+Space opens nothing and leaves the keys working', () => {
    setChannels([A, B]);
    const player = renderPlayer(A);
    player.press(' ', { ctrlKey: true });
    player.press('/');
    player.press('ArrowDown');
    expect(player.played).toEqual(['b']);
  });
});

describe('header and now/next timing', () => {
  const programs = new Map([
    ['a', [{ id: 'a-1', channelId: 'a', title: 'Morning', startTime: 0, endTime: 8.64e15 }]],
  ]);

  it('hides the header 3 s after the last pointer movement, with the pointer', () => {
    setChannels([A, B], [A, B], programs);
    const player = renderPlayer(A);
    const header = () => document.querySelector('.player-header');
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    fireEvent.pointerMove(player.root);
    act(() => {
      vi.advanceTimersByTime(2900);
    });
    expect(header()?.className).not.toContain('is-hidden');
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(header()?.className).toContain('is-hidden');
    expect(player.root.className).toContain('player-cursor-hidden');
    player.press('g');
    expect(header()?.className).not.toContain('is-hidden');
    act(() => {
      vi.advanceTimersByTime(3100);
    });
    // The mini guide keeps the header and the pointer.
    expect(header()?.className).not.toContain('is-hidden');
    expect(player.root.className).not.toContain('player-cursor-hidden');
  });

  it('shows the now/next bar for 5 s after every channel change, but not the header', () => {
    setChannels([A, B], [A, B], programs);
    const player = renderPlayer(A);
    const bar = () => screen.queryByTestId('now-next-bar');
    expect(bar()?.className).toContain('is-visible');
    act(() => {
      vi.advanceTimersByTime(5100);
    });
    expect(bar()?.className).not.toContain('is-visible');
    expect(document.querySelector('.player-header')?.className).toContain('is-hidden');
    player.press('ArrowDown');
    expect(bar()?.className).toContain('is-visible');
    expect(document.querySelector('.player-header')?.className).toContain('is-hidden');
    act(() => {
      vi.advanceTimersByTime(4900);
    });
    expect(bar()?.className).toContain('is-visible');
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(bar()?.className).not.toContain('is-visible');
    player.press('i');
    expect(bar()?.className).toContain('is-visible');
  });

  it('shows no now/next bar without a record of the playing channel', () => {
    setChannels([A]);
    renderPlayer(channel('ghost'));
    expect(screen.queryByTestId('now-next-bar')).toBeNull();
  });
});

describe('what the controller publishes', () => {
  it('shows the loading card with its progress, the buffering veil and the error card', () => {
    setChannels([A]);
    const player = renderPlayer(A);
    const controller = player.controllers[0]!;
    act(() => {
      controller.publish({
        isLoading: true,
        loadProgress: {
          ...controller.snapshot.loadProgress,
          label: '',
          percent: 42.4,
          detail: '2 segments',
        },
      });
    });
    expect(screen.getByText('Loading stream...')).toBeTruthy();
    expect(
      screen
        .getByRole('progressbar', { name: 'Stream startup progress' })
        .getAttribute('aria-valuenow'),
    ).toBe('42');
    expect(screen.getByText('42% · 2 segments')).toBeTruthy();
    act(() => {
      controller.publish({ isLoading: false, isBuffering: true });
    });
    expect(screen.getByText('Buffering...')).toBeTruthy();
    act(() => {
      controller.publish({
        isBuffering: false,
        error: 'Stream unavailable - check your connection',
      });
    });
    expect(screen.getByRole('alert').textContent).toContain('Stream unavailable');
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(controller.retry).toHaveBeenCalledTimes(1);
  });

  it('copies the diagnostics to the clipboard, or to the console when it refuses', async () => {
    setChannels([A]);
    const writeText = vi.fn(() => Promise.reject(new Error('not allowed')));
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const player = renderPlayer(A);
    player.press('q');
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Copy Diagnostics' }));
      await Promise.resolve();
    });
    expect(writeText).toHaveBeenCalledWith(`Velomir Stream Diagnostics\nChannel: ${A.name}`);
    expect(log).toHaveBeenCalledWith(`Velomir Stream Diagnostics\nChannel: ${A.name}`);
    // The user is not told: the button still confirms.
    expect(screen.getByRole('button', { name: 'Copied' })).toBeTruthy();
  });
});

describe('the header', () => {
  it('names the channel cleanly and offers info and favourite only when given', () => {
    setChannels([A]);
    const onChannelInfo = vi.fn();
    const onToggleFavorite = vi.fn();
    renderPlayer(A, { onChannelInfo, onToggleFavorite, isFavorite: true });
    expect(document.querySelector('.player-channel-name')?.textContent).toBe('A');
    fireEvent.click(screen.getByRole('button', { name: 'Channel info' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove from favorites' }));
    expect(onChannelInfo).toHaveBeenCalled();
    expect(onToggleFavorite).toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Fullscreen (F)' })).toBeTruthy();
  });

  it('has neither button without the operations', () => {
    setChannels([A]);
    renderPlayer(A);
    expect(screen.queryByRole('button', { name: 'Channel info' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Add to favorites' })).toBeNull();
  });
});

describe('a recording from the archive', () => {
  const recording = { title: 'Evening News', startTime: 0, endTime: 3_600_000 };

  it('seeks with the arrows, shows the position bar and ends with a way back to live', () => {
    setChannels([A, B]);
    const onWatchLive = vi.fn();
    const player = renderPlayer(A, { recording, onWatchLive });
    const controller = player.controllers[0];
    if (controller === undefined) throw new Error('no controller');
    player.press('ArrowRight');
    player.press('ArrowLeft');
    expect(controller.seekBy.mock.calls).toEqual([[30], [-30]]);
    expect(screen.queryByTestId('mini-guide')?.className).not.toContain('is-visible');

    act(() => {
      controller.publish({ recording: { position: 65, duration: 3600, ended: false } });
    });
    const bar = screen.getByTestId('recording-bar');
    expect(bar.textContent).toContain('Evening News');
    expect(screen.getByRole('slider').getAttribute('aria-valuetext')).toBe('1:05 of 1:00:00');

    act(() => {
      controller.publish({ recording: { position: 3600, duration: 3600, ended: true } });
    });
    fireEvent.click(screen.getByRole('button', { name: 'Watch Live' }));
    expect(onWatchLive).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Play Again' }));
    expect(controller.seekTo).toHaveBeenCalledWith(0);
  });

  it('keeps the arrows for the mini guide on a live stream', () => {
    setChannels([A, B]);
    const player = renderPlayer(A);
    player.press('ArrowRight');
    expect(player.controllers[0]?.seekBy).not.toHaveBeenCalled();
    expect(screen.getByTestId('mini-guide').className).toContain('is-visible');
    expect(screen.queryByTestId('recording-bar')).toBeNull();
  });
});
