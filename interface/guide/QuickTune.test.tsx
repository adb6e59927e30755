import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import { addRecentChannel, setRecentListConnection } from '../catalog/user-lists';
import type { Channel } from '../sources/channel';
import { QuickTune } from './QuickTune';

const MINUTE = 60_000;
const NOW = new Date(2025, 2, 12, 14, 20).getTime();

function channel(id: string, name: string, extra: Partial<Channel> = {}): Channel {
  return { id, name, streamUrl: `http://127.0.0.1/${id}.m3u8`, number: 1, ...extra };
}

const catalogue = [
  channel('cnn', 'CNN'),
  channel('cnni', 'CNN International', { logo: 'http://127.0.0.1/cnni.png' }),
  channel('hln', 'HLN CNN'),
  channel('bbc', 'UK: BBC One'),
];

function show(visible = true) {
  const onChannelSelect = vi.fn();
  const onClose = vi.fn();
  const result = render(
    <QuickTune visible={visible} onChannelSelect={onChannelSelect} onClose={onClose} />,
  );
  return {
    ...result,
    onChannelSelect,
    onClose,
    field: () => screen.getByRole('combobox'),
    type: (text: string) => {
      fireEvent.change(screen.getByRole('combobox'), { target: { value: text } });
    },
    key: (key: string) => {
      fireEvent.keyDown(screen.getByRole('combobox'), { key });
    },
    // The name line and the programme under it, without the logo's stand-in initials.
    options: () =>
      screen
        .queryAllByRole('option')
        .map((option) => option.querySelector('.quick-tune-text')?.textContent),
    selected: () =>
      screen.getByRole('option', { selected: true }).querySelector('.quick-tune-text')?.textContent,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  setRecentListConnection('tune');
  act(() => {
    guideStore.getState().switchConnection('tune');
    guideStore.getState().setEPGData({
      channels: catalogue,
      programs: new Map([
        [
          'bbc',
          [
            {
              id: `bbc-${NOW}`,
              channelId: 'bbc',
              title: 'Breakfast',
              startTime: NOW - 10 * MINUTE,
              endTime: NOW + 50 * MINUTE,
            },
          ],
        ],
      ]),
    });
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('QuickTune', () => {
  it('draws nothing while hidden', () => {
    show(false);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('offers nothing to a user who watched nothing, and the recent channels otherwise', async () => {
    const first = show();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(document.activeElement).toBe(first.field());
    expect(screen.getByText('No recently watched channels')).toBeTruthy();
    expect(first.options()).toEqual([]);
    first.unmount();

    addRecentChannel('bbc');
    addRecentChannel('gone');
    addRecentChannel('hln');
    const second = show();
    expect(screen.getByText('Recently Watched')).toBeTruthy();
    // Display names; the programme airing now under the name.
    expect(second.options()).toEqual(['HLN CNN', 'BBC OneBreakfast']);
    second.type('zzz');
    expect(screen.getByText('No channels found')).toBeTruthy();
    expect(screen.queryByText('Recently Watched')).toBeNull();
  });

  it('ranks, marks favourites and moves the selection within the results', () => {
    act(() => {
      guideStore.getState().toggleFavorite('cnni');
    });
    addRecentChannel('hln');
    const finder = show();
    finder.type('cnn');
    expect(finder.options()).toEqual(['★ CNN International', 'HLN CNN', 'CNN']);
    expect(finder.selected()).toBe('★ CNN International');
    finder.key('ArrowUp');
    expect(finder.selected()).toBe('★ CNN International');
    finder.key('ArrowDown');
    finder.key('ArrowDown');
    finder.key('ArrowDown');
    expect(finder.selected()).toBe('CNN');
    // Fewer results: the selection moves up to the last one.
    finder.type('cnn ');
    expect(finder.options()).toEqual(['★ CNN International']);
    expect(finder.selected()).toBe('★ CNN International');
    finder.key('Enter');
    expect(finder.onChannelSelect).toHaveBeenCalledWith(catalogue[1]);
  });

  it('keeps its keys from the window handlers; Enter without results does nothing', () => {
    const behind = vi.fn();
    window.addEventListener('keydown', behind);
    const finder = show();
    finder.type('nothing matches');
    for (const key of ['ArrowDown', 'ArrowUp', 'Enter']) finder.key(key);
    expect(finder.onChannelSelect).not.toHaveBeenCalled();
    finder.key('Escape');
    expect(finder.onClose).toHaveBeenCalledTimes(1);
    expect(behind).not.toHaveBeenCalled();
    // Other keys are typing and go their way.
    finder.key('v');
    expect(behind).toHaveBeenCalledTimes(1);
    window.removeEventListener('keydown', behind);
  });

  it('follows the pointer: hover selects, a click chooses, a click outside closes', () => {
    const finder = show();
    finder.type('uk:');
    expect(finder.options()).toEqual(['BBC OneBreakfast']);
    finder.type('c');
    const [, second] = screen.getAllByRole('option');
    fireEvent.mouseMove(second!);
    expect(finder.selected()).toBe('CNN International');
    fireEvent.click(screen.getByText('↑↓ Navigate · Enter Select · Esc Close'));
    expect(finder.onClose).not.toHaveBeenCalled();
    fireEvent.click(second!);
    expect(finder.onChannelSelect).toHaveBeenCalledWith(catalogue[1]);
    fireEvent.click(document.querySelector('.quick-tune-layer')!);
    expect(finder.onClose).toHaveBeenCalledTimes(1);
  });

  it('starts empty again each time it is shown', () => {
    const finder = show();
    finder.type('cnn');
    finder.rerender(<QuickTune visible={false} onChannelSelect={vi.fn()} onClose={vi.fn()} />);
    finder.rerender(<QuickTune visible onChannelSelect={vi.fn()} onClose={vi.fn()} />);
    expect((finder.field() as HTMLInputElement).value).toBe('');
  });
});
