import { type GuideChannelPairs } from './guide-channels.ts';
import { type Program } from './program.ts';
import { parseXmltvTime } from './xmltv-time.ts';

/** A guide's programs per guide key, keys in order of first appearance, each list by `startTime`. */
export type ProgramsByKey = Map<string, Program[]>;

/** The same as plain pairs: what crosses the worker boundary and what the cache stores. */
export type GuidePairs = [string, Program[]][];

/**
 * The guide worker's one answer. Failures travel as a message, never as an exception; `refused`
 * is a document whose entities go past the limits, which no other reader may try.
 */
export type XmltvWorkerAnswer =
  | { kind: 'programs'; pairs: GuidePairs; channels?: GuideChannelPairs }
  | { kind: 'error'; message: string }
  | { kind: 'refused'; message: string };

/** One `programme` element as a reader found it, before the shared rules apply. */
export interface ProgrammeFields {
  channel: string;
  start: string;
  stop: string;
  title: string | undefined;
  description: string | undefined;
  category: string | undefined;
}

const isUnreadable = (time: number): boolean => time === 0 || Number.isNaN(time);

/** The `endTime` of an entry without `stop` until `groupPrograms` gives it the next start. */
export const OPEN_END = Number.POSITIVE_INFINITY;

/**
 * Applies the rules both readers share; `undefined` means the entry is skipped. An entry without
 * `stop` gets `OPEN_END`, which `groupPrograms` resolves.
 */
export function toProgram(fields: ProgrammeFields): Program | undefined {
  const startTime = parseXmltvTime(fields.start);
  const endTime = fields.stop.trim() === '' ? OPEN_END : parseXmltvTime(fields.stop);
  if (isUnreadable(startTime) || isUnreadable(endTime) || fields.channel === '') return undefined;
  const program: Program = {
    id: `${fields.channel}-${startTime}`,
    channelId: fields.channel,
    title: fields.title === undefined || fields.title === '' ? 'No Title' : fields.title,
    startTime,
    endTime,
  };
  if (fields.description) program.description = fields.description;
  if (fields.category) program.category = fields.category;
  return program;
}

/**
 * An entry without `stop` ends where the next later start of its channel begins; the last one of
 * its channel has no end and is dropped. `list` is sorted by `startTime`.
 */
function closeOpenEnds(list: Program[]): Program[] {
  let nextStart = OPEN_END;
  let dropped = false;
  let later: Program | undefined;
  for (const program of list.toReversed()) {
    if (later !== undefined && later.startTime > program.startTime) nextStart = later.startTime;
    later = program;
    if (program.endTime === OPEN_END) {
      program.endTime = nextStart;
      if (nextStart === OPEN_END) dropped = true;
    }
  }
  return dropped ? list.filter((program) => program.endTime !== OPEN_END) : list;
}

/**
 * Groups in document order, then sorts each key once; the sort is stable, so equal starts keep
 * their order. A key whose only entries had no end is left out.
 */
export function groupPrograms(programs: Iterable<Program>): ProgramsByKey {
  const byKey: ProgramsByKey = new Map();
  for (const program of programs) {
    const list = byKey.get(program.channelId);
    if (list) list.push(program);
    else byKey.set(program.channelId, [program]);
  }
  for (const [key, list] of byKey) {
    list.sort((a, b) => a.startTime - b.startTime);
    const closed = closeOpenEnds(list);
    if (closed.length === 0) byKey.delete(key);
    else if (closed !== list) byKey.set(key, closed);
  }
  return byKey;
}
