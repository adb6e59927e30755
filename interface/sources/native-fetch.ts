// Fetch-style HTTP through the host, which is not bound by the page's CORS and mixed-content
// rules. Every channel source and the player's segment loader go through here.
import { errorMessage } from '../native/error-message';
import type * as HostHttp from '../native/http';
import { isInsideShell } from '../native/presence';
import { NetworkFailure, plainNetworkError } from './network-errors';

export { isInsideShell };

export const defaultUserAgent = 'Velomir';
export const REQUEST_CANCELLED = 'Request cancelled';

/**
 * How long a channel source waits for the server: for the response head, and again for each
 * piece of the body it asks for. The host gives up on a silent server after as long; this limit
 * also holds where the host's does not (the development proxy).
 */
export const SOURCE_WAIT_LIMIT_MS = 30_000;

/** The most a whole-body read takes in, by kind of answer; beyond it the read fails. */
export const BodyLimit = {
  playlist: 300_000_000,
  json: 300_000_000,
  guide: 500_000_000,
} as const;

const DEFAULT_MAX_REDIRECTIONS = 10;
const DEFAULT_CONNECT_TIMEOUT_MS = 15_000;
const STAND_IN_URL = 'https://request.invalid/';

// Statuses whose response never has a body, whatever the host hands back.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

export interface NativeFetchOptions extends RequestInit {
  maxRedirections?: number;
  /** Milliseconds. */
  connectTimeout?: number;
  /** Passed to the host unchanged; the interface never sets it. */
  proxy?: HostHttp.HostHttpProxy;
  /** Passed to the host unchanged; the interface never sets it. */
  danger?: HostHttp.HostHttpDanger;
  /**
   * Milliseconds: the longest wait for the response head, and for each body piece the consumer
   * asks for. Time the consumer spends between reads does not count. None by default.
   */
  waitLimit?: number;
}

type HostHttpClient = typeof HostHttp;

let hostHttp: HostHttpClient | undefined;

// Kept out of the start-up bundle; loaded once, on the first request.
async function loadHostHttp(): Promise<HostHttpClient> {
  hostHttp ??= await import('../native/http');
  return hostHttp;
}

function cancelledError(): Error {
  return new Error(REQUEST_CANCELLED);
}

/**
 * One request's way to end early: the caller's token, or a wait on the server that outlasted its
 * limit. The signal's reason is the error the request fails with.
 */
class RequestScope {
  private readonly controller = new AbortController();
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(
    private readonly caller: AbortSignal | null | undefined,
    private readonly waitLimit: number | undefined,
  ) {
    if (caller?.aborted) this.controller.abort(cancelledError());
    else caller?.addEventListener('abort', this.onCallerAbort, { once: true });
  }

  private readonly onCallerAbort = (): void => {
    this.controller.abort(cancelledError());
  };

  get signal(): AbortSignal {
    return this.controller.signal;
  }

  get error(): Error {
    const reason: unknown = this.controller.signal.reason;
    return reason instanceof Error ? reason : cancelledError();
  }

  /** The page now waits on the server: the clock runs until `waitEnded`. */
  waitStarted(): void {
    if (this.waitLimit === undefined) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.controller.abort(new Error(NetworkFailure.tooSlow));
    }, this.waitLimit);
  }

  waitEnded(): void {
    clearTimeout(this.timer);
    this.timer = undefined;
  }

  /** The request is over: nothing more can end it. */
  dispose(): void {
    this.waitEnded();
    this.caller?.removeEventListener('abort', this.onCallerAbort);
  }
}

/** The text users see for a host failure; the host's own words go to the console. */
function hostFailure(reason: unknown, url: string): Error {
  const technical = errorMessage(reason, 'The request failed');
  const plain = plainNetworkError(technical);
  if (plain !== technical && plain !== REQUEST_CANCELLED) {
    console.warn(`[HTTP] ${hostOf(url)}: ${technical}`);
  }
  return new Error(plain);
}

// Only the host part: a request URL may carry a password in its query or path.
function hostOf(url: string): string {
  try {
    return new URL(url).host;
  } catch {
    return 'an unreadable address';
  }
}

/**
 * The host refuses anything but http and https; a plain sentence says so before it has to. The
 * address itself is not repeated: its query may hold a password.
 */
function checkWebAddress(url: string): void {
  let protocol: string;
  try {
    protocol = new URL(url).protocol;
  } catch {
    throw new Error(NetworkFailure.invalidAddress);
  }
  if (protocol !== 'http:' && protocol !== 'https:') throw new Error(NetworkFailure.notWebAddress);
}

/** The caller's headers in any of the three forms, as one map keyed by the names as given. */
function headerMap(init: HeadersInit | undefined): Map<string, string> {
  const map = new Map<string, string>();
  if (init === undefined) return map;
  const pairs: Iterable<[string, string]> =
    init instanceof Headers ? init.entries() : Array.isArray(init) ? init : Object.entries(init);
  for (const [name, value] of pairs) map.set(name, value);
  return map;
}

function hasHeader(map: Map<string, string>, name: string): boolean {
  const wanted = name.toLowerCase();
  for (const key of map.keys()) if (key.toLowerCase() === wanted) return true;
  return false;
}

function ignoreFailure(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}

/** Reads the body one host chunk per consumer read, so a slow consumer holds the host back. */
function hostBodyStream(
  http: HostHttpClient,
  bodyId: number,
  scope: RequestScope,
  url: string,
): ReadableStream<Uint8Array> {
  let finished = false;
  let onAbort: (() => void) | undefined;
  const { signal } = scope;

  function finish(): void {
    finished = true;
    if (onAbort) signal.removeEventListener('abort', onAbort);
    scope.dispose();
  }

  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        onAbort = () => {
          if (finished) return;
          finish();
          controller.error(scope.error);
          ignoreFailure(http.cancelBody(bodyId));
        };
        if (signal.aborted) onAbort();
        else signal.addEventListener('abort', onAbort, { once: true });
      },
      async pull(controller) {
        // A pull that enqueues nothing is not repeated, so an empty piece must not end it.
        for (;;) {
          let chunk: Uint8Array;
          scope.waitStarted();
          try {
            chunk = await http.readBody(bodyId);
          } catch (reason) {
            if (finished) return;
            finish();
            controller.error(hostFailure(reason, url));
            ignoreFailure(http.cancelBody(bodyId));
            return;
          } finally {
            scope.waitEnded();
          }
          // Cancelled or abandoned while the read was under way.
          if (finished) return;
          const marker = chunk.at(-1);
          if (marker === http.BODY_END_MARKER) {
            finish();
            controller.close();
            return;
          }
          if (marker !== http.BODY_CHUNK_MARKER) {
            finish();
            controller.error(
              new Error('The Velomir host sent a body chunk without a valid marker'),
            );
            ignoreFailure(http.cancelBody(bodyId));
            return;
          }
          if (chunk.length > 1) {
            controller.enqueue(chunk.subarray(0, -1));
            return;
          }
        }
      },
      cancel() {
        if (finished) return;
        finish();
        ignoreFailure(http.cancelBody(bodyId));
      },
    },
    // No read-ahead: a chunk is fetched only when the consumer asks.
    { highWaterMark: 0 },
  );
}

function tooLarge(limitBytes: number): Error {
  return new Error(`The server sent more than ${Math.round(limitBytes / 1_000_000)} MB`);
}

/**
 * Hands each chunk of a not yet used body to `take`, in order. Past `limitBytes` the body is
 * cancelled and the read fails.
 */
async function forEachChunk(
  response: Response,
  take: (chunk: Uint8Array) => void,
  limitBytes = Infinity,
): Promise<void> {
  if (response.bodyUsed) throw new TypeError('Body has already been used');
  const body = response.body;
  if (body === null) return;
  const reader = body.getReader();
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
    total += value.length;
    if (total > limitBytes) {
      ignoreFailure(reader.cancel());
      throw tooLarge(limitBytes);
    }
    take(value);
  }
}

async function readWholeBody(response: Response): Promise<Uint8Array<ArrayBuffer>> {
  const pieces: Uint8Array[] = [];
  let total = 0;
  await forEachChunk(response, (piece) => {
    pieces.push(piece);
    total += piece.length;
  });
  const whole = new Uint8Array(total);
  let offset = 0;
  for (const piece of pieces) {
    whole.set(piece, offset);
    offset += piece.length;
  }
  return whole;
}

// Chunk by chunk: no joined copy of the bytes, and decoding host chunks is several times faster
// in the web view than decoding one large view. UTF-8 with a leading byte-order mark dropped, as
// the standard decodes a body.
async function readWholeText(response: Response, limitBytes = Infinity): Promise<string> {
  const decoder = new TextDecoder();
  let text = '';
  await forEachChunk(
    response,
    (piece) => {
      text += decoder.decode(piece, { stream: true });
    },
    limitBytes,
  );
  return text + decoder.decode();
}

/**
 * Lets the host drop a body nobody will read (an error page, the other half of a failed pair),
 * so its transfer and socket are freed at once.
 */
export function discardBody(response: Response): void {
  const body = response.body;
  if (body === null || response.bodyUsed || body.locked) return;
  ignoreFailure(body.cancel());
}

// A body that says at once it is too large is not read at all.
function refuseDeclaredLength(response: Response, limitBytes: number): void {
  const declared = Number(response.headers.get('content-length') ?? '');
  if (declared <= limitBytes) return;
  discardBody(response);
  throw tooLarge(limitBytes);
}

/** The whole body as text, failing with "The server sent more than … MB" past `limitBytes`. */
export async function readBodyText(response: Response, limitBytes: number): Promise<string> {
  refuseDeclaredLength(response, limitBytes);
  return readWholeText(response, limitBytes);
}

/** The whole body in the pieces it arrives in, within `limitBytes` as `readBodyText`. */
export async function readBodyChunks(
  response: Response,
  limitBytes: number,
): Promise<Uint8Array[]> {
  refuseDeclaredLength(response, limitBytes);
  const chunks: Uint8Array[] = [];
  await forEachChunk(response, (chunk) => chunks.push(chunk), limitBytes);
  return chunks;
}

/** The whole body read as JSON, within `limitBytes` as `readBodyText`. */
export async function readBodyJson(response: Response, limitBytes: number): Promise<unknown> {
  return JSON.parse(await readBodyText(response, limitBytes)) as unknown;
}

// WebKit's own whole-body reads of a script-made stream cost more than the transfer itself (a
// 22 MB playlist: ~430 ms against ~250 ms for reading its chunks), so the response gathers its
// chunks itself.
function withWholeBodyReads(response: Response): void {
  const text = () => readWholeText(response);
  Object.defineProperties(response, {
    bytes: { value: () => readWholeBody(response) },
    arrayBuffer: { value: async () => (await readWholeBody(response)).buffer },
    text: { value: text },
    json: { value: async (): Promise<unknown> => JSON.parse(await text()) },
  });
}

/**
 * A Response reporting the final URL, which the constructor cannot set, in itself and its
 * copies, and reading its whole body quickly.
 */
function asHostResponse(response: Response, url: string): Response {
  const clone = response.clone.bind(response);
  Object.defineProperty(response, 'url', { value: url });
  Object.defineProperty(response, 'clone', { value: () => asHostResponse(clone(), url) });
  withWholeBodyReads(response);
  return response;
}

function buildResponse(
  http: HostHttpClient,
  head: HostHttp.HostHttpResponse,
  scope: RequestScope,
  url: string,
): Response {
  const headers = new Headers(head.headers);
  const nullBody = NULL_BODY_STATUSES.has(head.status);
  if (nullBody) {
    // Nothing will read it; let the host drop it.
    ignoreFailure(http.cancelBody(head.bodyId));
    scope.dispose();
  }
  const body = nullBody ? null : hostBodyStream(http, head.bodyId, scope, url);
  // The constructor accepts 200 to 599 only; 101 and 103 are reported over a stand-in.
  const constructible = head.status >= 200 && head.status <= 599;
  const response = new Response(body, {
    status: constructible ? head.status : 200,
    statusText: head.statusText,
    headers,
  });
  if (!constructible) {
    Object.defineProperty(response, 'status', { value: head.status });
    Object.defineProperty(response, 'ok', { value: false });
  }
  return asHostResponse(response, head.url);
}

/** Sends a request through the host's HTTP service; fails with the host's text on network errors. */
export async function nativeFetch(
  url: string,
  options: NativeFetchOptions = {},
): Promise<Response> {
  const {
    maxRedirections = DEFAULT_MAX_REDIRECTIONS,
    connectTimeout = DEFAULT_CONNECT_TIMEOUT_MS,
    proxy,
    danger,
    signal,
    waitLimit,
    headers: callerHeaders,
    ...init
  } = options;

  const headers = headerMap(callerHeaders);
  if (!hasHeader(headers, 'user-agent')) headers.set('User-Agent', defaultUserAgent);

  const http = await loadHostHttp();
  if (signal?.aborted) throw cancelledError();
  checkWebAddress(url);

  // The standard request supplies what the options imply (a text body's content type, say).
  // The signal stays out of it: the host request is cancelled by hand below. The URL plays no
  // part in that, and a stand-in keeps one with a user name from being refused (with the
  // password in the error text).
  const standard = new Request(STAND_IN_URL, { ...init, headers: [...headers] });
  const bodyBytes = new Uint8Array(await standard.arrayBuffer());
  for (const [name, value] of standard.headers) {
    if (!hasHeader(headers, name)) headers.set(name, value);
  }

  const request: HostHttp.HostHttpRequest = {
    method: standard.method,
    url,
    headers: [...headers],
    data: bodyBytes.length === 0 ? null : Array.from(bodyBytes),
    maxRedirections,
    connectTimeout,
    ...(proxy === undefined ? {} : { proxy }),
    ...(danger === undefined ? {} : { danger }),
  };

  if (signal?.aborted) throw cancelledError();
  const scope = new RequestScope(signal, waitLimit);
  let requestId: number;
  try {
    requestId = await http.createRequest(request);
  } catch (reason) {
    scope.dispose();
    throw hostFailure(reason, url);
  }
  if (scope.signal.aborted) {
    ignoreFailure(http.cancelRequest(requestId));
    scope.dispose();
    throw scope.error;
  }

  let head: HostHttp.HostHttpResponse;
  let onAbort: (() => void) | undefined;
  scope.waitStarted();
  try {
    head = await new Promise<HostHttp.HostHttpResponse>((resolve, reject) => {
      onAbort = () => {
        ignoreFailure(http.cancelRequest(requestId));
        reject(scope.error);
      };
      scope.signal.addEventListener('abort', onAbort, { once: true });
      http.send(requestId).then(resolve, (reason: unknown) => {
        reject(hostFailure(reason, url));
      });
    });
  } catch (error) {
    scope.dispose();
    throw error;
  } finally {
    scope.waitEnded();
    if (onAbort) scope.signal.removeEventListener('abort', onAbort);
  }

  return buildResponse(http, head, scope, url);
}

const DEV_PROXY_PATH = '/api/proxy?url=';

/**
 * The channel sources' fetch. Outside the shell (an ordinary browser during development) it goes
 * through the dev server's same-origin proxy, which takes only the target URL.
 */
export function sourceFetch(url: string, options: NativeFetchOptions = {}): Promise<Response> {
  const waitLimit = options.waitLimit ?? SOURCE_WAIT_LIMIT_MS;
  if (isInsideShell()) return nativeFetch(url, { ...options, waitLimit });
  return proxyFetch(url, options.signal, waitLimit);
}

// Through the development proxy the limit holds for the response head only.
async function proxyFetch(
  url: string,
  signal: AbortSignal | null | undefined,
  waitLimit: number,
): Promise<Response> {
  const scope = new RequestScope(signal, waitLimit);
  scope.waitStarted();
  try {
    return await fetch(`${DEV_PROXY_PATH}${encodeURIComponent(url)}`, { signal: scope.signal });
  } catch (error) {
    throw scope.signal.aborted ? scope.error : error;
  } finally {
    scope.waitEnded();
  }
}
