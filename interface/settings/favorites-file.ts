// The favourites file: what an export writes and how an import matches it against the loaded
// channels. The file may come from anywhere, so the import reads only the fields it needs, each
// checked for its type, and never trusts the rest.
import type { Channel } from '../sources/channel';

export interface FavoritesExportEntry {
  id: string;
  name: string;
  group: string | null;
  number: string | null;
}

export interface FavoritesExport {
  version: 1;
  /** ISO 8601, UTC, with milliseconds. */
  exportedAt: string;
  favorites: FavoritesExportEntry[];
}

/** The loaded channels that are favourites, in channel order; others cannot be described. */
export function buildFavoritesExport(
  channels: readonly Channel[],
  favorites: ReadonlySet<string>,
  now: Date,
): FavoritesExport {
  return {
    version: 1,
    exportedAt: now.toISOString(),
    favorites: channels
      .filter((channel) => favorites.has(channel.id))
      .map((channel) => ({
        id: channel.id,
        name: channel.name,
        group: channel.group ?? null,
        number: Number.isFinite(channel.number) ? String(channel.number) : null,
      })),
  };
}

export function favoritesFileText(file: FavoritesExport): string {
  return JSON.stringify(file, null, 2);
}

/** `velomir-favorites-YYYY-MM-DD.json`, the date in UTC. */
export function exportFileName(now: Date): string {
  return `velomir-favorites-${now.toISOString().slice(0, 10)}.json`;
}

export type FavoritesImport =
  | { kind: 'noFavorites' }
  | { kind: 'noMatch'; entryCount: number }
  | { kind: 'matched'; channelIds: string[]; unmatchedCount: number };

const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value !== '';

/**
 * Matches a parsed file against the loaded channels by id, or by name ignoring case (a file
 * made on another connection has other ids). Raises only through JSON.parse in the caller.
 */
export function matchFavoritesFile(parsed: unknown, channels: readonly Channel[]): FavoritesImport {
  const entries: unknown =
    typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>).favorites
      : undefined;
  if (!Array.isArray(entries)) return { kind: 'noFavorites' };
  const ids = new Set<string>();
  const names = new Set<string>();
  for (const entry of entries as unknown[]) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { id, name } = entry as Record<string, unknown>;
    if (nonEmptyText(id)) ids.add(id);
    if (nonEmptyText(name)) names.add(name.toLowerCase());
  }
  const channelIds = channels
    .filter((channel) => ids.has(channel.id) || names.has(channel.name.toLowerCase()))
    .map((channel) => channel.id);
  if (channelIds.length === 0) return { kind: 'noMatch', entryCount: entries.length };
  return {
    kind: 'matched',
    channelIds,
    unmatchedCount: Math.max(0, entries.length - channelIds.length),
  };
}
