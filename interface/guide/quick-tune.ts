// Quick Tune's results: the channels whose raw name contains the query, ranked so that exact and
// prefix matches and the user's own channels (recently watched, favourites) come first. Only the
// user's own channels and the first 50 other matches are scored, so a short query over a
// catalogue of 100,000 channels stays a bounded amount of work.
import { lowerCaseNames } from '../catalog/guide-store';
import type { Channel } from '../sources/channel';

export const quickTuneResultLimit = 10;
/** Matches outside favourites and recently watched that are considered at most. */
export const quickTuneOtherLimit = quickTuneResultLimit * 5;

const exactPoints = 300;
const prefixPoints = 200;
const containsPoints = 100;
const recentPoints = 200;
const favoritePoints = 150;

export interface QuickTuneInput {
  /** The whole catalogue, unfiltered, in source order. */
  allChannels: readonly Channel[];
  favorites: ReadonlySet<string>;
  /** Channel ids of the recently watched list, most recent first. */
  recentIds: readonly string[];
  query: string;
}

// Where each channel id sits in a catalogue; built once per catalogue list.
const positionsByCatalogue = new WeakMap<readonly Channel[], ReadonlyMap<string, number>>();

function positionsOf(channels: readonly Channel[]): ReadonlyMap<string, number> {
  let positions = positionsByCatalogue.get(channels);
  if (positions === undefined) {
    const built = new Map<string, number>();
    channels.forEach((channel, position) => {
      if (!built.has(channel.id)) built.set(channel.id, position);
    });
    positions = built;
    positionsByCatalogue.set(channels, positions);
  }
  return positions;
}

function matchPoints(lowerName: string, query: string): number {
  if (lowerName === query) return exactPoints;
  if (lowerName.startsWith(query)) return prefixPoints;
  return lowerName.includes(query) ? containsPoints : 0;
}

interface Candidate {
  channel: Channel;
  score: number;
}

/** At most ten channels, best first; with an empty query the recently watched ones. */
export function quickTuneResults(input: QuickTuneInput): Channel[] {
  const { allChannels, favorites, recentIds } = input;
  const positions = positionsOf(allChannels);

  if (input.query.trim() === '') {
    const recent: Channel[] = [];
    for (const id of recentIds) {
      const position = positions.get(id);
      const channel = position === undefined ? undefined : allChannels[position];
      if (channel !== undefined) recent.push(channel);
      if (recent.length === quickTuneResultLimit) break;
    }
    return recent;
  }

  // The query is not trimmed: a trailing space is part of the search.
  const query = input.query.toLowerCase();
  const lowerNames = lowerCaseNames(allChannels);
  const recentSet = new Set(recentIds);

  // First pass: the user's own channels, in catalogue order.
  const ownPositions = new Set<number>();
  for (const id of [...favorites, ...recentIds]) {
    const position = positions.get(id);
    if (position !== undefined) ownPositions.add(position);
  }
  const candidates: Candidate[] = [];
  const taken = new Set<number>();
  for (const position of [...ownPositions].sort((a, b) => a - b)) {
    const channel = allChannels[position];
    const points = matchPoints(lowerNames[position] ?? '', query);
    if (channel === undefined || points === 0) continue;
    let score = points;
    if (recentSet.has(channel.id)) score += recentPoints;
    if (favorites.has(channel.id)) score += favoritePoints;
    candidates.push({ channel, score });
    taken.add(position);
  }

  // Second pass: everyone else, up to the limit.
  let others = 0;
  for (
    let position = 0;
    position < allChannels.length && others < quickTuneOtherLimit;
    position++
  ) {
    if (taken.has(position)) continue;
    const points = matchPoints(lowerNames[position] ?? '', query);
    const channel = allChannels[position];
    if (points === 0 || channel === undefined) continue;
    candidates.push({ channel, score: points });
    others++;
  }

  // A stable sort: equal scores keep the passes' order.
  candidates.sort((a, b) => b.score - a.score);
  return candidates.slice(0, quickTuneResultLimit).map((candidate) => candidate.channel);
}
