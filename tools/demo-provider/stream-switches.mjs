// @ts-check
// Faults of live streams, for the player's recovery ladder, and a log of stream requests. A fault
// is a prefix before any stream address (a master playlist, an Xtream Codes stream address or a
// codec variant); the master playlist it answers keeps the prefix in its rendition addresses, so
// every request of that stream passes through the fault:
//
//   /fault/hls/segment-status/<code>/once/...   the third segment the player asks for answers
//                                               <code> the first time
//   /fault/hls/segment-status/<code>/always/... every segment answers <code>
//   /fault/hls/segment-stall/<ms>/...           the third segment answers <ms> after it was
//                                               first asked for (asked again meanwhile, it waits
//                                               for the same moment)
//   /fault/hls/playlist-freeze/<ms>/...         media playlists stop advancing <ms> after the
//                                               stream's first request
//   /fault/hls/manifest-status/<code>/<n>/...   the master playlist answers <code> <n> times,
//                                               then the stream plays
//   /fault/hls/ends/<ms>/...                    the stream ends <ms> after its first request:
//                                               media playlists stop and close with ENDLIST
//   /fault/hls/html-manifest/...                the master playlist is an HTML page (status 200)
//   /fault/hls/html-segments/...                every segment is an HTML page (status 200)
//
// `/requests?since=<ms>` lists the stream requests (path and time) from that moment on.
import { variantRoute } from './hls-variants.mjs';

/** @typedef {{ status: number, type: string, body: string | Buffer }} Answer */
/** @typedef {(path: string, base: string, epoch: number) => Promise<Answer | undefined>} StreamRoute */

const htmlPage =
  '<!doctype html>\n<html><head><title>503 Service Unavailable</title></head>' +
  '<body><h1>Service Unavailable</h1><p>Please try again later.</p></body></html>\n';

const FAULT =
  /^(\/fault\/hls\/(?:segment-status\/(\d{3})\/(once|always)|segment-stall\/(\d+)|playlist-freeze\/(\d+)|manifest-status\/(\d{3})\/(\d+)|ends\/(\d+)|html-manifest|html-segments))(\/.+)$/;

/**
 * @typedef {object} FaultState
 * @property {number} firstRequestAt
 * @property {number | undefined} target  media sequence of the segment the fault is aimed at
 * @property {boolean} failed
 * @property {number | undefined} stallUntil
 * @property {number} manifestAnswers
 */

/** Per provider (its address) and fault prefix. @type {Map<string, FaultState>} */
const states = new Map();

/** Per provider address. @type {Map<string, { path: string, at: number }[]>} */
const requestLogs = new Map();

/** @param {string} path */
const isSegment = (path) => /\/\d+\.(ts|m4s)$/.test(path);
/** @param {string} path */
const isMaster = (path) =>
  /\/index\.m3u8$/.test(path) || /^\/live\/[^/]+\/[^/]+\/\d+\.m3u8$/.test(path);
/** @param {string} path */
const isMediaPlaylist = (path) => path.endsWith('.m3u8') && !isMaster(path);
/** @param {string} path */
const sequenceOf = (path) => Number(/\/(\d+)\.(?:ts|m4s)$/.exec(path)?.[1] ?? -1);

/** Which stream a path belongs to: its directory, or an Xtream Codes stream id's channel. */
function streamOf(/** @type {string} */ path) {
  const live = /^\/live\/[^/]+\/[^/]+\/(\d+)\.m3u8$/.exec(path);
  if (live) return String(Math.max(0, Number(live[1]) - 1000));
  return /^\/streams\/([\w-]+)\//.exec(path)?.[1] ?? path;
}

/** @param {number} status */
const failure = (status) => ({ status, type: 'text/plain', body: `Status ${status}` });

/**
 * Answers stream requests that go through a fault, the codec variants and the request log; leaves
 * everything else (undefined) to the provider's own stream route.
 * @param {string} path
 * @param {string} search  the query, for the request log
 * @param {string} base
 * @param {number} epoch
 * @param {StreamRoute} streamRoute
 * @returns {Promise<Answer | undefined>}
 */
export async function streamSwitches(path, search, base, epoch, streamRoute) {
  if (path === '/requests') {
    const since = Number(new URLSearchParams(search).get('since') ?? 0);
    const log = (requestLogs.get(base) ?? []).filter((entry) => entry.at >= since);
    return { status: 200, type: 'application/json', body: JSON.stringify(log) };
  }
  if (/^\/(streams|live|fault\/hls)\//.test(path)) {
    const log = requestLogs.get(base) ?? [];
    log.push({ path, at: Date.now() });
    if (log.length > 10_000) log.splice(0, log.length - 10_000);
    requestLogs.set(base, log);
  }
  /** @type {StreamRoute} */
  const inner = async (innerPath, innerBase, innerEpoch) =>
    (await variantRoute(innerPath, innerBase, innerEpoch)) ??
    (await streamRoute(innerPath, innerBase, innerEpoch));

  const fault = FAULT.exec(path);
  if (!fault) return variantRoute(path, base, epoch);
  const [, prefix = '', code, times, stallMs, freezeMs, manifestCode, manifestCount, endMs] = fault;
  const innerPath = fault[9] ?? '/';
  const innerBase = base + prefix;
  const key = `${innerBase}|${streamOf(innerPath)}`;
  let state = states.get(key);
  if (!state) {
    state = {
      firstRequestAt: Date.now(),
      target: undefined,
      failed: false,
      stallUntil: undefined,
      manifestAnswers: 0,
    };
    states.set(key, state);
  }

  if (isSegment(innerPath)) {
    const sequence = sequenceOf(innerPath);
    state.target ??= sequence + 2;
    if (prefix.includes('/html-segments'))
      return { status: 200, type: 'text/html', body: htmlPage };
    if (code !== undefined) {
      if (times === 'always') return failure(Number(code));
      if (sequence === state.target && !state.failed) {
        state.failed = true;
        return failure(Number(code));
      }
    }
    if (stallMs !== undefined && sequence === state.target) {
      state.stallUntil ??= Date.now() + Number(stallMs);
      const wait = state.stallUntil - Date.now();
      if (wait > 0) await new Promise((done) => setTimeout(done, wait));
    }
    return inner(innerPath, innerBase, epoch);
  }

  if (isMaster(innerPath)) {
    if (prefix.endsWith('/html-manifest'))
      return { status: 200, type: 'text/html', body: htmlPage };
    if (manifestCode !== undefined && state.manifestAnswers < Number(manifestCount)) {
      state.manifestAnswers += 1;
      return failure(Number(manifestCode));
    }
    return inner(innerPath, innerBase, epoch);
  }

  if (isMediaPlaylist(innerPath)) {
    const stopAfter = freezeMs ?? endMs;
    if (stopAfter === undefined) return inner(innerPath, innerBase, epoch);
    // The window stands still: the stream's clock is held at the moment it stopped.
    const stoppedAt = state.firstRequestAt + Number(stopAfter);
    const held = Math.max(0, Date.now() - stoppedAt);
    const answer = await inner(innerPath, innerBase, epoch + held);
    if (answer && endMs !== undefined && held > 0 && answer.status === 200) {
      return { ...answer, body: `${String(answer.body)}#EXT-X-ENDLIST\n` };
    }
    return answer;
  }

  return inner(innerPath, innerBase, epoch);
}
