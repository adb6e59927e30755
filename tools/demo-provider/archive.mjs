// @ts-check
// The demo channels' archives: every channel keeps its last `archiveDays` days, served as
// recordings with an end (playlists closed by ENDLIST) cut from the same looped segments as the
// live streams. Each address form providers use leads here:
//
//   Xtream Codes  /timeshift/<user>/<password>/<minutes>/<YYYY-MM-DD:HH-MM>/<id>.m3u8 (UTC)
//   templates     /archive/<n>/<start>-<seconds>/index.m3u8
//   utc and lutc  /streams/<n>/index.m3u8?utc=<start>&lutc=<now> (the recording runs until lutc)
//   Flussonic     /fl/<n>/index.m3u8 live, /fl/<n>/index-<start>-<seconds>.m3u8 archived
import { isRendition, masterPlaylist, segment, segmentSeconds } from './hls.mjs';

export const archiveDays = 3;
const DAY_SECONDS = 86_400;
// Longer asks (an old `utc` with a recent `lutc`) are cut here, so playlists stay small.
const MAX_RECORDING_SECONDS = 6 * 3600;

const playlistType = 'application/vnd.apple.mpegurl';

/** @typedef {{ status: number, type: string, body: string | Buffer }} Answer */

/** @param {string} body @returns {Answer} */
const notInArchive = (body = 'Not in the archive') => ({
  status: 404,
  type: 'text/plain',
  body,
});

/**
 * The part of [start, start + seconds) that the archive holds now, in whole seconds, or none.
 * @param {number} start
 * @param {number} seconds
 */
function archivedRange(start, seconds) {
  const now = Math.floor(Date.now() / 1000);
  if (!Number.isSafeInteger(start) || !Number.isSafeInteger(seconds) || seconds <= 0) return;
  if (start >= now || start < now - archiveDays * DAY_SECONDS) return;
  return {
    start,
    seconds: Math.min(seconds, now - start, MAX_RECORDING_SECONDS),
  };
}

/**
 * @param {string} base
 * @param {number} channel
 * @param {{ start: number, seconds: number }} range
 */
function recordingBase(base, channel, range) {
  return `${base}/archive/${channel}/${range.start}-${range.seconds}`;
}

/**
 * One rendition of a recording: every segment from its start to its end, then ENDLIST.
 * @param {string} rendition
 * @param {number} seconds
 */
function recordingPlaylist(rendition, seconds) {
  const count = Math.max(1, Math.ceil(seconds / segmentSeconds));
  const lines = [
    '#EXTM3U',
    '#EXT-X-VERSION:3',
    `#EXT-X-TARGETDURATION:${segmentSeconds}`,
    '#EXT-X-PLAYLIST-TYPE:VOD',
    '#EXT-X-MEDIA-SEQUENCE:0',
  ];
  for (let sequence = 0; sequence < count; sequence += 1) {
    lines.push(`#EXTINF:${segmentSeconds.toFixed(3)},`, `${rendition}/${sequence}.ts`);
  }
  lines.push('#EXT-X-ENDLIST');
  return lines.join('\n') + '\n';
}

/**
 * A recording's master playlist, or the refusal when the archive does not hold it.
 * @param {string} base
 * @param {number} channel
 * @param {number} start
 * @param {number} seconds
 * @returns {Answer}
 */
function recordingMaster(base, channel, start, seconds) {
  const range = archivedRange(start, seconds);
  if (range === undefined) return notInArchive();
  return {
    status: 200,
    type: playlistType,
    body: masterPlaylist(recordingBase(base, channel, range)),
  };
}

/** `YYYY-MM-DD:HH-MM` in UTC as seconds since the epoch. @param {string} text */
function xtreamStart(text) {
  const parts = /^(\d{4})-(\d{2})-(\d{2}):(\d{2})-(\d{2})$/.exec(text);
  if (!parts) return Number.NaN;
  const [year, month, day, hour, minute] = parts.slice(1).map(Number);
  return Date.UTC(year ?? 0, (month ?? 1) - 1, day ?? 0, hour ?? 0, minute ?? 0) / 1000;
}

/**
 * The archive's answer for a request, or undefined when the path is none of its forms.
 * @param {URL} url
 * @param {string} base
 * @param {(username: string, password: string) => boolean} accountOk  Xtream Codes accounts
 * @returns {Promise<Answer | undefined>}
 */
export async function archiveRoute(url, base, accountOk) {
  const path = url.pathname;
  const timeshift = /^\/timeshift\/([^/]+)\/([^/]+)\/(\d+)\/([^/]+)\/(\d+)\.m3u8$/.exec(path);
  if (timeshift) {
    const [, username = '', password = '', minutes = '', start = '', id = ''] = timeshift;
    if (!accountOk(decodeURIComponent(username), decodeURIComponent(password))) {
      return { status: 403, type: 'text/plain', body: 'Forbidden' };
    }
    // Stream ids of the API are the channel's index plus 1000.
    const channel = Math.max(0, Number(id) - 1000);
    return recordingMaster(base, channel, xtreamStart(start), Number(minutes) * 60);
  }

  const master = /^\/archive\/(\d+)\/(\d+)-(\d+)\/index\.m3u8$/.exec(path);
  if (master) {
    return recordingMaster(base, Number(master[1]), Number(master[2]), Number(master[3]));
  }
  const media = /^\/archive\/\d+\/(\d+)-(\d+)\/([\w-]+)\.m3u8$/.exec(path);
  if (media) {
    const rendition = media[3] ?? '';
    const range = archivedRange(Number(media[1]), Number(media[2]));
    if (!isRendition(rendition) || range === undefined) return notInArchive();
    return {
      status: 200,
      type: playlistType,
      body: recordingPlaylist(rendition, range.seconds),
    };
  }
  const part = /^\/archive\/\d+\/\d+-(\d+)\/([\w-]+)\/(\d+)\.ts$/.exec(path);
  if (part) {
    const sequence = Number(part[3]);
    if (sequence * segmentSeconds >= Number(part[1]) + segmentSeconds) return notInArchive();
    const bytes = await segment(part[2] ?? '', sequence);
    return bytes ? { status: 200, type: 'video/mp2t', body: bytes } : notInArchive();
  }

  const shifted = /^\/streams\/(\d+)\/index\.m3u8$/.exec(path);
  const utc = url.searchParams.get('utc');
  if (shifted && utc !== null) {
    const start = Number(utc);
    const until = Number(url.searchParams.get('lutc') ?? Math.floor(Date.now() / 1000));
    return recordingMaster(base, Number(shifted[1]), start, until - start);
  }

  const flussonic = /^\/fl\/(\d+)\/index(?:-(\d+)-(\d+))?\.m3u8$/.exec(path);
  if (flussonic) {
    const channel = Number(flussonic[1]);
    if (flussonic[2] === undefined) {
      return {
        status: 200,
        type: playlistType,
        body: masterPlaylist(`${base}/streams/${channel}`),
      };
    }
    return recordingMaster(base, channel, Number(flussonic[2]), Number(flussonic[3]));
  }
  return undefined;
}

/**
 * How the archive playlist's entry `index` describes its archive: the four forms in turn, the
 * template ones with both placeholder spellings.
 * @param {string} base
 * @param {number} index
 * @returns {{ streamUrl: string, attributes: string }}
 */
export function catchupEntry(base, index) {
  const days = `catchup-days="${archiveDays}"`;
  const live = `${base}/streams/${index}/index.m3u8`;
  switch (index % 4) {
    case 0: {
      const template =
        index % 8 === 0
          ? `${base}/archive/${index}/{utc}-{duration}/index.m3u8`
          : `${base}/archive/${index}/\${start}-\${duration}/index.m3u8`;
      return {
        streamUrl: live,
        attributes: `catchup="default" ${days} catchup-source="${template}"`,
      };
    }
    case 1:
      return {
        streamUrl: live,
        attributes: `catchup="append" ${days} catchup-source="?utc={utc}&lutc={lutc}"`,
      };
    case 2:
      return { streamUrl: live, attributes: `catchup="shift" ${days}` };
    default:
      return {
        streamUrl: `${base}/fl/${index}/index.m3u8`,
        attributes: `catchup="flussonic" ${days}`,
      };
  }
}
