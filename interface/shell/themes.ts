// The five colour themes. A theme is sixteen custom properties set on the document's root
// element; every view names its colours only through them, so applying one recolours the page at
// once without redrawing anything.

export const ThemeId = {
  dark: 'dark',
  oled: 'oled',
  midnight: 'midnight',
  emerald: 'emerald',
  light: 'light',
} as const;
export type ThemeId = (typeof ThemeId)[keyof typeof ThemeId];

export interface ThemeDefinition {
  id: ThemeId;
  /** Shown in the theme pickers. */
  name: string;
  variables: Readonly<Record<string, string>>;
  /** The page's `color-scheme`: scroll bars and form controls drawn light or dark to match. */
  colorScheme: 'light' | 'dark';
}

export const themeStorageKey = 'velomir-theme';

// Columns: dark, oled, midnight, emerald, light.
const palette: Readonly<Record<string, readonly [string, string, string, string, string]>> = {
  '--epg-bg': ['#0f0f1a', '#000000', '#0a0e27', '#0a1a14', '#f1f5f9'],
  '--epg-channel-bg': ['#1a1a2e', '#0a0a0a', '#111640', '#0f2920', '#ffffff'],
  '--epg-program-bg': ['#16213e', '#0d0d0d', '#0f1435', '#0d2418', '#f8fafc'],
  '--epg-program-hover': ['#1e2d4a', '#1a1a1a', '#1a2050', '#153525', '#e2e8f0'],
  '--epg-program-now': ['#1a3a5c', '#0d1f2d', '#152060', '#1a4030', '#dbeafe'],
  '--epg-program-focused': ['#0f4c75', '#0a2a40', '#1a2870', '#1a5040', '#bfdbfe'],
  '--epg-accent': ['#3b82f6', '#3b82f6', '#6366f1', '#10b981', '#2563eb'],
  '--epg-text': ['#e2e8f0', '#e2e8f0', '#e0e7ff', '#d1fae5', '#1e293b'],
  '--epg-text-dim': ['#94a3b8', '#6b7280', '#818cf8', '#6ee7b7', '#64748b'],
  '--epg-grid-line': ['#1e293b', '#1a1a1a', '#1e1b4b', '#1a3028', '#e2e8f0'],
  '--epg-header-bg': ['#111827', '#050505', '#080c20', '#081510', '#ffffff'],
  '--epg-corner-bg': ['#0d1117', '#000000', '#060818', '#06100c', '#f8fafc'],
  '--epg-surface': ['#1a1a2e', '#0a0a0a', '#111640', '#0f2920', '#ffffff'],
  '--epg-overlay': [
    'rgba(0, 0, 0, 0.5)',
    'rgba(0, 0, 0, 0.7)',
    'rgba(0, 0, 0, 0.5)',
    'rgba(0, 0, 0, 0.5)',
    'rgba(0, 0, 0, 0.3)',
  ],
  '--epg-border': [
    'rgba(255, 255, 255, 0.12)',
    'rgba(255, 255, 255, 0.08)',
    'rgba(255, 255, 255, 0.1)',
    'rgba(255, 255, 255, 0.1)',
    'rgba(0, 0, 0, 0.12)',
  ],
  '--epg-shadow': [
    'rgba(0, 0, 0, 0.5)',
    'rgba(0, 0, 0, 0.8)',
    'rgba(0, 0, 0, 0.6)',
    'rgba(0, 0, 0, 0.5)',
    'rgba(0, 0, 0, 0.15)',
  ],
};

const themeNames: readonly (readonly [ThemeId, string])[] = [
  [ThemeId.dark, 'Dark'],
  [ThemeId.oled, 'OLED Black'],
  [ThemeId.midnight, 'Midnight Blue'],
  [ThemeId.emerald, 'Emerald'],
  [ThemeId.light, 'Light'],
];

/** In the order of the theme pickers. */
export const themeTable: readonly ThemeDefinition[] = themeNames.map(([id, name], column) => ({
  id,
  name,
  colorScheme: id === ThemeId.light ? 'light' : 'dark',
  variables: Object.fromEntries(
    Object.entries(palette).map(([variable, values]) => [variable, values[column] ?? '']),
  ),
}));

export function getSavedTheme(): string {
  return localStorage.getItem(themeStorageKey) ?? ThemeId.dark;
}

/** An id that names no theme changes nothing: nothing is set and nothing is saved. */
export function applyTheme(id: string): void {
  const theme = themeTable.find((candidate) => candidate.id === id);
  if (!theme) return;
  const root = document.documentElement;
  for (const [variable, value] of Object.entries(theme.variables)) {
    root.style.setProperty(variable, value);
  }
  root.style.colorScheme = theme.colorScheme;
  localStorage.setItem(themeStorageKey, theme.id);
}

export function applySavedTheme(): void {
  applyTheme(getSavedTheme());
}
