// The server rows of an Xtream Codes connection as the settings panel edits them, and the record
// they are saved as. Every function returns new rows; none of them saves.
import type { XtreamConnection } from '../sources/connection';
import { normaliseServerUrl, type ServerTestResult } from '../sources/xtream-source';

export interface ServerRow {
  /** Normalised base URL. */
  url: string;
  testing: boolean;
  /** Undefined until tested. */
  online?: boolean;
  latencyMs?: number;
  error?: string;
}

export function serverRowsOf(connection: XtreamConnection): ServerRow[] {
  return [connection.server, ...(connection.fallbackServers ?? [])].map((server) => ({
    url: normaliseServerUrl(server),
    testing: false,
  }));
}

/** The rows after adding `text`, or null when it names no server (the field keeps its text). */
export function addServerRow(rows: readonly ServerRow[], text: string): ServerRow[] | null {
  const url = normaliseServerUrl(text);
  if (url === '') return null;
  if (rows.some((row) => row.url === url)) return [...rows];
  return [...rows, { url, testing: false }];
}

export function moveServerRow(
  rows: readonly ServerRow[],
  index: number,
  offset: -1 | 1,
): ServerRow[] {
  const other = index + offset;
  const row = rows[index];
  const neighbour = rows[other];
  if (row === undefined || neighbour === undefined) return [...rows];
  const moved = [...rows];
  moved[index] = neighbour;
  moved[other] = row;
  return moved;
}

/** The last server is never removed. */
export function removeServerRow(rows: readonly ServerRow[], index: number): ServerRow[] {
  if (rows.length <= 1) return [...rows];
  return rows.filter((_, at) => at !== index);
}

export function withTestResult(row: ServerRow, result: ServerTestResult): ServerRow {
  const { latencyMs: _latency, error: _error, ...rest } = row;
  return result.online
    ? { ...rest, testing: false, online: true, latencyMs: result.latencyMs }
    : { ...rest, testing: false, online: false, error: result.error };
}

/** The connection as the rows and the user agent text describe it; null when nothing to save. */
export function connectionWithServers(
  connection: XtreamConnection,
  rows: readonly ServerRow[],
  userAgentText: string,
): XtreamConnection | null {
  const [primary, ...fallbacks] = rows;
  if (primary === undefined) return null;
  const { fallbackServers: _fallbacks, userAgent: _userAgent, ...rest } = connection;
  const fallbackServers = fallbacks.map((row) => normaliseServerUrl(row.url)).filter(Boolean);
  const userAgent = userAgentText.trim();
  return {
    ...rest,
    server: normaliseServerUrl(primary.url),
    ...(fallbackServers.length > 0 ? { fallbackServers } : {}),
    ...(userAgent !== '' ? { userAgent } : {}),
  };
}

/** The connection with only its user agent changed. */
export function connectionWithUserAgent(
  connection: XtreamConnection,
  userAgentText: string,
): XtreamConnection {
  const { userAgent: _userAgent, ...rest } = connection;
  const userAgent = userAgentText.trim();
  return userAgent !== '' ? { ...rest, userAgent } : rest;
}
