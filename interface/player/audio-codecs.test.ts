import type { BufferCodecsData } from 'hls.js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  aacFallbackCodec,
  applyAudioCodecFallback,
  audioRemapNote,
  codecsParameter,
  hevcSupported,
  installSourceBufferRemap,
  remapAudioMimeType,
  type MediaSourceImplementation,
} from './audio-codecs';

/** A platform whose media source accepts exactly the listed types. */
function platform(accepted: string[]): MediaSourceImplementation {
  return { isTypeSupported: (type) => accepted.includes(type) };
}

const refusesHeAac = platform(['audio/mp4;codecs="mp4a.40.2"', 'audio/mp4;codecs="avc1.64001f"']);
const refusesAll = platform([]);

/** The buffer-creation operation currently installed on a media source's prototype. */
const creationOn = (prototype: object): unknown => Reflect.get(prototype, 'addSourceBuffer');

/** A media source class whose buffers record the type they were made for. */
function mediaSourceClass(accepted: string[]) {
  return class {
    static isTypeSupported(type: string) {
      return accepted.includes(type);
    }
    addSourceBuffer(type: string) {
      return { madeFor: type };
    }
  };
}

describe('aacFallbackCodec', () => {
  it.each([
    { codec: 'mp4a.40.5', source: refusesHeAac, fallback: 'mp4a.40.2' },
    { codec: 'MP4A.40.29', source: refusesHeAac, fallback: 'mp4a.40.2' },
    { codec: 'mp4a', source: refusesHeAac, fallback: 'mp4a.40.2' },
    { codec: ' "mp4a.40.5" ', source: refusesHeAac, fallback: 'mp4a.40.2' },
    { codec: "'mp4a.40.5'", source: refusesHeAac, fallback: 'mp4a.40.2' },
    { codec: 'mp4a.40.2', source: refusesAll, fallback: undefined },
    { codec: 'mp4a.40.5', source: refusesAll, fallback: undefined },
    { codec: 'ac-3', source: refusesHeAac, fallback: undefined },
    { codec: 'ec-3', source: refusesHeAac, fallback: undefined },
    { codec: 'opus', source: refusesHeAac, fallback: undefined },
    { codec: 'mp4a.67', source: refusesHeAac, fallback: undefined },
    { codec: 'mp4a.40.5x', source: refusesHeAac, fallback: undefined },
    { codec: 42, source: refusesHeAac, fallback: undefined },
    {
      codec: 'mp4a.40.5',
      source: platform(['audio/mp4;codecs="mp4a.40.5"', 'audio/mp4;codecs="mp4a.40.2"']),
      fallback: undefined,
    },
    {
      codec: 'mp4a.40.5',
      source: {
        isTypeSupported: (type: string) => {
          if (type.includes('40.5')) throw new Error('probe failed');
          return true;
        },
      },
      fallback: 'mp4a.40.2',
    },
    { codec: 'mp4a.40.5', source: undefined, fallback: undefined },
  ])('$codec falls back to $fallback', ({ codec, source, fallback }) => {
    expect(aacFallbackCodec(codec, source)).toBe(fallback);
  });
});

describe('codecsParameter and remapAudioMimeType', () => {
  it.each([
    ['audio/mp4;codecs="mp4a.40.5"', 'mp4a.40.5'],
    ["audio/mp4; CODECS = 'mp4a.40.5, avc1.64001f'", 'mp4a.40.5, avc1.64001f'],
    ['audio/mp4;codecs=mp4a.40.5 ;rate=48000', 'mp4a.40.5'],
    ['audio/mp4', undefined],
  ])('the codecs of %s are %s', (type, codecs) => {
    expect(codecsParameter(type)).toBe(codecs);
  });

  it.each([
    ['audio/mp4;codecs="mp4a.40.5"', 'audio/mp4;codecs="mp4a.40.2"'],
    ['audio/mp4;codecs="mp4a.40.5, avc1.64001f"', 'audio/mp4;codecs="mp4a.40.2,avc1.64001f"'],
    ['AUDIO/MP4;codecs=mp4a.40.5', 'AUDIO/MP4;codecs=mp4a.40.2'],
    ['audio/mp4;codecs="mp4a.40.2"', undefined],
    ['audio/mp4;codecs="ac-3"', undefined],
    ['video/mp4;codecs="avc1.64001f,mp4a.40.5"', undefined],
    ['audio/mpeg', undefined],
    ['audio/mp4', undefined],
  ])('%s becomes %s', (type, remapped) => {
    expect(remapAudioMimeType(type, refusesHeAac)).toBe(remapped);
  });
});

describe('with the platform media sources', () => {
  beforeEach(() => {
    vi.stubGlobal(
      'MediaSource',
      mediaSourceClass(['audio/mp4;codecs="mp4a.40.2"', 'video/mp4;codecs="hev1.1.6.L93.B0"']),
    );
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('remaps BUFFER_CODECS audio to AAC-LC, with a channel count, and logs it', () => {
    const log = vi.fn();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const data = {
      audio: { id: 'main', container: 'audio/mp4', codec: 'mp4a.40.5', levelCodec: 'mp4a.40.5' },
      video: { id: 'main', container: 'video/mp4', codec: 'avc1.64001f' },
    } as BufferCodecsData;
    applyAudioCodecFallback(data, log);
    expect(data.audio).toMatchObject({
      codec: 'mp4a.40.2',
      levelCodec: 'mp4a.40.2',
      metadata: { channelCount: 2 },
    });
    expect(data.video?.codec).toBe('avc1.64001f');
    expect(log).toHaveBeenCalledWith('recovery', 'Remapped audio codec', 'mp4a.40.5 -> mp4a.40.2');
    expect(warn).toHaveBeenCalledWith(
      '[HLS] Unsupported audio codec "mp4a.40.5", remapping to mp4a.40.2',
    );
  });

  it.each([
    { metadata: { channelCount: 6 }, channels: 6 },
    { metadata: { channelCount: 0 }, channels: 2 },
    { metadata: undefined, channels: 2 },
  ])('keeps channel count $metadata.channelCount as $channels', ({ metadata, channels }) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const data = {
      audio: { id: 'main', container: 'audio/mp4', codec: 'mp4a.40.5', metadata },
    } as BufferCodecsData;
    applyAudioCodecFallback(data, vi.fn());
    expect(data.audio?.metadata?.channelCount).toBe(channels);
  });

  it('leaves data without audio or with a playable codec alone', () => {
    const log = vi.fn();
    const videoOnly = { video: { id: 'main', container: 'video/mp4', codec: 'avc1' } };
    applyAudioCodecFallback(videoOnly as BufferCodecsData, log);
    const lc = { audio: { id: 'main', container: 'audio/mp4', codec: 'mp4a.40.2' } };
    applyAudioCodecFallback(lc as BufferCodecsData, log);
    expect(log).not.toHaveBeenCalled();
    expect(lc.audio.codec).toBe('mp4a.40.2');
  });

  it('creates later audio buffers for the remapped type and logs each', () => {
    const log = vi.fn();
    const remove = installSourceBufferRemap(log);
    const source = new MediaSource();
    expect(source.addSourceBuffer('audio/mp4;codecs="mp4a.40.5"')).toEqual({
      madeFor: 'audio/mp4;codecs="mp4a.40.2"',
    });
    expect(source.addSourceBuffer('video/mp4;codecs="avc1.64001f,mp4a.40.5"')).toEqual({
      madeFor: 'video/mp4;codecs="avc1.64001f,mp4a.40.5"',
    });
    expect(log.mock.calls).toEqual([
      [
        'recovery',
        'Remapped audio SourceBuffer codec',
        'audio/mp4;codecs="mp4a.40.5" -> audio/mp4;codecs="mp4a.40.2"',
      ],
    ]);
    remove();
    expect(source.addSourceBuffer('audio/mp4;codecs="mp4a.40.5"')).toEqual({
      madeFor: 'audio/mp4;codecs="mp4a.40.5"',
    });
  });

  it('asks the managed source about the buffers it makes, and restores both', () => {
    const Standard = MediaSource;
    // The managed source inherits its buffer creation and accepts HE-AAC itself.
    class Managed extends (Standard as unknown as ReturnType<typeof mediaSourceClass>) {
      static override isTypeSupported(type: string) {
        return type.includes('mp4a');
      }
    }
    vi.stubGlobal('ManagedMediaSource', Managed);
    const original = creationOn(Standard.prototype);
    const log = vi.fn();
    const remove = installSourceBufferRemap(log);
    expect(new Managed().addSourceBuffer('audio/mp4;codecs="mp4a.40.5"')).toEqual({
      madeFor: 'audio/mp4;codecs="mp4a.40.5"',
    });
    expect(new Standard().addSourceBuffer('audio/mp4;codecs="mp4a.40.5"')).toEqual({
      madeFor: 'audio/mp4;codecs="mp4a.40.2"',
    });
    remove();
    expect(Object.prototype.hasOwnProperty.call(Managed.prototype, 'addSourceBuffer')).toBe(false);
    expect(creationOn(Standard.prototype)).toBe(original);
  });

  it('leaves a wrapper installed over its own in place when removed', () => {
    const removeFirst = installSourceBufferRemap(vi.fn());
    const first = creationOn(MediaSource.prototype);
    const removeSecond = installSourceBufferRemap(vi.fn());
    const second = creationOn(MediaSource.prototype);
    removeFirst();
    expect(creationOn(MediaSource.prototype)).toBe(second);
    // The second puts back what it replaced.
    removeSecond();
    expect(creationOn(MediaSource.prototype)).toBe(first);
  });

  it('writes the note for an audio buffer failure that a remap would fix', () => {
    expect(
      audioRemapNote({ sourceBufferName: 'audio', mimeType: 'audio/mp4;codecs="mp4a.40.5"' }),
    ).toBe('audio/mp4;codecs="mp4a.40.5" -> audio/mp4;codecs="mp4a.40.2"');
    expect(
      audioRemapNote({ sourceBufferName: 'video', mimeType: 'audio/mp4;codecs="mp4a.40.5"' }),
    ).toBeUndefined();
    expect(
      audioRemapNote({ sourceBufferName: 'audio', mimeType: 'audio/mp4;codecs="mp4a.40.2"' }),
    ).toBeUndefined();
    expect(audioRemapNote({ sourceBufferName: 'audio' })).toBeUndefined();
    expect(audioRemapNote(null)).toBeUndefined();
  });

  it('finds HEVC through any of its probe types', () => {
    expect(hevcSupported()).toBe(true);
    vi.stubGlobal('MediaSource', mediaSourceClass(['video/mp4;codecs="avc1.64001f"']));
    expect(hevcSupported()).toBe(false);
    vi.stubGlobal('MediaSource', undefined);
    expect(hevcSupported()).toBe(false);
  });
});
