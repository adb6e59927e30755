// Row density of the guide: one process-wide level, kept as bare text under `velomir-density`
// and shown as exactly one `density-<level>` class on the document's root element, from which
// every size that depends on it hangs.

export const Density = {
  spacious: 'spacious',
  comfortable: 'comfortable',
  compact: 'compact',
} as const;
export type Density = (typeof Density)[keyof typeof Density];

/** In the order the settings list them. */
export const densityLevels: readonly Density[] = [
  Density.spacious,
  Density.comfortable,
  Density.compact,
];

export const densityStorageKey = 'velomir-density';

const rowHeights: Readonly<Record<Density, number>> = {
  spacious: 80,
  comfortable: 60,
  compact: 40,
};

let current: Density = Density.comfortable;
// Views that size themselves by the level (the guide's rows) redraw when it changes.
const listeners = new Set<() => void>();

/** Calls `listener` after each change of the level; returns the unsubscribe. */
export function subscribeDensity(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function isDensity(text: string | null): text is Density {
  return densityLevels.includes(text as Density);
}

export function getDensity(): Density {
  return current;
}

export function getRowHeight(): number {
  return rowHeights[current];
}

export function applyDensityClass(level: Density): void {
  const root = document.documentElement;
  root.classList.remove(...densityLevels.map((name) => `density-${name}`));
  root.classList.add(`density-${level}`);
}

export function setDensity(level: Density): void {
  current = level;
  localStorage.setItem(densityStorageKey, level);
  applyDensityClass(level);
  for (const listener of listeners) listener();
}

/** At start, before the first drawing; anything but a known level leaves the default. */
export function loadDensity(): void {
  const saved = localStorage.getItem(densityStorageKey);
  if (isDensity(saved)) current = saved;
  applyDensityClass(current);
}
