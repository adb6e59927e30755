// The HLS engine's loader for every playlist, segment, key and side document, sent through the
// host's HTTP service so stream servers are reached without the page's origin rules.
//
// One instance per request, single use. Exactly one of onSuccess, onError, onTimeout and onAbort
// reports the outcome (none after destroy): the aborted flag and the cleared timer make whichever
// of completion, failure, time-out or abort comes first the only one. Times in `stats` are on
// performance.now(), the clock the engine keeps its own statistics on. The loader never retries;
// the engine's retry policy acts on its callbacks.
import type {
  Loader,
  LoaderCallbacks,
  LoaderConfiguration,
  LoaderContext,
  LoaderStats,
} from 'hls.js';
import { nativeFetch } from '../sources/native-fetch';
import { checkedRequestHeaders, type RequestHeaders } from '../sources/request-headers';

const DEFAULT_TIMEOUT_MS = 20_000;

function freshStats(): LoaderStats {
  return {
    aborted: false,
    loaded: 0,
    retry: 0,
    total: 0,
    chunkCount: 0,
    bwEstimate: 0,
    loading: { start: 0, first: 0, end: 0 },
    parsing: { start: 0, end: 0 },
    buffering: { start: 0, first: 0, end: 0 },
  };
}

/** What the loader reads of the configuration the engine passes with each request. */
export interface LoadLimits {
  loadPolicy?: { maxLoadTimeMs?: number } | null;
  /** The engine's older single time-out, in milliseconds. */
  timeout?: number;
}

/** One timer covers the whole request, body included. */
export function loadTimeoutMs(config: LoadLimits): number {
  const policyLimit = config.loadPolicy?.maxLoadTimeMs;
  if (typeof policyLimit === 'number' && Number.isFinite(policyLimit)) return policyLimit;
  if (config.timeout) return config.timeout;
  return DEFAULT_TIMEOUT_MS;
}

/** The size of this response's body from its headers: a range part's own size, or the length. */
export function responseTotalBytes(headers: Headers): number | undefined {
  const range = /bytes\s+(\d+)-(\d+)\//i.exec(headers.get('content-range') ?? '');
  if (range) return Number(range[2]) - Number(range[1]) + 1;
  const length = headers.get('content-length');
  if (length === null || length.trim() === '') return undefined;
  const value = Number(length);
  return Number.isFinite(value) ? value : undefined;
}

async function readResponse(response: Response, responseType: string): Promise<unknown> {
  if (responseType === 'arraybuffer') return response.arrayBuffer();
  if (responseType === 'json') return (await response.json()) as unknown;
  return response.text();
}

function sizeOf(data: unknown, responseType: string): number {
  if (data instanceof ArrayBuffer) return data.byteLength;
  if (typeof data === 'string') return data.length;
  if (responseType === 'json') return JSON.stringify(data).length;
  return 0;
}

function errorMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  return typeof reason === 'string' ? reason : '';
}

/** The engine constructs one per request with its whole configuration, which is not needed here. */
export class NativeSegmentLoader implements Loader<LoaderContext> {
  context: LoaderContext | null = null;
  stats: LoaderStats = freshStats();
  /** The channel's own headers, sent first so that the engine's (and Range) take precedence. */
  protected readonly channelHeaders: RequestHeaders = {};
  private callbacks: LoaderCallbacks<LoaderContext> | null = null;
  private controller: AbortController | null = null;
  private response: Response | null = null;
  private timeoutId: ReturnType<typeof setTimeout> | undefined;

  load(
    context: LoaderContext,
    config: LoaderConfiguration,
    callbacks: LoaderCallbacks<LoaderContext>,
  ): void {
    if (this.stats.loading.start !== 0) throw new Error('Loader can only be used once.');
    this.context = context;
    this.callbacks = callbacks;
    this.controller = new AbortController();
    this.stats.loading.start = performance.now();

    const headers = new Headers(this.channelHeaders);
    for (const [name, value] of Object.entries(context.headers ?? {})) headers.set(name, value);
    const { rangeStart, rangeEnd } = context;
    if (rangeEnd) headers.set('Range', `bytes=${rangeStart ?? 0}-${rangeEnd - 1}`);

    this.timeoutId = setTimeout(() => {
      this.onTimeout();
    }, loadTimeoutMs(config));
    void this.request(context, headers, this.controller.signal);
  }

  abort(): void {
    this.abortInternal();
    if (this.context && this.callbacks) {
      this.callbacks.onAbort?.(this.stats, this.context, this.response);
    }
  }

  destroy(): void {
    this.abortInternal();
    this.callbacks = null;
    this.context = null;
    this.response = null;
  }

  getCacheAge(): number | null {
    const age = this.response?.headers.get('age');
    if (age === null || age === undefined || age.trim() === '') return null;
    const seconds = Number(age);
    return Number.isFinite(seconds) ? seconds : null;
  }

  getResponseHeader(name: string): string | null {
    const value = this.response?.headers.get(name);
    if (!value) return null;
    return value;
  }

  private async request(context: LoaderContext, headers: Headers, signal: AbortSignal) {
    const { stats } = this;
    try {
      const response = await nativeFetch(context.url, { method: 'GET', headers, signal });
      // Aborted as the headers came in: the signal has already cancelled the body at the host.
      if (this.isAborted()) return;
      this.response = response;
      stats.loading.first = Math.max(performance.now(), stats.loading.start);
      if (!response.ok) {
        this.clearTimer();
        // The body is not read; cancelling it lets the host end the transfer.
        void response.body?.cancel().catch(() => undefined);
        this.callbacks?.onError(
          { code: response.status, text: response.statusText || 'HTTP load failed' },
          context,
          response,
          stats,
        );
        return;
      }
      const headerTotal = responseTotalBytes(response.headers);
      if (headerTotal) stats.total = headerTotal;
      const data = await readResponse(response, context.responseType);
      if (this.isAborted()) return;
      this.clearTimer();
      stats.loading.end = Math.max(performance.now(), stats.loading.first);
      stats.loaded = sizeOf(data, context.responseType);
      stats.total = stats.loaded;
      if (headerTotal) stats.total = headerTotal;
      const callbacks = this.callbacks;
      if (!callbacks) return;
      callbacks.onProgress?.(stats, context, data as string | ArrayBuffer, response);
      callbacks.onSuccess(
        {
          url: response.url || context.url,
          data: data as string | ArrayBuffer,
          code: response.status,
        },
        stats,
        context,
        response,
      );
    } catch (reason) {
      this.clearTimer();
      if (this.isAborted()) return;
      this.callbacks?.onError(
        { code: 0, text: errorMessage(reason) || 'Native HTTP load failed' },
        context,
        reason,
        stats,
      );
    }
  }

  // A method, not the field: the flag changes while the request awaits.
  private isAborted(): boolean {
    return this.stats.aborted;
  }

  private onTimeout(): void {
    this.timeoutId = undefined;
    if (this.isAborted() || !this.context || !this.callbacks) return;
    const { context, callbacks } = this;
    this.abortInternal();
    callbacks.onTimeout(this.stats, context, this.response);
  }

  private abortInternal(): void {
    this.stats.aborted = true;
    this.controller?.abort();
    this.clearTimer();
  }

  private clearTimer(): void {
    if (this.timeoutId !== undefined) clearTimeout(this.timeoutId);
    this.timeoutId = undefined;
  }
}

/**
 * The loader class for one channel's engine: every request that engine makes (its playlists,
 * segments and keys, and nothing else) carries the headers the channel's playlist asked for.
 * They are checked again here, since stored channels may come from older or edited data.
 */
export function nativeLoaderFor(
  requestHeaders: RequestHeaders | undefined,
): typeof NativeSegmentLoader {
  const checked = checkedRequestHeaders(requestHeaders);
  if (checked === undefined) return NativeSegmentLoader;
  const channelHeaders: RequestHeaders = checked;
  return class ChannelSegmentLoader extends NativeSegmentLoader {
    protected override readonly channelHeaders = channelHeaders;
  };
}
