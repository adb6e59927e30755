/**
 * The compact form of a read guide, as the host's guide reader writes it (host/src/services/guide/
 * compact_guide.hpp has the layout): one text holding every distinct string once, and per-key
 * columns of indices and times. Decoding builds the same `Program` records the page's own readers
 * build, with repeated titles and categories as one shared string each.
 */
import { withGuideExtras, type GuideChannels } from './guide-channels.ts';
import { type ProgramsByKey } from './guide-programs.ts';
import { type Program } from './program.ts';

const MAGIC = 'VGD1';
const VERSION = 2;
const HEADER_BYTES = 48;
const NO_STRING = 0xffff_ffff;

export class CompactGuideError extends Error {
  constructor(detail: string) {
    super(`The guide data is damaged: ${detail}`);
    this.name = 'CompactGuideError';
  }
}

interface Columns {
  strings: string[];
  keyStrings: Uint32Array;
  keyCounts: Uint32Array;
  titles: Uint32Array;
  descriptions: Uint32Array;
  categories: Uint32Array;
  starts: Float64Array;
  ends: Float64Array;
  channelIds: Uint32Array;
  channelNameCounts: Uint32Array;
  channelNames: Uint32Array;
}

/** When the form was written (ms since the epoch), 0 when it was never cached. */
export function compactGuideWrittenAt(bytes: Uint8Array): number {
  if (bytes.byteLength < HEADER_BYTES) throw new CompactGuideError('too short');
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getFloat64(8, true);
}

function readColumns(bytes: Uint8Array): Columns {
  if (bytes.byteLength < HEADER_BYTES) throw new CompactGuideError('too short');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const magic = String.fromCharCode(...bytes.subarray(0, 4));
  if (magic !== MAGIC || view.getUint32(4, true) !== VERSION) {
    throw new CompactGuideError('unknown format');
  }
  const stringCount = view.getUint32(16, true);
  const keyCount = view.getUint32(20, true);
  const programCount = view.getUint32(24, true);
  const textUnits = view.getUint32(28, true);
  const textBytes = Number(view.getBigUint64(32, true));
  const channelCount = view.getUint32(40, true);
  const channelNameCount = view.getUint32(44, true);

  const columnsEnd =
    HEADER_BYTES +
    4 * (stringCount + 1 + 2 * keyCount + 3 * programCount + 2 * channelCount + channelNameCount);
  const floatsAt = Math.ceil(columnsEnd / 8) * 8;
  const textAt = floatsAt + 16 * programCount;
  if (textAt + textBytes !== bytes.byteLength) throw new CompactGuideError('sizes do not add up');

  let offset = HEADER_BYTES;
  // Views where the buffer lets them be aligned (a buffer of our own always does), else copies.
  const take32 = (count: number): Uint32Array => {
    const at = bytes.byteOffset + offset;
    offset += 4 * count;
    if (at % 4 === 0) return new Uint32Array(bytes.buffer, at, count);
    return new Uint32Array(bytes.slice(offset - 4 * count, offset).buffer);
  };
  const takeF64 = (count: number): Float64Array => {
    const at = bytes.byteOffset + offset;
    offset += 8 * count;
    if (at % 8 === 0) return new Float64Array(bytes.buffer, at, count);
    return new Float64Array(bytes.slice(offset - 8 * count, offset).buffer);
  };

  const stringOffsets = take32(stringCount + 1);
  const keyStrings = take32(keyCount);
  const keyCounts = take32(keyCount);
  const titles = take32(programCount);
  const descriptions = take32(programCount);
  const categories = take32(programCount);
  const channelIds = take32(channelCount);
  const channelNameCounts = take32(channelCount);
  const channelNames = take32(channelNameCount);
  offset = floatsAt;
  const starts = takeF64(programCount);
  const ends = takeF64(programCount);

  const text = new TextDecoder().decode(bytes.subarray(textAt, textAt + textBytes));
  if (text.length !== textUnits) throw new CompactGuideError('its text does not match');
  const strings = new Array<string>(stringCount);
  for (let index = 0; index < stringCount; index += 1) {
    const start = stringOffsets[index] ?? 0;
    const end = stringOffsets[index + 1] ?? 0;
    if (end < start || end > textUnits) throw new CompactGuideError('a string is out of range');
    strings[index] = text.slice(start, end);
  }
  return {
    strings,
    keyStrings,
    keyCounts,
    titles,
    descriptions,
    categories,
    starts,
    ends,
    channelIds,
    channelNameCounts,
    channelNames,
  };
}

/** Yields control to the page between slices, so a large guide does not hold the interface. */
export type Pause = () => Promise<void>;

const PROGRAMS_PER_SLICE = 50_000;

/** Decodes the compact form into programs by guide key; fails with `CompactGuideError`. */
export async function decodeCompactGuide(
  bytes: Uint8Array,
  pause: Pause = () => Promise.resolve(),
): Promise<ProgramsByKey> {
  const columns = readColumns(bytes);
  const { strings } = columns;
  const string = (index: number): string => {
    const value = strings[index];
    if (value === undefined) throw new CompactGuideError('a string index is out of range');
    return value;
  };
  const programs: ProgramsByKey = new Map();
  let program = 0;
  let sliceEnd = PROGRAMS_PER_SLICE;
  for (let key = 0; key < columns.keyStrings.length; key += 1) {
    const channelId = string(columns.keyStrings[key] ?? NO_STRING);
    const count = columns.keyCounts[key] ?? 0;
    if (program + count > columns.titles.length) throw new CompactGuideError('too many programmes');
    const list: Program[] = new Array<Program>(count);
    for (let index = 0; index < count; index += 1, program += 1) {
      if (program === sliceEnd) {
        await pause();
        sliceEnd += PROGRAMS_PER_SLICE;
      }
      const startTime = columns.starts[program] ?? 0;
      const record: Program = {
        id: `${channelId}-${startTime}`,
        channelId,
        title: string(columns.titles[program] ?? NO_STRING),
        startTime,
        endTime: columns.ends[program] ?? 0,
      };
      const description = columns.descriptions[program] ?? NO_STRING;
      const category = columns.categories[program] ?? NO_STRING;
      if (description !== NO_STRING) record.description = string(description);
      if (category !== NO_STRING) record.category = string(category);
      list[index] = record;
    }
    programs.set(channelId, list);
  }
  return withGuideExtras(programs, { channels: decodeChannels(columns, string) });
}

function decodeChannels(columns: Columns, string: (index: number) => string): GuideChannels {
  const channels: GuideChannels = new Map();
  let name = 0;
  for (let channel = 0; channel < columns.channelIds.length; channel += 1) {
    const count = columns.channelNameCounts[channel] ?? 0;
    if (name + count > columns.channelNames.length) {
      throw new CompactGuideError('too many channel names');
    }
    const names = new Array<string>(count);
    for (let index = 0; index < count; index += 1, name += 1) {
      names[index] = string(columns.channelNames[name] ?? NO_STRING);
    }
    const id = string(columns.channelIds[channel] ?? NO_STRING);
    if (!channels.has(id)) channels.set(id, names);
  }
  return channels;
}
