// Fetch-style HTTP through the host, which is not bound by the page's CORS and mixed-content
// rules. Every channel source and the player's segment loader go through here.
import type * as HostHttp from '../native/http';
import { isInsideShell } from '../native/presence';

export { isInsideShell };

export const defaultUserAgent = 'Velomir';
export const REQUEST_CANCELLED = 'Request cancelled';

const DEFAULT_MAX_REDIRECTIONS = 10;
const DEFAULT_CONNECT_TIMEOUT_MS = 15_000;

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

function throwIfCancelled(signal: AbortSignal | null | undefined): void {
  if (signal?.aborted) throw cancelledError();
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

// The error a bridge call failed with is already the text to show; anything else gets one.
function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

function ignoreFailure(promise: Promise<unknown>): void {
  promise.catch(() => undefined);
}

/** Reads the body one host chunk per consumer read, so a slow consumer holds the host back. */
function hostBodyStream(
  http: HostHttpClient,
  bodyId: number,
  signal: AbortSignal | null | undefined,
): ReadableStream<Uint8Array> {
  let finished = false;
  let onAbort: (() => void) | undefined;

  function finish(): void {
    finished = true;
    if (onAbort) signal?.removeEventListener('abort', onAbort);
  }

  return new ReadableStream<Uint8Array>(
    {
      start(controller) {
        onAbort = () => {
          if (finished) return;
          finish();
          controller.error(cancelledError());
          ignoreFailure(http.cancelBody(bodyId));
        };
        if (signal?.aborted) onAbort();
        else signal?.addEventListener('abort', onAbort, { once: true });
      },
      async pull(controller) {
        // A pull that enqueues nothing is not repeated, so an empty piece must not end it.
        for (;;) {
          let chunk: Uint8Array;
          try {
            chunk = await http.readBody(bodyId);
          } catch (reason) {
            if (finished) return;
            finish();
            controller.error(asError(reason));
            ignoreFailure(http.cancelBody(bodyId));
            return;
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

/** Hands each chunk of a not yet used body to `take`, in order. */
async function forEachChunk(response: Response, take: (chunk: Uint8Array) => void): Promise<void> {
  if (response.bodyUsed) throw new TypeError('Body has already been used');
  const body = response.body;
  if (body === null) return;
  const reader = body.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return;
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
async function readWholeText(response: Response): Promise<string> {
  const decoder = new TextDecoder();
  let text = '';
  await forEachChunk(response, (piece) => {
    text += decoder.decode(piece, { stream: true });
  });
  return text + decoder.decode();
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
  signal: AbortSignal | null | undefined,
): Response {
  const headers = new Headers(head.headers);
  const nullBody = NULL_BODY_STATUSES.has(head.status);
  if (nullBody) {
    // Nothing will read it; let the host drop it.
    ignoreFailure(http.cancelBody(head.bodyId));
  }
  const body = nullBody ? null : hostBodyStream(http, head.bodyId, signal);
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
    headers: callerHeaders,
    ...init
  } = options;

  const headers = headerMap(callerHeaders);
  if (!hasHeader(headers, 'user-agent')) headers.set('User-Agent', defaultUserAgent);

  const http = await loadHostHttp();
  throwIfCancelled(signal);

  // The standard request supplies what the options imply (a text body's content type, say).
  // The signal stays out of it: the host request is cancelled by hand below.
  const standard = new Request(url, { ...init, headers: [...headers] });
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

  throwIfCancelled(signal);
  const requestId = await http.createRequest(request);
  if (signal?.aborted) {
    ignoreFailure(http.cancelRequest(requestId));
    throw cancelledError();
  }

  let head: HostHttp.HostHttpResponse;
  let onAbort: (() => void) | undefined;
  try {
    head = await new Promise<HostHttp.HostHttpResponse>((resolve, reject) => {
      onAbort = () => {
        ignoreFailure(http.cancelRequest(requestId));
        reject(cancelledError());
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      http.send(requestId).then(resolve, (reason: unknown) => {
        reject(asError(reason));
      });
    });
  } finally {
    if (onAbort) signal?.removeEventListener('abort', onAbort);
  }

  return buildResponse(http, head, signal);
}

const DEV_PROXY_PATH = '/api/proxy?url=';

/**
 * The channel sources' fetch. Outside the shell (an ordinary browser during development) it goes
 * through the dev server's same-origin proxy, which takes only the target URL.
 */
export function sourceFetch(url: string, options: NativeFetchOptions = {}): Promise<Response> {
  if (isInsideShell()) return nativeFetch(url, options);
  return fetch(`${DEV_PROXY_PATH}${encodeURIComponent(url)}`);
}
