import { afterEach, describe, expect, it, vi } from 'vitest';
import { minuteClock } from './minute-clock';

afterEach(() => {
  vi.useRealTimers();
});

describe('minuteClock', () => {
  it('takes the time when first watched and renews it each period, only while watched', () => {
    vi.useFakeTimers({ now: 1_000 });
    const clock = minuteClock();
    vi.advanceTimersByTime(5_000);
    const heard: number[] = [];
    const stop = clock.subscribe((now) => heard.push(now));
    expect(clock.now()).toBe(6_000);

    vi.advanceTimersByTime(59_999);
    expect(clock.now()).toBe(6_000);
    vi.advanceTimersByTime(1);
    expect(clock.now()).toBe(66_000);
    expect(heard).toEqual([66_000]);

    stop();
    vi.advanceTimersByTime(120_000);
    expect(heard).toEqual([66_000]);
    expect(vi.getTimerCount()).toBe(0);
  });
});
