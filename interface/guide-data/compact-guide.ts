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

/** A span of time in ms since the epoch, `start` included and `end` not. */
export interface TimeSpan {
  start: number;
  end: number;
}

export interface DecodeOptions {
  /** Called between slices of the work; none by default. */
  pause?: Pause;
  /** How long one slice may run before it pauses, in ms. */
  sliceMs?: number;
}

/**
 * Each pause lets the page draw a frame, and in the guide screen that costs 20–50 ms on a slow
 * machine: shorter slices spend most of a load in frames. 30 ms keeps the screen at about 30
 * frames a second and each task below the 50 ms at which it is felt.
 */
const DEFAULT_SLICE_MS = 30;
// The clock is read once per this many programmes, not for each one.
const PROGRAMS_PER_CLOCK_READ = 1024;

const noPause: Pause = () => Promise.resolve();

/** Runs `pause` whenever a slice has run its time; `tick` is called once per programme. */
function sliceTimer({ pause = noPause, sliceMs = DEFAULT_SLICE_MS }: DecodeOptions) {
  let sliceStart = performance.now();
  let untilClock = PROGRAMS_PER_CLOCK_READ;
  return {
    /** True when the caller must await `pause()` now. */
    tick(): boolean {
      untilClock -= 1;
      if (untilClock > 0) return false;
      untilClock = PROGRAMS_PER_CLOCK_READ;
      return performance.now() - sliceStart >= sliceMs;
    },
    async pause(): Promise<void> {
      await pause();
      sliceStart = performance.now();
    },
  };
}

/** The columns read and checked once, with each key's first programme found. */
class GuideColumns {
  readonly columns: Columns;
  /** Where each key's programmes begin; one more entry than there are keys. */
  readonly keyStarts: Uint32Array;
  readonly keys: string[];
  readonly channels: GuideChannels;
  // Start times repeat across channels (the hour, the half hour): each is written as text once.
  private readonly timeTexts = new Map<number, string>();

  constructor(bytes: Uint8Array) {
    this.columns = readColumns(bytes);
    const { keyStrings, keyCounts, titles } = this.columns;
    this.keyStarts = new Uint32Array(keyStrings.length + 1);
    this.keys = new Array<string>(keyStrings.length);
    let program = 0;
    for (let key = 0; key < keyStrings.length; key += 1) {
      this.keys[key] = this.string(keyStrings[key] ?? NO_STRING);
      program += keyCounts[key] ?? 0;
      if (program > titles.length) throw new CompactGuideError('too many programmes');
      this.keyStarts[key + 1] = program;
    }
    // Checked up front, so that a decode that has begun cannot fail half-way.
    const { strings, descriptions, categories } = this.columns;
    for (let index = 0; index < program; index += 1) {
      const title = titles[index] ?? NO_STRING;
      const description = descriptions[index] ?? NO_STRING;
      const category = categories[index] ?? NO_STRING;
      if (
        title >= strings.length ||
        (description !== NO_STRING && description >= strings.length) ||
        (category !== NO_STRING && category >= strings.length)
      ) {
        throw new CompactGuideError('a string index is out of range');
      }
    }
    this.channels = decodeChannels(this.columns, (index) => this.string(index));
  }

  string(index: number): string {
    const value = this.columns.strings[index];
    if (value === undefined) throw new CompactGuideError('a string index is out of range');
    return value;
  }

  program(index: number, channelId: string): Program {
    const { columns } = this;
    const startTime = columns.starts[index] ?? 0;
    let startText = this.timeTexts.get(startTime);
    if (startText === undefined) {
      startText = String(startTime);
      this.timeTexts.set(startTime, startText);
    }
    const record: Program = {
      id: `${channelId}-${startText}`,
      channelId,
      title: this.string(columns.titles[index] ?? NO_STRING),
      startTime,
      endTime: columns.ends[index] ?? 0,
    };
    const description = columns.descriptions[index] ?? NO_STRING;
    const category = columns.categories[index] ?? NO_STRING;
    if (description !== NO_STRING) record.description = this.string(description);
    if (category !== NO_STRING) record.category = this.string(category);
    return record;
  }

  /**
   * Every programme of every key, built in slices. `made` holds, per key and in order, the
   * records made already, for the programmes marked in `madeMarks`.
   */
  async decodeAll(
    options: DecodeOptions,
    made?: readonly Program[][],
    madeMarks?: Uint8Array,
  ): Promise<ProgramsByKey> {
    const timer = sliceTimer(options);
    const programs: ProgramsByKey = new Map();
    for (let key = 0; key < this.keys.length; key += 1) {
      const channelId = this.keys[key] ?? '';
      const first = this.keyStarts[key] ?? 0;
      const list = new Array<Program>((this.keyStarts[key + 1] ?? 0) - first);
      const reused = made?.[key] ?? [];
      let next = 0;
      for (let index = 0; index < list.length; index += 1) {
        if (timer.tick()) await timer.pause();
        const record = madeMarks?.[first + index] === 1 ? reused[next++] : undefined;
        list[index] = record ?? this.program(first + index, channelId);
      }
      programs.set(channelId, list);
    }
    return withGuideExtras(programs, { channels: this.channels });
  }
}

/** Decodes the compact form into programs by guide key; fails with `CompactGuideError`. */
export async function decodeCompactGuide(
  bytes: Uint8Array,
  options: DecodeOptions = {},
): Promise<ProgramsByKey> {
  return new GuideColumns(bytes).decodeAll(options);
}

/** A guide decoded in two steps: what a span of time needs at once, the rest later. */
export interface StagedGuide {
  /**
   * Every key of the guide, in order. A key with programmes touching the span holds just those,
   * in order; any other key holds all of its programmes.
   */
  first: ProgramsByKey;
  /** The whole guide, as `decodeCompactGuide` gives it, reusing the records of `first`; null when `first` is already whole. */
  complete: Promise<ProgramsByKey> | null;
}

/**
 * Decodes the programmes touching `span` first, so a view of that span can be drawn before the
 * rest of a large guide is decoded in slices. Fails with `CompactGuideError` for a damaged form,
 * before anything is returned.
 */
export function decodeCompactGuideInStages(
  bytes: Uint8Array,
  span: TimeSpan,
  options: DecodeOptions = {},
): StagedGuide {
  const guide = new GuideColumns(bytes);
  const { starts, ends } = guide.columns;
  // Marks rather than a sparse array of records, which engines keep in a slow form at this size.
  const madeMarks = new Uint8Array(guide.keyStarts[guide.keys.length] ?? 0);
  const made: Program[][] = [];
  const first: ProgramsByKey = new Map();
  let deferred = false;
  for (let key = 0; key < guide.keys.length; key += 1) {
    const channelId = guide.keys[key] ?? '';
    const from = guide.keyStarts[key] ?? 0;
    const to = guide.keyStarts[key + 1] ?? 0;
    const list: Program[] = [];
    for (let index = from; index < to; index += 1) {
      if ((ends[index] ?? 0) > span.start && (starts[index] ?? 0) < span.end) {
        madeMarks[index] = 1;
        list.push(guide.program(index, channelId));
      }
    }
    // A key with nothing in the span is given whole: which keys have programmes never changes.
    if (list.length === 0) {
      for (let index = from; index < to; index += 1) {
        madeMarks[index] = 1;
        list.push(guide.program(index, channelId));
      }
    } else if (list.length < to - from) {
      deferred = true;
    }
    first.set(channelId, list);
    made.push(list);
  }
  withGuideExtras(first, { channels: guide.channels });
  const later = async (): Promise<ProgramsByKey> => {
    // The rest begins after the caller has had its turn with `first`.
    await (options.pause ?? noPause)();
    return guide.decodeAll(options, made, madeMarks);
  };
  return { first, complete: deferred ? later() : null };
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
