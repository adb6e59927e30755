import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { SplashScreen } from './SplashScreen';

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
});
