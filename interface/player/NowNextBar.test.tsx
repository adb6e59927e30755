import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { guideStore } from '../catalog/guide-store';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { NowNextBar } from './NowNextBar';

const at = (hours: number, minutes = 0) => new Date(2025, 5, 14, hours, minutes).getTime();
const channel: Channel = { id: 'c', name: 'US| News One HD', streamUrl: 'http://s/c', number: 7 };
const program = (start: number, end: number, title: string): Program => ({
  id: `c-${start}`,
  channelId: 'c',
  title,
  startTime: start,
  endTime: end,
});

function renderBar(programs: Program[], now: number) {
  vi.useFakeTimers({ now });
  act(() => {
    guideStore.setState({ programsByChannel: new Map([['c', programs]]) });
  });
  render(<NowNextBar channel={channel} visible />);
  return screen.getByTestId('now-next-bar');
}

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('the now/next bar', () => {
  it('at 21:10 shows NOW 9:00 PM – 10:00 PM about a sixth done, and NEXT at 10:05 PM', () => {
    const bar = renderBar(
      [program(at(21), at(22), 'Evening News'), program(at(22, 5), at(23), 'Late Film')],
      at(21, 10),
    );
    expect(bar.querySelector('.now-next-current')?.textContent).toBe(
      'NOWEvening News9:00 PM – 10:00 PM',
    );
    const fill = bar.querySelector<HTMLElement>('.now-next-progress-fill');
    expect(Number.parseFloat(fill?.style.width ?? '')).toBeCloseTo(100 / 6);
    expect(bar.querySelector('.now-next-next')?.textContent).toBe(
      'NEXTLate Film10:05 PM – 11:00 PM',
    );
    expect(bar.querySelector('.now-next-channel')?.textContent).toBe('News OneCh. 7');
  });

  it('shows "No guide data" and no NEXT in a gap, though later programmes exist', () => {
    const bar = renderBar(
      [program(at(20), at(21), 'Before'), program(at(22), at(23), 'Later')],
      at(21, 30),
    );
    expect(bar.querySelector('.now-next-empty')?.textContent).toBe('No guide data');
    expect(bar.querySelector('.now-next-next')).toBeNull();
  });

  it('moves on with its 30-second clock', () => {
    const bar = renderBar(
      [program(at(21), at(21, 1), 'Short'), program(at(21, 1), at(22), 'After')],
      at(21, 0),
    );
    expect(bar.querySelector('.now-next-title')?.textContent).toBe('Short');
    act(() => {
      vi.advanceTimersByTime(60_000);
    });
    expect(bar.querySelector('.now-next-title')?.textContent).toBe('After');
  });
});
