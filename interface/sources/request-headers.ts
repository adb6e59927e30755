// The headers a playlist may ask for on one channel's stream requests. Names and values come from
// the provider and are checked here, once, before they are stored in the channel.

/** A channel's request headers, under canonical names; at most one entry per name in any case. */
export type RequestHeaders = Record<string, string>;

/** More than any provider needs; bounds what a hostile playlist can make every request carry. */
export const MAX_REQUEST_HEADERS = 16;
export const MAX_REQUEST_HEADER_VALUE = 4096;

// An HTTP token: what a header name may be made of.
const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]{1,64}$/;
// Control characters other than tab end or split a header line on the wire.
// eslint-disable-next-line no-control-regex -- control characters are exactly what is refused
const CONTROL = /[\u0000-\u0008\u000a-\u001f\u007f]/;

// Headers that describe the connection or the message framing, or that the player sets itself
// (Range for byte-range segments): a playlist setting them could break or smuggle requests.
const REFUSED = new Set([
  'host',
  'content-length',
  'content-type',
  'transfer-encoding',
  'connection',
  'keep-alive',
  'upgrade',
  'te',
  'trailer',
  'expect',
  'range',
  'if-range',
  'accept-encoding',
]);
const REFUSED_PREFIXES = ['proxy-', 'sec-'];

// Providers spell these several ways; the request carries one.
const CANONICAL = new Map([
  ['user-agent', 'User-Agent'],
  ['referer', 'Referer'],
  ['referrer', 'Referer'],
  ['origin', 'Origin'],
  ['cookie', 'Cookie'],
  ['authorization', 'Authorization'],
]);

/** The name a header is stored and sent under; a name that may not be set gives undefined. */
export function requestHeaderName(name: string): string | undefined {
  const trimmed = name.trim();
  if (!TOKEN.test(trimmed)) return undefined;
  const lower = trimmed.toLowerCase();
  if (REFUSED.has(lower) || REFUSED_PREFIXES.some((prefix) => lower.startsWith(prefix))) {
    return undefined;
  }
  return CANONICAL.get(lower) ?? trimmed;
}

/** Whether a value can go on a header line as it stands (surrounding spaces already trimmed). */
export function isRequestHeaderValue(value: string): boolean {
  return value !== '' && value.length <= MAX_REQUEST_HEADER_VALUE && !CONTROL.test(value);
}

/** Headers gathered from a playlist entry; one per name in any letter case, the later value winning. */
export class RequestHeaderSet {
  // Keyed by the lower-case name, so that "user-agent" replaces "User-Agent".
  private readonly entries = new Map<string, [name: string, value: string]>();

  /** Sets a header when its name and value pass; false when refused. */
  set(name: string, value: string): boolean {
    const canonical = requestHeaderName(name);
    const trimmed = value.trim();
    if (canonical === undefined || !isRequestHeaderValue(trimmed)) return false;
    const key = canonical.toLowerCase();
    if (!this.entries.has(key) && this.entries.size >= MAX_REQUEST_HEADERS) return false;
    this.entries.set(key, [canonical, trimmed]);
    return true;
  }

  /** The headers as a channel stores them; undefined when there are none. */
  toRecord(): RequestHeaders | undefined {
    return this.entries.size === 0 ? undefined : Object.fromEntries(this.entries.values());
  }
}

/** Only the headers that pass, for input that did not come through `RequestHeaderSet`. */
export function checkedRequestHeaders(input: unknown): RequestHeaders | undefined {
  if (typeof input !== 'object' || input === null || Array.isArray(input)) return undefined;
  const headers = new RequestHeaderSet();
  for (const [name, value] of Object.entries(input)) {
    if (typeof value === 'string') headers.set(name, value);
  }
  return headers.toRecord();
}
