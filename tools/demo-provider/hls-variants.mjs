// @ts-check
// Codec and track variants of the demo streams, for the player's compatibility paths. ffmpeg
// encodes each variant once per machine, on its first request (a 240p loop as in hls.mjs), and
// the provider serves it as a sliding live window like the other streams:
//
//   /streams/hevc/index.m3u8          H.265 video, AAC audio (MPEG-TS)
//   /streams/ac3/index.m3u8           H.264 video, AC-3 audio (MPEG-TS)
//   /streams/eac3/index.m3u8          H.264 video, E-AC-3 audio (fMP4: the engine reads E-AC-3
//                                     only from fMP4)
//   /streams/audio-only/index.m3u8    AAC audio without video (MPEG-TS)
//   /streams/he-aac-init/index.m3u8   audio whose fMP4 init segment signals HE-AAC (its frames are
//                                     the 24 kHz AAC core); the playlist names no codecs
//   /streams/multi-audio/index.m3u8   H.264 video with English, German and French audio tracks
//   /streams/subtitles/index.m3u8     the 240p stream with English and German WebVTT subtitles
import { existsSync } from 'node:fs';
import { mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  ffmpeg,
  framesPerSecond,
  loopSegments,
  loopSeconds,
  mediaPlaylist,
  segment,
  segmentSeconds,
} from './hls.mjs';
import { shiftFragmentedMp4, shiftTransportStream, trackTimescales } from './timeline.mjs';

const playlistType = 'application/vnd.apple.mpegurl';
const keyframes = String(framesPerSecond * segmentSeconds);

/** @typedef {{ frequency: number, codec: string[] }} AudioInput */
/** @typedef {{ name: string, video?: string[], audio?: AudioInput, container: 'ts' | 'fmp4' }} Encoding */
/**
 * @typedef {object} Variant
 * @property {Encoding[]} encodings  one per rendition directory
 * @property {(streamBase: string) => string} master
 * @property {(directory: string) => Promise<void>} [finish]  work on the encoded files
 */

const h264 = [
  ...['-c:v', 'libx264', '-preset', 'ultrafast', '-profile:v', 'baseline', '-pix_fmt', 'yuv420p'],
  ...['-b:v', '400000', '-g', keyframes, '-keyint_min', keyframes, '-sc_threshold', '0'],
];
const h265 = [
  ...['-c:v', 'libx265', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-b:v', '300000'],
  ...['-x265-params', `log-level=error:keyint=${keyframes}:min-keyint=${keyframes}:scenecut=0`],
];
const aac = ['-c:a', 'aac', '-ac', '2', '-ar', '48000', '-b:a', '96000'];

/**
 * @param {string} codecs
 * @param {string} rendition
 * @param {string} [extra]  more attributes of the variant
 * @returns {(streamBase: string) => string}
 */
function singleVariant(codecs, rendition, extra = '') {
  return (streamBase) =>
    [
      '#EXTM3U',
      '#EXT-X-VERSION:6',
      `#EXT-X-STREAM-INF:BANDWIDTH=600000${codecs ? `,CODECS="${codecs}"` : ''}${extra}`,
      `${streamBase}/${rendition}.m3u8`,
      '',
    ].join('\n');
}

/**
 * @param {'AUDIO' | 'SUBTITLES'} type
 * @param {string} group
 * @param {[lang: string, name: string][]} tracks
 * @param {string} streamBase
 */
function mediaTags(type, group, tracks, streamBase) {
  return tracks.map(
    ([lang, name], index) =>
      `#EXT-X-MEDIA:TYPE=${type},GROUP-ID="${group}",LANGUAGE="${lang}",NAME="${name}",` +
      `DEFAULT=${index === 0 ? 'YES' : 'NO'},AUTOSELECT=YES,URI="${streamBase}/${type === 'AUDIO' ? '' : 'subs-'}${lang}.m3u8"`,
  );
}

/** @type {[string, string][]} */
const audioLanguages = [
  ['en', 'English'],
  ['de', 'Deutsch'],
  ['fr', 'Français'],
];
/** @type {[string, string][]} */
const subtitleLanguages = [
  ['en', 'English'],
  ['de', 'Deutsch'],
];

/** @type {Record<string, Variant>} */
const variants = {
  hevc: {
    encodings: [
      { name: 'main', video: h265, audio: { frequency: 440, codec: aac }, container: 'ts' },
    ],
    master: singleVariant('hvc1.1.6.L60.90,mp4a.40.2', 'main', ',RESOLUTION=426x240'),
  },
  ac3: {
    encodings: [
      {
        name: 'main',
        video: h264,
        audio: { frequency: 440, codec: ['-c:a', 'ac3', '-b:a', '192000'] },
        container: 'ts',
      },
    ],
    master: singleVariant('avc1.42c015,ac-3', 'main', ',RESOLUTION=426x240'),
  },
  eac3: {
    encodings: [
      {
        name: 'main',
        video: h264,
        audio: { frequency: 440, codec: ['-c:a', 'eac3', '-b:a', '192000'] },
        container: 'fmp4',
      },
    ],
    master: singleVariant('avc1.42c015,ec-3', 'main', ',RESOLUTION=426x240'),
  },
  'audio-only': {
    encodings: [{ name: 'main', audio: { frequency: 330, codec: aac }, container: 'ts' }],
    master: singleVariant('mp4a.40.2', 'main'),
  },
  'he-aac-init': {
    encodings: [
      {
        name: 'main',
        audio: {
          frequency: 440,
          codec: ['-c:a', 'aac', '-ac', '2', '-ar', '24000', '-b:a', '48000'],
        },
        container: 'fmp4',
      },
    ],
    master: singleVariant('', 'main'),
    finish: (directory) => signalHeAac(join(directory, 'main', 'init.mp4')),
  },
  'multi-audio': {
    encodings: [
      { name: 'video', video: h264, container: 'ts' },
      ...audioLanguages.map(([lang], index) => ({
        name: lang,
        audio: { frequency: 440 + 110 * index, codec: aac },
        container: /** @type {const} */ ('ts'),
      })),
    ],
    master: (streamBase) =>
      [
        '#EXTM3U',
        '#EXT-X-VERSION:6',
        ...mediaTags('AUDIO', 'aac', audioLanguages, streamBase),
        '#EXT-X-STREAM-INF:BANDWIDTH=600000,RESOLUTION=426x240,CODECS="avc1.42c015,mp4a.40.2",AUDIO="aac"',
        `${streamBase}/video.m3u8`,
        '',
      ].join('\n'),
  },
  subtitles: {
    encodings: [],
    master: (streamBase) =>
      [
        '#EXTM3U',
        '#EXT-X-VERSION:6',
        ...mediaTags('SUBTITLES', 'subs', subtitleLanguages, streamBase),
        '#EXT-X-STREAM-INF:BANDWIDTH=600000,RESOLUTION=426x240,CODECS="avc1.42c015,mp4a.40.2",SUBTITLES="subs"',
        `${streamBase}/240p.m3u8`,
        '',
      ].join('\n'),
  },
};

export const variantNames = Object.keys(variants);

/**
 * Rewrites the AudioSpecificConfig of an fMP4 init segment to signal HE-AAC explicitly: object
 * type 5 (SBR) over a 24 kHz core, 48 kHz output, then the AAC-LC core. The frames stay the
 * 24 kHz core, which decoders play as HE-AAC without its upper band. Same length, so no box size
 * changes: the rest of the descriptor is zero padding.
 * @param {string} path
 */
async function signalHeAac(path) {
  const bytes = await readFile(path);
  const esds = bytes.indexOf('esds');
  // Descriptor lengths are written as up to four bytes, seven bits each.
  const skipLength = (/** @type {number} */ at) => {
    let position = at;
    while ((bytes[position] ?? 0) & 0x80) position += 1;
    return position + 1;
  };
  const readLength = (/** @type {number} */ at) => {
    let value = 0;
    let position = at;
    for (;;) {
      const byte = bytes[position] ?? 0;
      value = (value << 7) | (byte & 0x7f);
      position += 1;
      if (!(byte & 0x80)) return value;
    }
  };
  let at = esds + 8; // box type, version and flags
  if (esds < 0 || bytes[at] !== 0x03) throw new Error('HE-AAC variant: no ES descriptor');
  at = skipLength(at + 1) + 3; // ES id and flags
  if (bytes[at] !== 0x04) throw new Error('HE-AAC variant: no decoder configuration');
  at = skipLength(at + 1) + 13;
  if (bytes[at] !== 0x05) throw new Error('HE-AAC variant: no decoder specific information');
  const length = readLength(at + 1);
  at = skipLength(at + 1);
  if (length < 4) throw new Error('HE-AAC variant: the audio configuration is too short');
  bytes.fill(0, at, at + length);
  bytes.set([0x2b, 0x11, 0x88, 0x00], at);
  await writeFile(path, bytes);
}

/**
 * @param {Encoding} encoding
 * @param {string} directory
 */
async function encode(encoding, directory) {
  const out = join(directory, encoding.name);
  await mkdir(out, { recursive: true });
  const seconds = String(loopSegments * segmentSeconds);
  const inputs = [];
  const maps = [];
  if (encoding.video) {
    inputs.push('-f', 'lavfi', '-i', `testsrc2=size=426x240:rate=${framesPerSecond}`);
    maps.push('-map', `${maps.length / 2}:v`);
  }
  if (encoding.audio) {
    inputs.push(
      '-f',
      'lavfi',
      '-i',
      `sine=frequency=${encoding.audio.frequency}:sample_rate=48000`,
    );
    maps.push('-map', `${maps.length / 2}:a`);
  }
  const output =
    encoding.container === 'ts'
      ? [
          ...['-f', 'segment', '-segment_time', String(segmentSeconds)],
          ...['-segment_format', 'mpegts', '-reset_timestamps', '0', join(out, '%d.ts')],
        ]
      : [
          ...['-f', 'hls', '-hls_time', String(segmentSeconds), '-hls_segment_type', 'fmp4'],
          ...['-hls_fmp4_init_filename', 'init.mp4', '-hls_playlist_type', 'vod'],
          ...['-hls_segment_filename', join(out, '%d.m4s'), join(out, 'encoded.m3u8')],
        ];
  await ffmpeg([
    ...inputs,
    ...['-t', seconds, ...maps],
    ...(encoding.video ?? []),
    ...(encoding.audio?.codec ?? []),
    ...output,
  ]);
}

/** @type {Map<string, Promise<string>>} */
const prepared = new Map();

/**
 * Encodes one variant unless an earlier run left it on disk; every caller waits for the same work.
 * @param {string} name
 */
export function prepareVariant(name) {
  let ready = prepared.get(name);
  if (ready) return ready;
  const variant = variants[name];
  if (!variant) return Promise.reject(new Error(`No stream variant ${name}`));
  // Bump when an encoding changes, so stale loops on disk are not reused.
  const directory = join(tmpdir(), `velomir-demo-hls-${name}-v1`);
  ready = (async () => {
    if (existsSync(join(directory, 'complete'))) return directory;
    const scratch = `${directory}.${process.pid}`;
    await rm(scratch, { recursive: true, force: true });
    for (const encoding of variant.encodings) await encode(encoding, scratch);
    await variant.finish?.(scratch);
    await mkdir(scratch, { recursive: true });
    await writeFile(join(scratch, 'complete'), '');
    await rm(directory, { recursive: true, force: true });
    await rename(scratch, directory);
    return directory;
  })();
  ready.catch(() => prepared.delete(name));
  prepared.set(name, ready);
  return ready;
}

/** One cue per segment at the segment's MPEG-TS time: the loop starts at 1.4 s, each pass 24 s on. */
function subtitleSegment(/** @type {string} */ lang, /** @type {number} */ sequence) {
  const pts = 126_000 + sequence * segmentSeconds * 90_000;
  const name = subtitleLanguages.find(([code]) => code === lang)?.[1] ?? lang;
  return [
    'WEBVTT',
    `X-TIMESTAMP-MAP=MPEGTS:${pts},LOCAL:00:00:00.000`,
    '',
    `00:00:00.000 --> 00:00:0${segmentSeconds}.000`,
    `${name} subtitle ${sequence}`,
    '',
  ].join('\n');
}

/**
 * Answers a request for one of the variants, or undefined when the path is not one.
 * @param {string} path
 * @param {string} base  the provider's address, with any fault prefix
 * @param {number} epoch
 * @returns {Promise<{ status: number, type: string, body: string | Buffer } | undefined>}
 */
export async function variantRoute(path, base, epoch) {
  const match = /^\/streams\/([\w-]+)\/(.+)$/.exec(path);
  const name = match?.[1] ?? '';
  const variant = variants[name];
  if (!match || !variant) return undefined;
  const rest = match[2] ?? '';
  const notFound = { status: 404, type: 'text/plain', body: 'Not Found' };
  const streamBase = `${base}/streams/${name}`;
  if (rest === 'index.m3u8') {
    return { status: 200, type: playlistType, body: variant.master(streamBase) };
  }

  const playlist = /^([\w-]+)\.m3u8$/.exec(rest);
  if (playlist) {
    const rendition = playlist[1] ?? '';
    if (name === 'subtitles') {
      const lang = /^subs-(\w+)$/.exec(rendition)?.[1];
      if (lang && subtitleLanguages.some(([code]) => code === lang)) {
        const body = mediaPlaylist(rendition, epoch, Date.now(), { extension: 'vtt' });
        return { status: 200, type: playlistType, body };
      }
      if (rendition !== '240p') return notFound;
      return { status: 200, type: playlistType, body: mediaPlaylist('240p', epoch, Date.now()) };
    }
    const encoding = variant.encodings.find((known) => known.name === rendition);
    if (!encoding) return notFound;
    const format =
      encoding.container === 'fmp4' ? { extension: 'm4s', map: `${rendition}/init.mp4` } : {};
    return {
      status: 200,
      type: playlistType,
      body: mediaPlaylist(rendition, epoch, Date.now(), format),
    };
  }

  const file = /^([\w-]+)\/(?:(\d+)\.(ts|m4s|vtt)|init\.mp4)$/.exec(rest);
  if (!file) return notFound;
  const [, rendition = '', sequence, extension] = file;
  if (name === 'subtitles') {
    const lang = /^subs-(\w+)$/.exec(rendition)?.[1];
    if (extension === 'vtt' && lang) {
      return { status: 200, type: 'text/vtt', body: subtitleSegment(lang, Number(sequence)) };
    }
    const bytes = extension === 'ts' ? await segment(rendition, Number(sequence)) : undefined;
    return bytes ? { status: 200, type: 'video/mp2t', body: bytes } : notFound;
  }
  const encoding = variant.encodings.find((known) => known.name === rendition);
  const expected = encoding?.container === 'fmp4' ? 'm4s' : 'ts';
  if (!encoding || (extension !== undefined && extension !== expected)) return notFound;
  if (extension === undefined && encoding.container !== 'fmp4') return notFound;
  const directory = await prepareVariant(name);
  const type = encoding.container === 'ts' ? 'video/mp2t' : 'video/mp4';
  const init = join(directory, rendition, 'init.mp4');
  if (extension === undefined) return { status: 200, type, body: await readFile(init) };
  const index = Number(sequence);
  const bytes = await readFile(join(directory, rendition, `${index % loopSegments}.${expected}`));
  // Each pass of the loop comes later on the timeline, as a live encoder's timestamps rise.
  const pass = Math.floor(index / loopSegments);
  if (pass === 0) return { status: 200, type, body: bytes };
  const body =
    encoding.container === 'ts'
      ? shiftTransportStream(bytes, pass * loopSeconds * 90_000)
      : shiftFragmentedMp4(bytes, trackTimescales(await readFile(init)), pass * loopSeconds);
  return { status: 200, type, body };
}
