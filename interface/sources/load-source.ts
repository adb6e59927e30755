// Loads any connection without the caller knowing its kind.
import type { LoadChannelsResult, ProgramsByGuideKey, ProgressCallback } from './channel';
import type { Connection, ConnectionType, XtreamConnection } from './connection';
import { freeDirectoryUrl } from './free-directory';
import { loadFreeChannels } from './free-source';
import { guideDependencies, type GuideDependencies } from './guide-dependencies';
import { loadM3UChannels, loadM3UGuide } from './m3u-source';
import { loadXtreamChannels, loadXtreamGuide, type XtreamCredentials } from './xtream-source';

/** A load that found nothing to watch fails with one of these instead of an empty guide. */
export const noChannelsMessages: Readonly<Record<ConnectionType, string>> = {
  xtream: 'No channels found in this account',
  m3u: 'No channels found in this playlist',
  free: 'No channels found for the chosen countries',
};

export const PASSWORD_UNAVAILABLE =
  'The saved password could not be read from the keyring; enter it again to connect.';

/**
 * The connection's password is not known in this run (the keyring could not be read, or holds
 * none for it). Nothing is requested: a request would carry no password, or the text "undefined".
 */
export class PasswordUnavailableError extends Error {
  constructor() {
    super(PASSWORD_UNAVAILABLE);
    this.name = 'PasswordUnavailableError';
  }
}

function credentialsOf(connection: XtreamConnection): XtreamCredentials {
  const { server, username, password, fallbackServers, userAgent } = connection;
  // Records come from storage: the type says a text, the keyring may have said nothing.
  if (typeof (password as unknown) !== 'string') throw new PasswordUnavailableError();
  return {
    server,
    username,
    password,
    ...(fallbackServers === undefined ? {} : { fallbackServers }),
    ...(userAgent === undefined ? {} : { userAgent }),
  };
}

async function loadByKind(
  connection: Connection,
  onProgress: ProgressCallback | undefined,
  signal: AbortSignal | undefined,
): Promise<LoadChannelsResult> {
  switch (connection.type) {
    case 'xtream': {
      const { data, credentials } = await loadXtreamChannels(
        credentialsOf(connection),
        onProgress,
        signal,
      );
      // Only the server changes: the next connect starts with the one that answered.
      return { data, activeConnection: { ...connection, server: credentials.server } };
    }
    case 'm3u':
      return loadM3UChannels(connection, onProgress, signal);
    case 'free': {
      const channels = await loadFreeChannels(
        connection.countries,
        onProgress,
        freeDirectoryUrl,
        signal,
      );
      return { data: { channels, programs: new Map() }, activeConnection: connection };
    }
    default:
      throw new Error(`Unknown connection type: ${String((connection as { type: unknown }).type)}`);
  }
}

/** Fails when the source yields no channel: an empty guide would have no way out. */
export async function loadChannels(
  connection: Connection,
  onProgress?: ProgressCallback,
  signal?: AbortSignal,
): Promise<LoadChannelsResult> {
  const loaded = await loadByKind(connection, onProgress, signal);
  if (loaded.data.channels.length === 0) throw new Error(noChannelsMessages[connection.type]);
  return loaded;
}

/** Programs by guide key, or null when the connection has no guide. */
export async function loadGuide(
  connection: Connection,
  onProgress?: ProgressCallback,
  dependencies: GuideDependencies = guideDependencies,
  signal?: AbortSignal,
): Promise<ProgramsByGuideKey | null> {
  switch (connection.type) {
    case 'xtream':
      return loadXtreamGuide(
        credentialsOf(connection),
        onProgress,
        connection.id,
        dependencies,
        signal,
      );
    case 'm3u':
      return loadM3UGuide(connection, onProgress, dependencies, signal);
    default:
      return null;
  }
}
