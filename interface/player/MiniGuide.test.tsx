import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { MiniGuide } from './MiniGuide';

const MINUTE = 60_000;
// 21:10 local: the window runs 20:40 to 00:10.
const NOW = new Date(2025, 5, 14, 21, 10).getTime();
const at = (hours: number, minutes = 0) => new Date(2025, 5, 14, hours, minutes).getTime();

const channel = (index: number): Channel => ({
  id: `c${index}`,
  name: `Channel ${index}`,
  streamUrl: `http://127.0.0.1/${index}.m3u8`,
  number: index,
});

function hourly(channelId: string, from = at(18), to = at(26)): Program[] {
  const programs: Program[] = [];
  for (let time = from; time < to; time += 60 * MINUTE) {
    programs.push({
      id: `${channelId}-${time}`,
      channelId,
      title: `${channelId} at ${new Date(time).getHours()}`,
      startTime: time,
      endTime: time + 60 * MINUTE,
    });
  }
  return programs;
}

function setGuide(all: Channel[], filtered = all, programs?: Map<string, Program[]>) {
  act(() => {
    guideStore.setState({
      allChannels: all,
      channels: filtered,
      channelsNoSearch: filtered,
      programsByChannel: programs ?? new Map(all.map(({ id }) => [id, hourly(id)])),
      favorites: new Set(),
    });
  });
}

function renderGuide(currentChannelId: string) {
  const onChannelSelect = vi.fn();
  const onClose = vi.fn();
  const element = (visible: boolean) => (
    <MiniGuide
      currentChannelId={currentChannelId}
      onChannelSelect={onChannelSelect}
      onClose={onClose}
      visible={visible}
    />
  );
  const result = render(element(false));
  result.rerender(element(true));
  const root = screen.getByTestId('mini-guide');
  const press = (key: string) => {
    fireEvent.keyDown(root, { key });
  };
  const rowIds = () =>
    [...document.querySelectorAll<HTMLElement>('.mini-guide-row')].map(
      (row) => row.querySelector('.mini-guide-channel-name')?.textContent,
    );
  const focusedRow = () =>
    document.querySelector('.mini-guide-row.is-focused .mini-guide-channel-name')?.textContent;
  const focusedProgram = () =>
    document.querySelector('.mini-guide-program.is-focused')?.textContent;
  return {
    root,
    press,
    rowIds,
    focusedRow,
    focusedProgram,
    onChannelSelect,
    onClose,
    result,
    element,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('rows', () => {
  it('shows all three of three channels, focused on the playing one', () => {
    setGuide([channel(1), channel(2), channel(3)]);
    const guide = renderGuide('c2');
    expect(guide.rowIds()).toEqual(['Channel 1', 'Channel 2', 'Channel 3']);
    expect(guide.focusedRow()).toBe('Channel 2');
    expect(document.activeElement).toBe(guide.root);
  });

  it('shows rows 16 to 20 of twenty with the last focused; ArrowDown stays there', () => {
    const twenty = Array.from({ length: 20 }, (_, index) => channel(index + 1));
    setGuide(twenty);
    const guide = renderGuide('c20');
    guide.press('ArrowDown');
    expect(guide.rowIds()).toEqual([
      'Channel 16',
      'Channel 17',
      'Channel 18',
      'Channel 19',
      'Channel 20',
    ]);
    expect(guide.focusedRow()).toBe('Channel 20');
    guide.press('ArrowUp');
    guide.press('ArrowUp');
    guide.press('ArrowUp');
    expect(guide.rowIds()).toEqual([
      'Channel 15',
      'Channel 16',
      'Channel 17',
      'Channel 18',
      'Channel 19',
    ]);
  });

  it('lists the playing channel first when the filters hide it', () => {
    const [one, two, hidden] = [channel(1), channel(2), channel(9)];
    setGuide([one, two, hidden], [one, two]);
    const guide = renderGuide('c9');
    expect(guide.rowIds()).toEqual(['Channel 9', 'Channel 1', 'Channel 2']);
    expect(guide.focusedRow()).toBe('Channel 9');
  });

  it('shows "No guide data" in the row and the detail of a channel without programmes', () => {
    setGuide([channel(1)], [channel(1)], new Map());
    renderGuide('c1');
    expect(document.querySelector('.mini-guide-no-data')?.textContent).toBe('No guide data');
    expect(document.querySelector('.mini-guide-detail-label')?.textContent).toBe('NOW');
    expect(document.querySelector('.mini-guide-detail-empty')?.textContent).toBe('No guide data');
  });
});

describe('programme steps', () => {
  it('focuses the airing programme and keeps about the same time across rows', () => {
    setGuide([channel(1), channel(2)]);
    const guide = renderGuide('c1');
    expect(guide.focusedProgram()).toBe('c1 at 21');
    guide.press('ArrowRight');
    guide.press('ArrowDown');
    expect(guide.focusedProgram()).toBe('c2 at 22');
    expect(document.querySelector('.mini-guide-detail-label')?.textContent).toBe('UPCOMING');
  });

  it('does nothing left of the first programme or right of the last', () => {
    const programs = new Map([['c1', hourly('c1', at(21), at(22))]]);
    setGuide([channel(1)], [channel(1)], programs);
    const guide = renderGuide('c1');
    guide.press('ArrowLeft');
    guide.press('ArrowRight');
    expect(guide.focusedProgram()).toBe('c1 at 21');
  });

  it('moves the window only when the stepped-to programme lies beyond it', () => {
    setGuide([channel(1)]);
    const guide = renderGuide('c1');
    const firstMark = () => document.querySelector('.mini-guide-mark')?.textContent;
    expect(firstMark()).toBe('9 PM');
    // 22:00-23:00 and 23:00-00:00 lie inside.
    guide.press('ArrowRight');
    guide.press('ArrowRight');
    expect(firstMark()).toBe('9 PM');
    // 00:00-01:00: its middle is 20 minutes past the end, so the window moves 50 minutes on.
    guide.press('ArrowRight');
    expect(firstMark()).toBe('9:30');
    expect(guide.focusedProgram()).toBe('c1 at 0');
  });
});

describe('choosing and closing', () => {
  it('Enter chooses another channel, but not the playing one', () => {
    setGuide([channel(1), channel(2)]);
    const guide = renderGuide('c1');
    guide.press('Enter');
    expect(guide.onChannelSelect).not.toHaveBeenCalled();
    guide.press('ArrowDown');
    guide.press('Enter');
    expect(guide.onChannelSelect).toHaveBeenCalledWith(channel(2));
  });

  it('Enter on an ended programme in the archive plays it from there, else the channel', () => {
    const archived = { ...channel(1), catchup: { kind: 'shift' as const, days: 1 } };
    setGuide([archived, channel(2)]);
    const onProgramSelect = vi.fn();
    const guide = renderGuide('c2');
    guide.result.rerender(
      <MiniGuide
        currentChannelId="c2"
        onChannelSelect={guide.onChannelSelect}
        onProgramSelect={onProgramSelect}
        onClose={guide.onClose}
        visible
      />,
    );
    guide.press('ArrowUp');
    // The programme on now is live: Enter switches to the channel.
    expect(guide.focusedProgram()).toBe('c1 at 21');
    guide.press('ArrowLeft');
    expect(document.querySelector('.mini-guide-detail-action')?.textContent).toBe(
      'Press Enter to watch from the archive',
    );
    guide.press('Enter');
    expect(onProgramSelect).toHaveBeenCalledWith(
      archived,
      expect.objectContaining({ title: 'c1 at 20' }),
    );
    expect(guide.onChannelSelect).not.toHaveBeenCalled();
    guide.press('ArrowRight');
    guide.press('Enter');
    expect(guide.onChannelSelect).toHaveBeenCalledWith(archived);
  });

  it('a click only focuses; a double click on another row chooses it', () => {
    setGuide([channel(1), channel(2)]);
    const guide = renderGuide('c1');
    const rows = document.querySelectorAll('.mini-guide-row');
    fireEvent.click(rows[1]!);
    expect(guide.focusedRow()).toBe('Channel 2');
    fireEvent.doubleClick(rows[0]!);
    expect(guide.onChannelSelect).not.toHaveBeenCalled();
    fireEvent.doubleClick(rows[1]!);
    expect(guide.onChannelSelect).toHaveBeenCalledWith(channel(2));
  });

  it.each(['Escape', 'g', 'G'])('%s asks to close', (key) => {
    setGuide([channel(1)]);
    const guide = renderGuide('c1');
    guide.press(key);
    expect(guide.onClose).toHaveBeenCalledTimes(1);
  });

  it('closes after 10 s untouched; a key at 9 s postpones it to 10 s after that key', () => {
    setGuide([channel(1), channel(2)]);
    const guide = renderGuide('c1');
    act(() => {
      vi.advanceTimersByTime(9000);
    });
    guide.press('ArrowDown');
    act(() => {
      vi.advanceTimersByTime(9900);
    });
    expect(guide.onClose).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(200);
    });
    expect(guide.onClose).toHaveBeenCalledTimes(1);
  });

  it('runs no close timer while hidden', () => {
    setGuide([channel(1)]);
    const guide = renderGuide('c1');
    guide.result.rerender(guide.element(false));
    act(() => {
      vi.advanceTimersByTime(20_000);
    });
    expect(guide.onClose).not.toHaveBeenCalled();
  });

  it('a guide refresh returns the focus to the playing channel at the current time', () => {
    const channels = [channel(1), channel(2)];
    setGuide(channels);
    const guide = renderGuide('c1');
    guide.press('ArrowDown');
    guide.press('ArrowRight');
    expect(guide.focusedProgram()).toBe('c2 at 22');
    act(() => {
      guideStore.setState({
        programsByChannel: new Map(channels.map(({ id }) => [id, hourly(id)])),
      });
    });
    expect(guide.focusedRow()).toBe('Channel 1');
    expect(guide.focusedProgram()).toBe('c1 at 21');
  });
});

describe('the detail', () => {
  it('shows NOW with times, duration and progress, NEXT, and the watching mark', () => {
    setGuide([channel(1)]);
    renderGuide('c1');
    const detail = document.querySelector('.mini-guide-detail')!;
    expect(detail.querySelector('.mini-guide-detail-label')?.textContent).toBe('NOW');
    expect(detail.querySelector('.mini-guide-detail-time')?.textContent).toBe(
      '9:00 PM – 10:00 PM60min',
    );
    const fill = detail.querySelector<HTMLElement>('.mini-guide-detail-progress-fill');
    expect(Number.parseFloat(fill?.style.width ?? '')).toBeCloseTo(100 / 6);
    expect(detail.querySelector('.mini-guide-detail-next-title')?.textContent).toBe('c1 at 22');
    expect(detail.textContent).toContain('● Watching');
    expect(detail.textContent).toContain('Ch. 1');
  });
});
