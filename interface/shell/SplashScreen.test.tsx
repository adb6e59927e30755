import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CANCEL_OFFER_DELAY_MS, SplashScreen } from './SplashScreen';

afterEach(cleanup);

describe('SplashScreen', () => {
  it('shows the product icon at 64 × 64 with its name as alt text', () => {
    const { container } = render(<SplashScreen />);
    const icon = screen.getByRole('img', { name: 'Velomir' });
    expect(icon.getAttribute('src')).toBe('/velomir-icon.png');
    expect(icon.getAttribute('width')).toBe('64');
    expect(icon.getAttribute('height')).toBe('64');
    expect(icon.classList.contains('splash-icon')).toBe(true);
    expect(container.querySelector('.splash-screen img[alt="Velomir"]')).toBe(icon);
  });

  it('offers a way out of a slow connect after a moment, not at once', () => {
    vi.useFakeTimers();
    try {
      const onCancel = vi.fn();
      render(<SplashScreen connecting={{ name: 'Home', onCancel }} />);
      expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
      act(() => {
        vi.advanceTimersByTime(CANCEL_OFFER_DELAY_MS);
      });
      expect(screen.getByRole('status').textContent).toBe('Connecting to Home…');
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      expect(onCancel).toHaveBeenCalledTimes(1);
    } finally {
      vi.useRealTimers();
    }
  });
});
