// What the programme detail and the channel info panel derive from a programme or a channel's
// schedule at a given time, and the short texts they show. No React here.
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { programProgress } from './time-grid';

const MINUTE = 60_000;

export function isAiring(program: Program, now: number): boolean {
  return program.startTime <= now && now < program.endTime;
}

export function isFuture(program: Program, now: number): boolean {
  return program.startTime > now;
}

/** Length in whole minutes, rounded to the nearest. */
export function durationMinutes(program: Program): number {
  return Math.round((program.endTime - program.startTime) / MINUTE);
}

/** '12 min left': the minutes to the end, rounded up. */
export function minutesLeftText(program: Program, now: number): string {
  return `${Math.max(0, Math.ceil((program.endTime - now) / MINUTE))} min left`;
}

export interface ChannelSchedule {
  current: Program | null;
  next: Program | null;
  /** Of the current programme, 0 to 100; 0 without one. */
  progress: number;
}

/** What is on at `now` and what comes after it. */
export function channelSchedule(
  programs: readonly Program[] | undefined,
  now: number,
): ChannelSchedule {
  const list = programs ?? [];
  const current = list.find((program) => isAiring(program, now)) ?? null;
  const next =
    current === null
      ? (list.find((program) => program.startTime > now) ?? null)
      : (list.find((program) => program.startTime >= current.endTime) ?? null);
  return { current, next, progress: current === null ? 0 : programProgress(current, now) };
}

/**
 * Up to two letters standing in for a missing logo: the first letters of the first two words of
 * the name, or its first two letters when it is one word.
 */
export function channelInitials(name: string): string {
  const words = name.match(/[\p{L}\p{N}]+/gu) ?? [];
  const [first, second] = words;
  if (first === undefined) return 'TV';
  const letters =
    second === undefined
      ? Array.from(first).slice(0, 2)
      : [Array.from(first)[0], Array.from(second)[0]];
  return letters.join('').toLocaleUpperCase();
}

/** The provider's channel number, when it gives one. */
export function channelNumberText(channel: Pick<Channel, 'number'>): string | null {
  return Number.isFinite(channel.number) && channel.number > 0 ? String(channel.number) : null;
}

/** The hover text: the shown name, and the name as the provider wrote it when that differs. */
export function fullNameTitle(raw: string, shown: string): string {
  const trimmed = raw.trim();
  return trimmed === '' || trimmed === shown ? shown : `${shown}\n${trimmed}`;
}

/** A programme's title for a heading; an empty one is named as such rather than left blank. */
export function shownTitle(title: string): { text: string; placeholder: boolean } {
  return title.trim() === ''
    ? { text: 'Untitled program', placeholder: true }
    : { text: title, placeholder: false };
}

/** A channel's display name, or a stand-in when the provider gave it none. */
export function shownChannelName(name: string): string {
  return name.trim() === '' ? 'Unnamed channel' : name;
}
