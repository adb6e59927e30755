// Audio codec compatibility: a stream may signal an AAC variant (HE-AAC `mp4a.40.5`, a bare
// `mp4a`) that the platform's media source refuses while it accepts AAC-LC. Such streams play by
// asking for AAC-LC instead, both when the engine reports the stream's codecs and when a media
// buffer is actually created. Also: the HEVC probe that picks the unsupported-codec message.
import type { BufferCodecsData } from 'hls.js';

/** A media source implementation as far as codecs go: its type-support test. */
export interface MediaSourceImplementation {
  isTypeSupported(type: string): boolean;
}

export type PlaybackLogLevel = 'info' | 'warning' | 'error' | 'recovery';
export type LogEvent = (level: PlaybackLogLevel, message: string, detail?: string) => void;

export const aacFallback = 'mp4a.40.2';

const AAC_FAMILY = /^mp4a(\.40\.\d+)?$/i;

const HEVC_PROBE_TYPES = [
  'video/mp4;codecs="hvc1.1.6.L93.B0"',
  'video/mp4;codecs="hev1.1.6.L93.B0"',
  'video/mp4;codecs="hvc1.1.6.L120.90"',
  'video/mp4;codecs="hev1.1.6.L120.90"',
];

type MediaSourceConstructor = MediaSourceImplementation & { prototype: MediaSource };

interface MediaSourceGlobals {
  MediaSource?: MediaSourceConstructor;
  ManagedMediaSource?: MediaSourceConstructor;
}

function standardMediaSource(): MediaSourceConstructor | undefined {
  return (globalThis as MediaSourceGlobals).MediaSource;
}

/** The standard implementation and, when the platform has a different one, the managed one. */
function mediaSourceImplementations(): MediaSourceConstructor[] {
  const { MediaSource: standard, ManagedMediaSource: managed } = globalThis as MediaSourceGlobals;
  const found: MediaSourceConstructor[] = [];
  if (typeof standard?.prototype === 'object') found.push(standard);
  if (typeof managed?.prototype === 'object' && managed !== standard) found.push(managed);
  return found;
}

/** A failing test, or no media source at all, counts as unsupported. */
function isSupported(type: string, source: MediaSourceImplementation | undefined): boolean {
  if (!source) return false;
  try {
    return source.isTypeSupported(type);
  } catch {
    return false;
  }
}

function audioTestType(codec: string): string {
  return `audio/mp4;codecs="${codec}"`;
}

/** `mp4a.40.2` when `codec` is an AAC variant the source refuses while it accepts AAC-LC. */
export function aacFallbackCodec(
  codec: unknown,
  source: MediaSourceImplementation | undefined = standardMediaSource(),
): string | undefined {
  if (typeof codec !== 'string') return undefined;
  const bare = codec.trim().replace(/^["']/, '').replace(/["']$/, '');
  if (!AAC_FAMILY.test(bare)) return undefined;
  if (bare.toLowerCase() === aacFallback) return undefined;
  if (isSupported(audioTestType(bare), source)) return undefined;
  if (!isSupported(audioTestType(aacFallback), source)) return undefined;
  return aacFallback;
}

/** The value of a MIME type's `codecs` parameter, quotes removed. */
export function codecsParameter(mimeType: string): string | undefined {
  const match = /codecs\s*=\s*(?:"([^"]*)"|'([^']*)'|([^;]*))/i.exec(mimeType);
  if (!match) return undefined;
  return (match[1] ?? match[2] ?? match[3] ?? '').trim();
}

/** The `audio/mp4` type with refused AAC variants replaced by AAC-LC; undefined when unchanged. */
export function remapAudioMimeType(
  mimeType: string,
  source: MediaSourceImplementation | undefined = standardMediaSource(),
): string | undefined {
  if (!mimeType.toLowerCase().startsWith('audio/mp4')) return undefined;
  const value = codecsParameter(mimeType);
  if (value === undefined) return undefined;
  const codecs = value.split(',').map((codec) => codec.trim());
  let changed = false;
  for (const [index, codec] of codecs.entries()) {
    const fallback = aacFallbackCodec(codec, source);
    if (fallback === undefined) continue;
    codecs[index] = fallback;
    changed = true;
  }
  if (!changed) return undefined;
  return mimeType.replace(value, codecs.join(','));
}

/** "old -> new" for an engine error about an audio buffer whose type would be remapped. */
export function audioRemapNote(errorData: unknown): string | undefined {
  if (typeof errorData !== 'object' || errorData === null) return undefined;
  const { sourceBufferName, mimeType } = errorData as Record<string, unknown>;
  if (sourceBufferName !== 'audio' || typeof mimeType !== 'string') return undefined;
  const remapped = remapAudioMimeType(mimeType);
  return remapped === undefined ? undefined : `${mimeType} -> ${remapped}`;
}

type AddSourceBuffer = MediaSource['addSourceBuffer'];

/**
 * Routes every media buffer creation through `remapAudioMimeType` with the implementation that
 * creates it. Returns the removal, which restores each operation only where this wrapper is still
 * the installed one, so a later wrapper over it stays in place.
 */
export function installSourceBufferRemap(log: LogEvent): () => void {
  const removals = mediaSourceImplementations().map((implementation) => {
    const prototype = implementation.prototype;
    const hadOwn = Object.prototype.hasOwnProperty.call(prototype, 'addSourceBuffer');
    // Read before any wrapper goes on: a managed source inherits the standard operation.
    // eslint-disable-next-line @typescript-eslint/unbound-method -- called with the source as `this`
    const original = prototype.addSourceBuffer;
    return { implementation, prototype, hadOwn, original };
  });
  const wrappers = removals.map(({ implementation, prototype, original }) => {
    const wrapper: AddSourceBuffer = function (this: MediaSource, type: string) {
      const remapped = remapAudioMimeType(type, implementation);
      if (remapped === undefined) return original.call(this, type);
      log('recovery', 'Remapped audio SourceBuffer codec', `${type} -> ${remapped}`);
      return original.call(this, remapped);
    };
    Object.defineProperty(prototype, 'addSourceBuffer', {
      value: wrapper,
      writable: true,
      configurable: true,
      enumerable: true,
    });
    return wrapper;
  });
  return () => {
    removals.forEach(({ prototype, hadOwn, original }, index) => {
      if (prototype.addSourceBuffer !== wrappers[index]) return;
      if (hadOwn) {
        Object.defineProperty(prototype, 'addSourceBuffer', {
          value: original,
          writable: true,
          configurable: true,
          enumerable: true,
        });
      } else {
        delete (prototype as Partial<MediaSource>).addSourceBuffer;
      }
    });
  };
}

/**
 * On the engine's BUFFER_CODECS data, before it creates its audio buffer from it: a refused AAC
 * variant becomes AAC-LC, with a channel count the engine can build a silent frame for.
 */
export function applyAudioCodecFallback(codecsData: BufferCodecsData, log: LogEvent): void {
  const audio = codecsData.audio;
  if (!audio) return;
  const fallback = aacFallbackCodec(audio.codec);
  if (fallback === undefined) return;
  const old = audio.codec ?? '';
  console.warn(`[HLS] Unsupported audio codec "${old}", remapping to ${fallback}`);
  log('recovery', 'Remapped audio codec', `${old} -> ${fallback}`);
  audio.codec = fallback;
  audio.levelCodec = fallback;
  const metadata = audio.metadata as { channelCount?: number } | undefined;
  // The engine builds silent frames from the channel count; 0 or none would give it nothing.
  const oldCount = metadata?.channelCount;
  const channelCount = oldCount === undefined || oldCount === 0 ? 2 : oldCount;
  audio.metadata = { ...metadata, channelCount };
}

export function hevcSupported(): boolean {
  const source = standardMediaSource();
  if (!source) return false;
  return HEVC_PROBE_TYPES.some((type) => isSupported(type, source));
}
