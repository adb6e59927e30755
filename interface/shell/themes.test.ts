import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { applySavedTheme, applyTheme, getSavedTheme, themeTable } from './themes';

const root = document.documentElement;
const variable = (name: string) => root.style.getPropertyValue(name);

beforeEach(() => {
  localStorage.clear();
  root.removeAttribute('style');
});

afterEach(() => {
  localStorage.clear();
  root.removeAttribute('style');
});

describe('themeTable', () => {
  it('lists five themes in picker order, each setting the same sixteen variables', () => {
    expect(themeTable.map(({ id, name }) => [id, name])).toEqual([
      ['dark', 'Dark'],
      ['oled', 'OLED Black'],
      ['midnight', 'Midnight Blue'],
      ['emerald', 'Emerald'],
      ['light', 'Light'],
    ]);
    const names = Object.keys(themeTable[0]!.variables);
    expect(names).toHaveLength(16);
    for (const theme of themeTable) {
      expect(Object.keys(theme.variables)).toEqual(names);
      expect(Object.values(theme.variables).every((value) => value !== '')).toBe(true);
    }
  });
});

describe('applying a theme', () => {
  it('applies and stores dark at first start', () => {
    expect(getSavedTheme()).toBe('dark');
    applySavedTheme();
    expect(localStorage.getItem('velomir-theme')).toBe('dark');
    expect(variable('--epg-bg')).toBe('#0f0f1a');
    expect(variable('--epg-border')).toBe('rgba(255, 255, 255, 0.12)');
  });

  it('recolours at once and is used again at the next start', () => {
    applySavedTheme();
    applyTheme('light');
    expect(variable('--epg-bg')).toBe('#f1f5f9');
    expect(variable('--epg-text')).toBe('#1e293b');
    expect(variable('--epg-shadow')).toBe('rgba(0, 0, 0, 0.15)');

    root.removeAttribute('style');
    applySavedTheme();
    expect(variable('--epg-accent')).toBe('#2563eb');
  });

  it.each(['sepia', '', 'Dark'])('applies nothing for a stored %j and keeps it', (stored) => {
    localStorage.setItem('velomir-theme', stored);
    applySavedTheme();
    expect(root.getAttribute('style')).toBeNull();
    expect(localStorage.getItem('velomir-theme')).toBe(stored);
  });

  it.each([
    ['dark', 'dark'],
    ['oled', 'dark'],
    ['midnight', 'dark'],
    ['emerald', 'dark'],
    ['light', 'light'],
  ])('draws scroll bars and form controls of %s in the %s scheme', (id, scheme) => {
    applyTheme('light');
    applyTheme(id);
    expect(root.style.colorScheme).toBe(scheme);
  });

  it('an unknown id leaves the current theme as it was', () => {
    applyTheme('midnight');
    applyTheme('sepia');
    expect(variable('--epg-accent')).toBe('#6366f1');
    expect(localStorage.getItem('velomir-theme')).toBe('midnight');
  });
});
