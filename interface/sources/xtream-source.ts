// Providers that speak the Xtream Codes API: authentication with fallback servers, the live
// channel list, the guide and a one-server reachability test. The password travels in request
// URLs only; it never goes into a log line or an error text.
import { errorMessage } from '../native/error-message';
import type { Channel, GuideData, ProgramsByGuideKey, ProgressCallback } from './channel';
import { guideDependencies, type GuideDependencies } from './guide-dependencies';
import {
  BodyLimit,
  discardBody,
  readBodyJson,
  readBodyChunks,
  REQUEST_CANCELLED,
  sourceFetch,
  type NativeFetchOptions,
} from './native-fetch';
import { decodeGuideChunks } from '../guide-data/guide-text';

export interface XtreamCredentials {
  server: string;
  username: string;
  password: string;
  fallbackServers?: string[];
  userAgent?: string;
}

/** `refused`: the server answered, and turned the account down. */
export type ServerTestResult =
  { online: true; latencyMs: number } | { online: false; error: string; refused?: true };

/** The credentials with `server` set to the base URL of the server that answered. */
export interface AuthenticationResult {
  json: unknown;
  credentials: XtreamCredentials;
}

export interface XtreamChannelsResult {
  data: GuideData;
  credentials: XtreamCredentials;
}

// Path segments that start the API, playlist, guide or stream part of a pasted provider address.
const PROVIDER_SEGMENTS = new Set([
  'player_api.php',
  'xmltv.php',
  'get.php',
  'live',
  'movie',
  'series',
  'timeshift',
]);

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

function withoutTrailingSlashes(text: string): string {
  return text.replace(/\/+$/, '');
}

/** The provider's base URL from whatever the user typed or pasted; empty text for none. */
export function normaliseServerUrl(server: string): string {
  const trimmed = server.trim();
  if (trimmed === '') return '';
  const text = SCHEME.test(trimmed) ? trimmed : `http://${trimmed}`;

  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return withoutTrailingSlashes(text.split(/[?#]/, 1)[0] ?? '');
  }
  const segments = url.pathname.split('/').filter((segment) => segment !== '');
  const cut = segments.findIndex((segment) => PROVIDER_SEGMENTS.has(segment.toLowerCase()));
  if (cut !== -1) url.pathname = cut === 0 ? '' : `/${segments.slice(0, cut).join('/')}`;
  url.search = '';
  url.hash = '';
  return withoutTrailingSlashes(url.href);
}

// encodeURIComponent leaves exactly letters, digits and - _ . ! ~ * ' ( ) as they are.
const encode = encodeURIComponent;

export function playerApiUrl(base: string, username: string, password: string): string {
  return `${base}/player_api.php?username=${encode(username)}&password=${encode(password)}`;
}

export function xmltvUrl(base: string, username: string, password: string): string {
  return `${base}/xmltv.php?username=${encode(username)}&password=${encode(password)}`;
}

/** The stream id goes in as the provider sent it. */
export function liveStreamUrl(
  base: string,
  username: string,
  password: string,
  streamId: string | number,
): string {
  return `${base}/live/${encode(username)}/${encode(password)}/${streamId}.m3u8`;
}

function requestOptions(userAgent: string | undefined, signal?: AbortSignal): NativeFetchOptions {
  const trimmed = userAgent?.trim() ?? '';
  return {
    ...(trimmed === '' ? {} : { headers: { 'User-Agent': trimmed } }),
    ...(signal === undefined ? {} : { signal }),
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** Why the provider refused the account, or undefined when it did not. */
export function accountProblem(json: unknown): string | undefined {
  const userInfo = isRecord(json) ? json.user_info : undefined;
  if (!isRecord(userInfo)) return undefined;
  const { auth, status, message } = userInfo;
  if (present(auth) && auth !== 1 && auth !== '1') {
    return typeof message === 'string' && message !== '' ? message : 'Invalid credentials';
  }
  if (present(status) && String(status).toLowerCase() !== 'active') {
    return `Account ${String(status)}`;
  }
  return undefined;
}

// A failure text may echo a request URL (a host error, say); its password part is masked.
function withoutPassword(text: string, password: string): string {
  if (password === '') return text;
  return text.replaceAll(`password=${encode(password)}`, 'password=********');
}

/** Fails with the status text, after letting the host drop the error page. */
function failUnlessOk(response: Response, failure: string): void {
  if (response.ok) return;
  discardBody(response);
  throw new Error(`${failure}: ${response.status}`);
}

export async function authenticate(
  credentials: XtreamCredentials,
  signal?: AbortSignal,
): Promise<unknown> {
  const { username, password, userAgent } = credentials;
  const base = normaliseServerUrl(credentials.server);
  const response = await sourceFetch(
    playerApiUrl(base, username, password),
    requestOptions(userAgent, signal),
  );
  failUnlessOk(response, 'Auth failed');
  const json = await readBodyJson(response, BodyLimit.json);
  const problem = accountProblem(json);
  if (problem !== undefined) throw new Error(problem);
  return json;
}

/** Tries the primary server, then each fallback once, in order, with no pauses between. */
export async function authenticateWithFallback(
  credentials: XtreamCredentials,
  onProgress?: ProgressCallback,
  signal?: AbortSignal,
): Promise<AuthenticationResult> {
  const servers = [credentials.server, ...(credentials.fallbackServers ?? [])]
    .map(normaliseServerUrl)
    .filter((server) => server !== '');

  for (const [position, server] of servers.entries()) {
    const label = position === 0 ? 'primary' : `fallback ${position}`;
    onProgress?.(`Trying ${label} server...`);
    try {
      const json = await authenticate({ ...credentials, server }, signal);
      if (position > 0) onProgress?.(`Connected via ${label} server`);
      return { json, credentials: { ...credentials, server } };
    } catch (reason) {
      // The user gave up: no further server is tried.
      if (signal?.aborted) throw new Error(REQUEST_CANCELLED, { cause: reason });
      const message = withoutPassword(errorMessage(reason), credentials.password);
      console.warn(`Server ${server} (${label}) failed: ${message}`);
      if (position === servers.length - 1) {
        // No cause attached: the original error may echo a request URL with the password in it.
        // eslint-disable-next-line preserve-caught-error
        throw new Error(`All ${servers.length} servers failed. Last error: ${message}`);
      }
    }
  }
  throw new Error('All servers failed');
}

async function fetchList(
  url: string,
  failure: string,
  options: NativeFetchOptions,
): Promise<unknown[]> {
  const response = await sourceFetch(url, options);
  failUnlessOk(response, failure);
  const json = await readBodyJson(response, BodyLimit.json);
  // Some providers answer an empty list with an object.
  return Array.isArray(json) ? (json as unknown[]) : [];
}

/** A provider value as text: a text as sent, a finite number in its usual form, else none. */
function textOf(value: unknown): string | undefined {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return undefined;
}

function nonEmptyText(value: unknown): string | undefined {
  const text = textOf(value);
  return text === '' ? undefined : text;
}

// The stream id goes into the stream URL's path unencoded, so it must stay one plain path
// segment. Panels send digits, as a number or a text.
const USABLE_STREAM_ID = /^[A-Za-z0-9._~-]+$/;

function streamIdOf(value: unknown): string | undefined {
  const id = textOf(value)?.trim();
  return id !== undefined && USABLE_STREAM_ID.test(id) ? id : undefined;
}

/** `num` as sent when it is a number (or a text of one), else the channel's position. */
function channelNumberOf(value: unknown, position: number): number {
  const number = typeof value === 'string' && value.trim() !== '' ? Number(value) : value;
  return typeof number === 'number' && Number.isFinite(number) ? number : position;
}

function toChannel(
  stream: Record<string, unknown>,
  streamId: string,
  groups: ReadonlyMap<string, string>,
  streamUrl: (streamId: string) => string,
  position: number,
): Channel {
  const number = channelNumberOf(stream.num, position);
  const name = textOf(stream.name);
  const channel: Channel = {
    id: `xtream-${streamId}`,
    name: name === undefined || name.trim() === '' ? `Channel ${number}` : name,
    streamUrl: streamUrl(streamId),
    number,
  };
  const epgId = nonEmptyText(stream.epg_channel_id);
  const logo =
    typeof stream.stream_icon === 'string' ? nonEmptyText(stream.stream_icon) : undefined;
  const categoryId = nonEmptyText(stream.category_id);
  const group = categoryId === undefined ? undefined : groups.get(categoryId);
  if (epgId !== undefined) channel.epgId = epgId;
  if (logo !== undefined) channel.logo = logo;
  if (group !== undefined) channel.group = group;
  const archiveDays = archiveDaysOf(stream.tv_archive, stream.tv_archive_duration);
  if (archiveDays !== undefined) channel.catchup = { kind: 'xtream', days: archiveDays };
  return channel;
}

/** A whole number sent as a number or a text of digits; anything else is none. */
function countOf(value: unknown): number | undefined {
  const number = typeof value === 'string' && /^\s*\d+\s*$/.test(value) ? Number(value) : value;
  return typeof number === 'number' && Number.isSafeInteger(number) ? number : undefined;
}

/** The archive's days when `tv_archive` is on and its duration is a positive count of days. */
function archiveDaysOf(archive: unknown, duration: unknown): number | undefined {
  if (countOf(archive) !== 1) return undefined;
  const days = countOf(duration);
  return days !== undefined && days > 0 ? days : undefined;
}

/**
 * One channel per stream, in the order of the list. Panels' lists are sloppy: an entry that is no
 * object, has no usable `stream_id`, or repeats one already taken makes no channel and costs
 * nothing else; a missing or numeric name, number or id is made good.
 */
export function mapXtreamChannels(
  categories: readonly unknown[],
  streams: readonly unknown[],
  streamUrl: (streamId: string) => string,
): Channel[] {
  // Keyed by the ids' text form: panels send "1" in one list and 1 in the other.
  const groups = new Map<string, string>();
  for (const category of categories) {
    if (!isRecord(category)) continue;
    const id = nonEmptyText(category.category_id);
    const name = nonEmptyText(category.category_name);
    if (id !== undefined && name !== undefined && !groups.has(id)) groups.set(id, name);
  }

  const channels: Channel[] = [];
  const taken = new Set<string>();
  for (const stream of streams) {
    if (!isRecord(stream)) continue;
    const streamId = streamIdOf(stream.stream_id);
    if (streamId === undefined || taken.has(streamId)) continue;
    taken.add(streamId);
    channels.push(toChannel(stream, streamId, groups, streamUrl, channels.length + 1));
  }
  const skipped = streams.length - channels.length;
  if (skipped > 0) {
    console.warn(
      `[Xtream] Skipped ${skipped} of ${streams.length} live streams without a usable or with a repeated stream_id`,
    );
  }
  return channels;
}

/** Aborts when `outer` does; aborting it leaves `outer` alone. */
function innerController(outer: AbortSignal | undefined): AbortController {
  const inner = new AbortController();
  if (outer?.aborted) inner.abort();
  else
    outer?.addEventListener(
      'abort',
      () => {
        inner.abort();
      },
      { once: true },
    );
  return inner;
}

export async function loadXtreamChannels(
  credentials: XtreamCredentials,
  onProgress?: ProgressCallback,
  signal?: AbortSignal,
): Promise<XtreamChannelsResult> {
  onProgress?.('Authenticating...');
  const { credentials: answered } = await authenticateWithFallback(credentials, onProgress, signal);
  const { server, username, password, userAgent } = answered;
  // When one list fails, the other's request or body is cancelled too, so the host frees it.
  const pair = innerController(signal);
  const options = requestOptions(userAgent, pair.signal);

  onProgress?.('Loading channels...');
  const api = playerApiUrl(server, username, password);
  let categories: unknown[];
  let streams: unknown[];
  try {
    [categories, streams] = await Promise.all([
      fetchList(`${api}&action=get_live_categories`, 'Failed to get categories', options),
      fetchList(`${api}&action=get_live_streams`, 'Failed to get streams', options),
    ]);
  } catch (error) {
    pair.abort();
    throw error;
  }

  const channels = mapXtreamChannels(categories, streams, (streamId) =>
    liveStreamUrl(server, username, password, streamId),
  );
  onProgress?.(`${channels.length} channels loaded`);
  return { data: { channels, programs: new Map() }, credentials: answered };
}

/** The guide from the server in `credentials` only; the fallbacks are not tried for it. */
export async function loadXtreamGuide(
  credentials: XtreamCredentials,
  onProgress: ProgressCallback | undefined,
  connectionId: string,
  dependencies: GuideDependencies = guideDependencies,
  signal?: AbortSignal,
): Promise<ProgramsByGuideKey> {
  const { username, password, userAgent } = credentials;
  onProgress?.('Downloading EPG data...');
  const base = normaliseServerUrl(credentials.server);
  const url = xmltvUrl(base, username, password);
  const hosted = await dependencies.loadGuideInHost?.(url, userAgent, connectionId, onProgress);
  if (hosted) {
    onProgress?.(`EPG loaded: ${hosted.size} channels with guide data`);
    return hosted;
  }
  const response = await sourceFetch(url, requestOptions(userAgent, signal));
  failUnlessOk(response, 'EPG download failed');
  const text = decodeGuideChunks(await readBodyChunks(response, BodyLimit.guide));
  onProgress?.('Parsing EPG data...');
  const programs = await dependencies.parseGuideInWorker(text);
  onProgress?.('Caching guide data...');
  await dependencies.writeGuideCache(programs, connectionId);
  onProgress?.(`EPG loaded: ${programs.size} channels with guide data`);
  return programs;
}

// Statuses by which a server turns the account down rather than failing.
const REFUSING_STATUSES = new Set([401, 403]);

/** Whether one server answers for these credentials, and how fast its response head came. */
export async function testServer(
  server: string,
  username: string,
  password: string,
  userAgent?: string,
  signal?: AbortSignal,
): Promise<ServerTestResult> {
  const started = performance.now();
  try {
    const base = normaliseServerUrl(server);
    const response = await sourceFetch(
      playerApiUrl(base, username, password),
      requestOptions(userAgent, signal),
    );
    const latencyMs = Math.round(performance.now() - started);
    if (!response.ok) {
      discardBody(response);
      const error = `HTTP ${response.status}`;
      return REFUSING_STATUSES.has(response.status)
        ? { online: false, error, refused: true }
        : { online: false, error };
    }
    const json = await readBodyJson(response, BodyLimit.json);
    if (!isRecord(json) || !('user_info' in json))
      return { online: false, error: 'Invalid response' };
    const problem = accountProblem(json);
    if (problem !== undefined) return { online: false, error: problem, refused: true };
    return { online: true, latencyMs };
  } catch (reason) {
    return {
      online: false,
      error: withoutPassword(errorMessage(reason, 'Connection failed'), password),
    };
  }
}
