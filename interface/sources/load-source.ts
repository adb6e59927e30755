// Loads any connection without the caller knowing its kind.
import type { LoadChannelsResult, ProgramsByGuideKey, ProgressCallback } from './channel';
import type { Connection, XtreamConnection } from './connection';
import { loadFreeChannels } from './free-source';
import { guideDependencies, type GuideDependencies } from './guide-dependencies';
import { loadM3UChannels, loadM3UGuide } from './m3u-source';
import { loadXtreamChannels, loadXtreamGuide, type XtreamCredentials } from './xtream-source';

function credentialsOf(connection: XtreamConnection): XtreamCredentials {
  const { server, username, password, fallbackServers, userAgent } = connection;
  return {
    server,
    username,
    password,
    ...(fallbackServers === undefined ? {} : { fallbackServers }),
    ...(userAgent === undefined ? {} : { userAgent }),
  };
}

export async function loadChannels(
  connection: Connection,
  onProgress?: ProgressCallback,
): Promise<LoadChannelsResult> {
  switch (connection.type) {
    case 'xtream': {
      const { data, credentials } = await loadXtreamChannels(credentialsOf(connection), onProgress);
      // Only the server changes: the next connect starts with the one that answered.
      return { data, activeConnection: { ...connection, server: credentials.server } };
    }
    case 'm3u':
      return loadM3UChannels(connection, onProgress);
    case 'free': {
      const channels = await loadFreeChannels(connection.countries, onProgress);
      return { data: { channels, programs: new Map() }, activeConnection: connection };
    }
    default:
      throw new Error(`Unknown connection type: ${String((connection as { type: unknown }).type)}`);
  }
}

/** Programs by guide key, or null when the connection has no guide. */
export async function loadGuide(
  connection: Connection,
  onProgress?: ProgressCallback,
  dependencies: GuideDependencies = guideDependencies,
): Promise<ProgramsByGuideKey | null> {
  switch (connection.type) {
    case 'xtream':
      return loadXtreamGuide(credentialsOf(connection), onProgress, connection.id, dependencies);
    case 'm3u':
      return loadM3UGuide(connection, onProgress, dependencies);
    default:
      return null;
  }
}
