import { describe, expect, it } from 'vitest';
import css from './velomir.css?raw';

function rootBlock(): string {
  const match = /:root\s*\{([^}]*)\}/.exec(css);
  if (!match?.[1]) throw new Error('velomir.css has no :root block');
  return match[1];
}

function declared(name: string): string | undefined {
  const found = new RegExp(`(?:^|;|\\s)${name}\\s*:\\s*([^;]+);`).exec(rootBlock());
  return found?.[1]?.trim();
}

// Other views and the end-to-end suite read these by name, so renaming or retinting one is a break.
describe('theme variables', () => {
  it.each([
    ['--epg-bg', '#0f0f1a'],
    ['--epg-channel-bg', '#1a1a2e'],
    ['--epg-program-bg', '#16213e'],
    ['--epg-program-hover', '#1e2d4a'],
    ['--epg-program-now', '#1a3a5c'],
    ['--epg-program-focused', '#0f4c75'],
    ['--epg-accent', '#3b82f6'],
    ['--epg-text', '#e2e8f0'],
    ['--epg-text-dim', '#94a3b8'],
    ['--epg-grid-line', '#1e293b'],
    ['--epg-header-bg', '#111827'],
    ['--epg-corner-bg', '#0d1117'],
  ])('%s is %s', (name, value) => {
    expect(declared(name)).toBe(value);
  });

  it.each(['--epg-surface', '--epg-overlay', '--epg-border', '--epg-shadow'])(
    '%s is left to the run-time theme',
    (name) => {
      expect(css).not.toMatch(new RegExp(`${name}\\s*:`));
    },
  );
});
