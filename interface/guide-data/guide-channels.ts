/**
 * The `channel` elements of a guide: each channel id with its display names, in document order.
 * They let the catalogue find a channel's programmes by name when its guide key matches nothing.
 * Every reader (worker, page and host) applies the same rules and bounds: ids and names are
 * trimmed, empty ones skipped; the first element of an id wins; a channel keeps at most
 * `GUIDE_CHANNEL_LIMITS.namesPerChannel` names, names longer than `nameLength` are skipped, and
 * elements past `channels` are ignored, so a hostile guide cannot grow this without end.
 */
import { type ProgramsByKey } from './guide-programs.ts';

/** Display names per channel id, ids in document order. */
export type GuideChannels = Map<string, string[]>;

/** The same as plain pairs, for the worker boundary and the cache. */
export type GuideChannelPairs = [string, string[]][];

export const GUIDE_CHANNEL_LIMITS = {
  channels: 100_000,
  namesPerChannel: 8,
  /** In UTF-16 units, measured after trimming. */
  nameLength: 256,
} as const;

/** Collects `channel` elements as a reader meets them, under the shared rules. */
export class GuideChannelCollector {
  readonly channels: GuideChannels = new Map();

  add(id: string, names: Iterable<string>): void {
    const key = id.trim();
    if (key === '' || this.channels.has(key)) return;
    if (this.channels.size >= GUIDE_CHANNEL_LIMITS.channels) return;
    const kept: string[] = [];
    for (const raw of names) {
      if (kept.length >= GUIDE_CHANNEL_LIMITS.namesPerChannel) break;
      const name = raw.trim();
      if (name !== '' && name.length <= GUIDE_CHANNEL_LIMITS.nameLength) kept.push(name);
    }
    this.channels.set(key, kept);
  }
}

/** One guide that could not be loaded while others were. */
export interface GuideFailure {
  /** The guide's host or file name; never its query, which may hold a password. */
  label: string;
  message: string;
}

interface GuideExtras {
  channels?: GuideChannels;
  failures?: readonly GuideFailure[];
  /** The whole guide, when the map holds only part of it so far. */
  whole?: Promise<ProgramsByKey>;
}

// Programs maps are handed around as they are (store, cache, reminders); what was read beside
// them travels in this table, held no longer than the map itself.
const extrasByPrograms = new WeakMap<ReadonlyMap<string, unknown>, GuideExtras>();

/** Records what was read beside `programs`; returns `programs`. */
export function withGuideExtras<T extends ReadonlyMap<string, unknown>>(
  programs: T,
  extras: GuideExtras,
): T {
  extrasByPrograms.set(programs, { ...extrasByPrograms.get(programs), ...extras });
  return programs;
}

/** The channel elements read with `programs`; empty when the reader kept none. */
export function guideChannelsOf(programs: ReadonlyMap<string, unknown>): GuideChannels {
  return extrasByPrograms.get(programs)?.channels ?? new Map<string, string[]>();
}

/** The guides of a several-guide load that failed while others loaded. */
export function guideFailuresOf(programs: ReadonlyMap<string, unknown>): readonly GuideFailure[] {
  return extrasByPrograms.get(programs)?.failures ?? [];
}

/**
 * The whole guide when `programs` holds only the part of it decoded first; null when `programs`
 * is the whole guide already.
 */
export function wholeGuideOf(
  programs: ReadonlyMap<string, unknown>,
): Promise<ProgramsByKey> | null {
  return extrasByPrograms.get(programs)?.whole ?? null;
}

/**
 * Several guides as one: each key comes from the first guide in `guides` that has it, whichever
 * finished first; channel elements likewise.
 */
export function mergeGuides(guides: readonly ProgramsByKey[]): ProgramsByKey {
  if (guides.length === 1 && guides[0] !== undefined) return guides[0];
  const programs: ProgramsByKey = new Map();
  const channels: GuideChannels = new Map();
  for (const guide of guides) {
    for (const [key, list] of guide) if (!programs.has(key)) programs.set(key, list);
    for (const [id, names] of guideChannelsOf(guide))
      if (!channels.has(id)) channels.set(id, names);
  }
  // Part of a guide merges into part of the merged guide; the whole one follows from the wholes.
  const partial = guides.some((guide) => wholeGuideOf(guide) !== null);
  const whole = partial
    ? Promise.all(guides.map((guide) => wholeGuideOf(guide) ?? Promise.resolve(guide))).then(
        mergeGuides,
      )
    : undefined;
  return withGuideExtras(programs, { channels, ...(whole ? { whole } : {}) });
}
