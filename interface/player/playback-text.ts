// The player's texts: figures as the stats panel and the diagnostics report write them, the
// summaries of engine and media element errors, and the redaction that keeps provider
// credentials out of everything the player writes out.

const NONE = 'n/a';

function isNumber(value: number | null | undefined): value is number {
  return typeof value === 'number' && !Number.isNaN(value);
}

/** 3.5s; n/a for none. */
export function formatSeconds(seconds: number | null | undefined): string {
  return isNumber(seconds) ? `${seconds.toFixed(1)}s` : NONE;
}

/** 2.4 Mbps, 850 kbps; n/a for none or 0. */
export function formatBitrate(bitsPerSecond: number | null | undefined): string {
  if (!isNumber(bitsPerSecond) || bitsPerSecond === 0) return NONE;
  if (bitsPerSecond >= 1_000_000) return `${(bitsPerSecond / 1_000_000).toFixed(1)} Mbps`;
  return `${Math.round(bitsPerSecond / 1000)} kbps`;
}

export function formatBytes(bytes: number): string {
  if (bytes >= 1_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  if (bytes >= 1000) return `${Math.round(bytes / 1000)} KB`;
  return `${bytes} B`;
}

/** 1.2 MB loaded · 2 segments · 6.0s buffered, with only the pieces that apply. */
export function progressSummary(bytes: number, segments: number, seconds: number): string {
  const pieces: string[] = [];
  if (bytes > 0) pieces.push(`${formatBytes(bytes)} loaded`);
  if (segments > 0) pieces.push(`${segments} ${segments === 1 ? 'segment' : 'segments'}`);
  if (seconds > 0.1) pieces.push(`${seconds.toFixed(1)}s buffered`);
  return pieces.join(' · ');
}

// Live and archive (timeshift) addresses carry the account in their path.
const LIVE_CREDENTIALS = /\/(live|timeshift)\/[^/]+\/[^/]+\//;
const LIVE_PLACEHOLDER = '/$1/[user]/[password]/';
const SECRET_PARAMETER = /user|pass|token|key|auth|session/i;
const REDACTED = '[redacted]';

/** The stream URL without user information, Xtream Codes path credentials or secret parameters. */
export function redactStreamUrl(url: string): string {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return url.replace(LIVE_CREDENTIALS, LIVE_PLACEHOLDER);
  }
  if (parsed.username !== '') parsed.username = REDACTED;
  if (parsed.password !== '') parsed.password = REDACTED;
  parsed.pathname = parsed.pathname.replace(LIVE_CREDENTIALS, LIVE_PLACEHOLDER);
  const secretNames = new Set(
    [...parsed.searchParams.keys()].filter((name) => SECRET_PARAMETER.test(name)),
  );
  for (const name of secretNames) parsed.searchParams.set(name, REDACTED);
  return parsed.toString();
}

// A URL up to white space or a quote, without the punctuation that ends the sentence around it.
const URL_IN_TEXT = /\b(?:https?|ftp):\/\/[^\s"'<>]*[^\s"'<>.,;:!?)\]]/gi;

/** Free text (an engine's error reason, say) with every URL in it redacted. */
export function redactUrlsInText(text: string): string {
  return text.replace(URL_IN_TEXT, (url) => redactStreamUrl(url));
}

const asText = (value: unknown): string | undefined =>
  typeof value === 'string' ? value : undefined;

/** fatal mediaError: bufferAddCodecError · sourceBuffer=audio · <type> · <reason> · <message> */
export function errorSummary(data: unknown): string {
  const record = (typeof data === 'object' && data !== null ? data : {}) as Record<string, unknown>;
  const fatal = record.fatal === true ? 'fatal' : 'non-fatal';
  const parts = [
    `${fatal} ${asText(record.type) ?? 'unknown'}: ${asText(record.details) ?? 'unknown'}`,
  ];
  const sourceBuffer = asText(record.sourceBufferName);
  if (sourceBuffer !== undefined) parts.push(`sourceBuffer=${sourceBuffer}`);
  const mimeType = asText(record.mimeType);
  if (mimeType !== undefined) parts.push(mimeType);
  const reason = asText(record.reason);
  if (reason !== undefined) parts.push(reason);
  const nested = record.error;
  const message =
    typeof nested === 'object' && nested !== null
      ? asText((nested as Record<string, unknown>).message)
      : undefined;
  if (message !== undefined && message !== reason) parts.push(message);
  return parts.join(' · ');
}

/** The user-facing text for the media element's own error. */
export function mediaErrorText(error: MediaError | null): string {
  if (!error) return 'Playback failed';
  switch (error.code) {
    case 1:
      return 'Playback was aborted';
    case 2:
      return 'Network error while loading stream';
    case 3:
      return 'Stream decode error';
    case 4:
      return 'Stream format is not supported';
    default:
      return error.message || 'Playback failed';
  }
}
