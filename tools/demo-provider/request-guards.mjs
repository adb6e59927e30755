// @ts-check
// Streams that answer only requests carrying the header their playlist entry asks for, as
// providers that lock streams to their own set-top box or web page do. A guard is a prefix before
// any stream address; the master playlist it answers keeps the prefix in its rendition addresses,
// so every playlist and segment request of that stream must pass it:
//
//   /guarded/user-agent/...   needs `User-Agent: <demoUserAgent>`, else 403
//   /guarded/referer/...      needs `Referer: <demoReferer>`, else 403
//
// `/guarded/requests?since=<ms>` lists the guarded requests (path, time, the header's value as it
// arrived, the status answered) from that moment on.
//
// `/headers.m3u` is a playlist of such streams, one entry per way a playlist can ask for headers.

/** @typedef {import('./stream-switches.mjs').Answer} Answer */
/** @typedef {import('./stream-switches.mjs').StreamRoute} StreamRoute */

export const demoUserAgent = 'VelomirDemoBox/1.0 (Linux; Set-Top)';
export const demoReferer = 'https://portal.velomir-demo.example/watch';

const GUARD = /^(\/guarded\/(user-agent|referer))(\/.+)$/;

/** Per provider address. @type {Map<string, { path: string, at: number, value: string | null, status: number }[]>} */
const logs = new Map();

/**
 * The entries of `/headers.m3u`: the channel, the lines before its address and the address.
 * @param {string} base
 */
export function headersPlaylist(base) {
  const ua = `${base}/guarded/user-agent/streams`;
  const referer = `${base}/guarded/referer/streams`;
  const entry = (
    /** @type {number} */ index,
    /** @type {string} */ name,
    /** @type {string[]} */ options,
    /** @type {string} */ address,
  ) => [`#EXTINF:-1 tvg-id="ch${index}.demo" group-title="Locked",${name}`, ...options, address];
  return [
    `#EXTM3U x-tvg-url="${base}/guide.xml?channels=5"`,
    ...entry(0, 'No Headers', [], `${ua}/0/index.m3u8`),
    ...entry(1, 'Box Agent', [`#EXTVLCOPT:http-user-agent=${demoUserAgent}`], `${ua}/1/index.m3u8`),
    ...entry(
      2,
      'Portal Page',
      [`#EXTVLCOPT:http-referrer=${demoReferer}`],
      `${referer}/2/index.m3u8`,
    ),
    ...entry(
      3,
      'Header Object',
      [`#EXTHTTP:${JSON.stringify({ 'User-Agent': demoUserAgent, 'X-Demo': 'yes' })}`],
      `${ua}/3/index.m3u8`,
    ),
    ...entry(
      4,
      'Address Suffix',
      [],
      `${ua}/4/index.m3u8|User-Agent=${encodeURIComponent(demoUserAgent)}` +
        `&Referer=${encodeURIComponent(demoReferer)}`,
    ),
    '',
  ].join('\n');
}

/**
 * Answers guarded stream requests and their log; leaves everything else (undefined) to the
 * provider.
 * @param {import('node:http').IncomingMessage} request
 * @param {string} path
 * @param {string} search
 * @param {string} base
 * @param {(path: string, base: string) => Promise<Answer | undefined>} streams  the provider's stream routes
 * @returns {Promise<Answer | undefined>}
 */
export async function requestGuards(request, path, search, base, streams) {
  if (path === '/guarded/requests') {
    const since = Number(new URLSearchParams(search).get('since') ?? 0);
    const log = (logs.get(base) ?? []).filter((entry) => entry.at >= since);
    return { status: 200, type: 'application/json', body: JSON.stringify(log) };
  }
  const guard = GUARD.exec(path);
  if (!guard) return undefined;
  const [, prefix = '', header = '', innerPath = '/'] = guard;
  const value = request.headers[header];
  const expected = header === 'user-agent' ? demoUserAgent : demoReferer;
  const answer =
    value === expected
      ? ((await streams(innerPath, base + prefix)) ?? {
          status: 404,
          type: 'text/plain',
          body: 'Not Found',
        })
      : { status: 403, type: 'text/plain', body: 'Forbidden' };
  const log = logs.get(base) ?? [];
  log.push({
    path,
    at: Date.now(),
    value: typeof value === 'string' ? value : null,
    status: answer.status,
  });
  if (log.length > 10_000) log.splice(0, log.length - 10_000);
  logs.set(base, log);
  return answer;
}
