// A saved channel source. Records are kept as the JSON they were stored as: fields this file does
// not name are carried through every save unchanged.

export const ConnectionType = {
  xtream: 'xtream',
  m3u: 'm3u',
  free: 'free',
} as const;
export type ConnectionType = (typeof ConnectionType)[keyof typeof ConnectionType];

/** The name the wizard stores when the user typed none. */
export const defaultConnectionNames: Readonly<Record<ConnectionType, string>> = {
  xtream: 'Xtream Provider',
  m3u: 'M3U Playlist',
  free: 'Free Channels',
};

interface ConnectionBase {
  id: string;
  name: string;
  /** Milliseconds since the epoch; not read by the interface. */
  createdAt: number;
  /** Hours added to every channel's guide times, in half-hour steps; absent for none. */
  guideOffsetHours?: number;
}

export interface XtreamConnection extends ConnectionBase {
  type: typeof ConnectionType.xtream;
  /** Normalised base URL: scheme, host, port, path prefix, no query, no trailing slash. */
  server: string;
  username: string;
  /** Lives in the credential store; the registry adds it back when listing. */
  password: string;
  userAgent?: string;
  /** Tried in this order after `server`. */
  fallbackServers?: string[];
}

export interface M3uConnection extends ConnectionBase {
  type: typeof ConnectionType.m3u;
  playlistUrl: string;
  epgUrl?: string;
}

export interface FreeConnection extends ConnectionBase {
  type: typeof ConnectionType.free;
  /** Lower-case two-letter codes, in the order chosen. */
  countries: string[];
}

export type Connection = XtreamConnection | M3uConnection | FreeConnection;
