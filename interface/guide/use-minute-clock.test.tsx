import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { minuteClock } from './minute-clock';
import { useMinuteClock } from './use-minute-clock';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

it('redraws its view with each tick of the clock and stops the clock with the last view', () => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
  const clock = minuteClock(60_000);
  function Now() {
    return <span>{useMinuteClock(clock)}</span>;
  }
  const { unmount } = render(<Now />);
  expect(screen.getByText('1000000')).toBeTruthy();
  act(() => {
    vi.advanceTimersByTime(60_000);
  });
  expect(screen.getByText('1060000')).toBeTruthy();
  unmount();
  expect(vi.getTimerCount()).toBe(0);
});
