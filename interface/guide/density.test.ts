import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type * as DensityModule from './density';

let density: typeof DensityModule;

const rootClasses = () => [...document.documentElement.classList];

beforeEach(async () => {
  localStorage.clear();
  document.documentElement.className = '';
  vi.resetModules();
  density = await import('./density');
});

afterEach(() => {
  localStorage.clear();
  document.documentElement.className = '';
});

describe('loadDensity', () => {
  it.each([
    { saved: null, level: 'comfortable', rowHeight: 60 },
    { saved: 'compact', level: 'compact', rowHeight: 40 },
    { saved: 'spacious', level: 'spacious', rowHeight: 80 },
    { saved: 'Compact', level: 'comfortable', rowHeight: 60 },
    { saved: '"compact"', level: 'comfortable', rowHeight: 60 },
  ])('with $saved stored applies $level', ({ saved, level, rowHeight }) => {
    if (saved !== null) localStorage.setItem('velomir-density', saved);
    density.loadDensity();
    expect(density.getDensity()).toBe(level);
    expect(density.getRowHeight()).toBe(rowHeight);
    expect(rootClasses()).toEqual([`density-${level}`]);
  });
});

describe('setDensity', () => {
  it('stores the bare level and leaves exactly one density class beside other classes', () => {
    document.documentElement.classList.add('keep-me');
    density.loadDensity();
    density.setDensity('compact');
    density.setDensity('spacious');
    expect(localStorage.getItem('velomir-density')).toBe('spacious');
    expect(rootClasses().sort()).toEqual(['density-spacious', 'keep-me']);
    expect(density.getRowHeight()).toBe(80);
  });

  it('tells the views that size by it, until they unsubscribe', () => {
    const seen: string[] = [];
    const unsubscribe = density.subscribeDensity(() => seen.push(density.getDensity()));
    density.setDensity('compact');
    unsubscribe();
    density.setDensity('spacious');
    expect(seen).toEqual(['compact']);
  });

  it('is what the next start loads', async () => {
    density.setDensity('compact');
    vi.resetModules();
    const nextStart = await import('./density');
    document.documentElement.className = '';
    nextStart.loadDensity();
    expect(nextStart.getDensity()).toBe('compact');
    expect(rootClasses()).toEqual(['density-compact']);
  });
});
