// @ts-check
// Live HLS streams for the demo provider. ffmpeg encodes a short loop once per
// machine (a test pattern with a tone, three renditions cut into two-second
// MPEG-TS segments); the provider then serves a sliding live window over that
// loop, each pass later on the timeline than the one before, so every channel
// looks like a live broadcast that never ends.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, readFile, rename, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { shiftTransportStream } from './timeline.mjs';

export const segmentSeconds = 2;
export const loopSegments = 12;
export const loopSeconds = loopSegments * segmentSeconds;
// 20 s, as providers' live windows commonly are: a segment that stalls for several seconds still
// has its successors listed when it comes.
const windowSegments = 10;
export const framesPerSecond = 25;

const standardAudio = { rate: 48_000, bitrate: 96_000, codec: 'mp4a.40.2' };

/** The renditions of every stream, lowest first. */
export const renditions = [
  {
    name: '240p',
    width: 426,
    height: 240,
    videoBitrate: 400_000,
    profile: 'baseline',
    codec: 'avc1.42c015',
    audio: standardAudio,
  },
  {
    name: '360p',
    width: 640,
    height: 360,
    videoBitrate: 800_000,
    profile: 'main',
    codec: 'avc1.4d401e',
    audio: standardAudio,
  },
  {
    name: '720p',
    width: 1280,
    height: 720,
    videoBitrate: 2_000_000,
    profile: 'high',
    codec: 'avc1.64001f',
    audio: standardAudio,
  },
];

/**
 * The one stream that signals HE-AAC (`mp4a.40.5`). No HE-AAC encoder is packaged for Debian,
 * so its audio is what an HE-AAC stream carries at its core: AAC-LC at half the output rate,
 * here without the SBR data that would restore the upper band. Players that refuse the signalled
 * codec and fall back to AAC-LC play it as they would a real one.
 */
export const heAacRendition = {
  name: 'he-aac',
  width: 640,
  height: 360,
  videoBitrate: 800_000,
  profile: 'main',
  codec: 'avc1.4d401e',
  audio: { rate: 24_000, bitrate: 48_000, codec: 'mp4a.40.5' },
};

const encodedRenditions = [...renditions, heAacRendition];

// Bump when the encoding changes, so stale loops on disk are not reused.
const loopDirectory = join(tmpdir(), 'velomir-demo-hls-v2');

/**
 * @param {string[]} args
 * @returns {Promise<void>}
 */
export function ffmpeg(args) {
  return new Promise((resolve, reject) => {
    const child = spawn('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-y', ...args], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let errors = '';
    child.stderr.on('data', (chunk) => (errors += String(chunk)));
    child.on('error', (error) =>
      reject(
        /** @type {NodeJS.ErrnoException} */ (error).code === 'ENOENT'
          ? new Error('ffmpeg is not installed; the demo streams need it')
          : error,
      ),
    );
    child.on('close', (code) =>
      code === 0 ? resolve() : reject(new Error(`ffmpeg failed (${code}): ${errors.trim()}`)),
    );
  });
}

/** @param {string} directory */
async function encodeLoop(directory) {
  const seconds = loopSegments * segmentSeconds;
  const keyframes = framesPerSecond * segmentSeconds;
  for (const rendition of encodedRenditions) {
    const out = join(directory, rendition.name);
    await mkdir(out, { recursive: true });
    await ffmpeg([
      ...[
        '-f',
        'lavfi',
        '-i',
        `testsrc2=size=${rendition.width}x${rendition.height}:rate=${framesPerSecond}`,
      ],
      ...['-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000'],
      ...['-t', String(seconds), '-map', '0:v', '-map', '1:a'],
      ...[
        '-c:v',
        'libx264',
        '-preset',
        'ultrafast',
        '-profile:v',
        rendition.profile,
        '-pix_fmt',
        'yuv420p',
      ],
      ...[
        '-b:v',
        String(rendition.videoBitrate),
        '-g',
        String(keyframes),
        '-keyint_min',
        String(keyframes),
      ],
      ...['-sc_threshold', '0', '-c:a', 'aac', '-ac', '2'],
      ...['-ar', String(rendition.audio.rate), '-b:a', String(rendition.audio.bitrate)],
      ...['-f', 'segment', '-segment_time', String(segmentSeconds), '-segment_format', 'mpegts'],
      ...['-reset_timestamps', '0', join(out, '%d.ts')],
    ]);
  }
}

/** @type {Promise<string> | undefined} */
let prepared;

/** Encodes the loop unless an earlier run left it on disk; every caller waits for the same work. */
export function prepareStreams() {
  prepared ??= (async () => {
    if (existsSync(join(loopDirectory, 'complete'))) return loopDirectory;
    const scratch = `${loopDirectory}.${process.pid}`;
    await rm(scratch, { recursive: true, force: true });
    await encodeLoop(scratch);
    await writeFile(join(scratch, 'complete'), '');
    await rm(loopDirectory, { recursive: true, force: true });
    await rename(scratch, loopDirectory);
    return loopDirectory;
  })();
  prepared.catch(() => (prepared = undefined));
  return prepared;
}

/**
 * The master playlist of a stream; variant addresses are absolute so it can be served from any path.
 * @param {string} streamBase  e.g. http://127.0.0.1:8700/streams/7
 * @param {readonly (typeof heAacRendition)[]} variants
 */
export function masterPlaylist(streamBase, variants = renditions) {
  const lines = ['#EXTM3U', '#EXT-X-VERSION:3', '#EXT-X-INDEPENDENT-SEGMENTS'];
  for (const rendition of variants) {
    const bandwidth = Math.round((rendition.videoBitrate + rendition.audio.bitrate) * 1.1);
    lines.push(
      `#EXT-X-STREAM-INF:BANDWIDTH=${bandwidth},` +
        `RESOLUTION=${rendition.width}x${rendition.height},FRAME-RATE=${framesPerSecond},` +
        `CODECS="${rendition.codec},${rendition.audio.codec}"`,
      `${streamBase}/${rendition.name}.m3u8`,
    );
  }
  return lines.join('\n') + '\n';
}

/**
 * The live window of one rendition at a moment: the newest segments of a clock that started at
 * `epoch`. The segments loop, but their timestamps run on (see `segment`), so the stream has no
 * discontinuity: WebKitGTK's media source stops taking data after the new initialization segment
 * that a player makes at one.
 * @param {string} rendition
 * @param {number} epoch
 * @param {number} now
 * @param {{ extension?: string, map?: string }} [format]  fMP4 segments name their init segment
 */
export function mediaPlaylist(rendition, epoch, now, { extension = 'ts', map } = {}) {
  const produced = Math.floor((now - epoch) / (segmentSeconds * 1000)) + 1;
  const first = Math.max(0, produced - windowSegments);
  const lines = [
    '#EXTM3U',
    '#EXT-X-VERSION:3',
    `#EXT-X-TARGETDURATION:${segmentSeconds}`,
    `#EXT-X-MEDIA-SEQUENCE:${first}`,
    ...(map === undefined ? [] : [`#EXT-X-MAP:URI="${map}"`]),
  ];
  for (let sequence = first; sequence < produced; sequence += 1) {
    lines.push(`#EXTINF:${segmentSeconds.toFixed(3)},`, `${rendition}/${sequence}.${extension}`);
  }
  return lines.join('\n') + '\n';
}

/** @param {string} name */
export function isRendition(name) {
  return encodedRenditions.some((known) => known.name === name);
}

/**
 * The bytes of a segment by its media sequence number, or undefined for an unknown rendition.
 * @param {string} rendition
 * @param {number} sequence
 */
export async function segment(rendition, sequence) {
  if (!isRendition(rendition)) return undefined;
  const directory = await prepareStreams();
  const bytes = await readFile(join(directory, rendition, `${sequence % loopSegments}.ts`));
  // Each pass of the loop comes later on the timeline, as a live encoder's timestamps rise.
  const pass = Math.floor(sequence / loopSegments);
  return pass === 0 ? bytes : shiftTransportStream(bytes, pass * loopSeconds * 90_000);
}
