// The settings panel's tabs, in sidebar order.

export const SettingsTab = {
  general: 'general',
  playback: 'playback',
  accounts: 'accounts',
  servers: 'servers',
  favorites: 'favorites',
  reminders: 'reminders',
  about: 'about',
} as const;
export type SettingsTab = (typeof SettingsTab)[keyof typeof SettingsTab];

export interface SettingsTabEntry {
  id: SettingsTab;
  label: string;
  icon: string;
}

export const settingsTabs: readonly SettingsTabEntry[] = [
  { id: SettingsTab.general, label: 'General', icon: '⚙' },
  { id: SettingsTab.playback, label: 'Playback', icon: '▶' },
  { id: SettingsTab.accounts, label: 'Accounts', icon: '👤' },
  { id: SettingsTab.servers, label: 'Connection', icon: '🌐' },
  { id: SettingsTab.favorites, label: 'Favorites', icon: '★' },
  { id: SettingsTab.reminders, label: 'Reminders', icon: '🔔' },
  { id: SettingsTab.about, label: 'About', icon: 'ℹ' },
];

/** A tab named by an event or a caller; anything unknown opens the first tab. */
export function settingsTabOf(value: unknown): SettingsTab {
  return settingsTabs.find((tab) => tab.id === value)?.id ?? SettingsTab.general;
}
