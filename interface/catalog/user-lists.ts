// The user's small per-connection lists: recently watched channels, favourites and the guide's
// saved filters. Reads never fail (anything unreadable is the empty default); writes are not
// guarded, so a full storage reaches the action that wrote.
import { PerConnectionKey, perConnectionKey } from '../sources/connection-registry';
import { readStoredJson } from '../sources/stored-json';

export interface RecentEntry {
  channelId: string;
  /** Milliseconds since the epoch of the play request. */
  timestamp: number;
}

export const recentListLimit = 30;

export interface SavedFilters {
  selectedRegion: string | null;
  selectedCategory: string | null;
  showFavoritesOnly: boolean;
  showWithGuideOnly: boolean;
  showHDOnly: boolean;
  showRecentOnly: boolean;
}

export const defaultSavedFilters: Readonly<SavedFilters> = {
  selectedRegion: null,
  selectedCategory: null,
  showFavoritesOnly: false,
  showWithGuideOnly: false,
  showHDOnly: false,
  showRecentOnly: false,
};

// The two contexts move apart: the lifecycle points the recent list at a connection before the
// guide store switches its own lists over.
let recentConnectionId: string | null = null;
let recentCopy: RecentEntry[] | null = null;
let listsConnectionId: string | null = null;

export function setRecentListConnection(connectionId: string): void {
  recentConnectionId = connectionId;
  recentCopy = null;
}

export function readRecentList(): RecentEntry[] {
  if (recentCopy === null) {
    const stored = readStoredJson(
      perConnectionKey(PerConnectionKey.recentlyWatched, recentConnectionId),
    );
    recentCopy = Array.isArray(stored) ? (stored as RecentEntry[]) : [];
  }
  return recentCopy;
}

export function addRecentChannel(channelId: string): void {
  const entry: RecentEntry = { channelId, timestamp: Date.now() };
  const list = [entry, ...readRecentList().filter((item) => item.channelId !== channelId)].slice(
    0,
    recentListLimit,
  );
  recentCopy = list;
  localStorage.setItem(
    perConnectionKey(PerConnectionKey.recentlyWatched, recentConnectionId),
    JSON.stringify(list),
  );
}

export function recentChannelIds(): Set<string> {
  return new Set(readRecentList().map((entry) => entry.channelId));
}

export function setListsConnection(connectionId: string): void {
  listsConnectionId = connectionId;
}

export function readFavorites(): Set<string> {
  const stored = readStoredJson(perConnectionKey(PerConnectionKey.favorites, listsConnectionId));
  return new Set(Array.isArray(stored) ? (stored as string[]) : []);
}

export function writeFavorites(favorites: ReadonlySet<string>): void {
  localStorage.setItem(
    perConnectionKey(PerConnectionKey.favorites, listsConnectionId),
    JSON.stringify([...favorites]),
  );
}

export function readSavedFilters(): SavedFilters {
  const stored = readStoredJson(perConnectionKey(PerConnectionKey.filters, listsConnectionId));
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) {
    return { ...defaultSavedFilters };
  }
  // Objects saved by older versions lack the newer fields.
  const saved = stored as Partial<SavedFilters>;
  return {
    selectedRegion: saved.selectedRegion ?? null,
    selectedCategory: saved.selectedCategory ?? null,
    showFavoritesOnly: saved.showFavoritesOnly ?? false,
    showWithGuideOnly: saved.showWithGuideOnly ?? false,
    showHDOnly: saved.showHDOnly ?? false,
    showRecentOnly: saved.showRecentOnly ?? false,
  };
}

/** Writes the six fields, always in this order. */
export function writeSavedFilters(filters: SavedFilters): void {
  const ordered: SavedFilters = {
    selectedRegion: filters.selectedRegion,
    selectedCategory: filters.selectedCategory,
    showFavoritesOnly: filters.showFavoritesOnly,
    showWithGuideOnly: filters.showWithGuideOnly,
    showHDOnly: filters.showHDOnly,
    showRecentOnly: filters.showRecentOnly,
  };
  localStorage.setItem(
    perConnectionKey(PerConnectionKey.filters, listsConnectionId),
    JSON.stringify(ordered),
  );
}
