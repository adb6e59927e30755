import { type Program } from './program.ts';
import { parseXmltvTime } from './xmltv-time.ts';

/** A guide's programs per guide key, keys in order of first appearance, each list by `startTime`. */
export type ProgramsByKey = Map<string, Program[]>;

/** The same as plain pairs: what crosses the worker boundary and what the cache stores. */
export type GuidePairs = [string, Program[]][];

/** The guide worker's one answer. Failures travel as a message, never as an exception. */
export type XmltvWorkerAnswer =
  { kind: 'programs'; pairs: GuidePairs } | { kind: 'error'; message: string };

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

/** Applies the rules both readers share; `undefined` means the entry is skipped. */
export function toProgram(fields: ProgrammeFields): Program | undefined {
  const startTime = parseXmltvTime(fields.start);
  const endTime = parseXmltvTime(fields.stop);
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

/** Groups in document order, then sorts each key once; the sort is stable, so equal starts keep their order. */
export function groupPrograms(programs: Iterable<Program>): ProgramsByKey {
  const byKey: ProgramsByKey = new Map();
  for (const program of programs) {
    const list = byKey.get(program.channelId);
    if (list) list.push(program);
    else byKey.set(program.channelId, [program]);
  }
  for (const list of byKey.values()) list.sort((a, b) => a.startTime - b.startTime);
  return byKey;
}
