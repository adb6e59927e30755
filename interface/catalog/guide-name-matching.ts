// Finding a channel's programmes by name when its guide key matches nothing in the guide: the
// guide's `channel` elements name each id, and a channel whose name equals one of those names
// once both are reduced to the same form shows that id's programmes. A key that the guide knows
// is never matched by name, even when it has no programmes.
import type { Program } from '../guide-data/program';
import type { GuideChannels } from '../guide-data/guide-channels';
import { guideKey, type Channel } from '../sources/channel';
import { cleanChannelNameAnyCase, qualityMarkerPattern } from './channel-names';

const combiningMarks = /\p{M}+/gu;
// Like /\s+/g replaced by a space, but a lone space is not replaced by itself, which is costly.
const spacesToCollapse = /\s{2,}|[^\S ]/g;

// Printable ASCII (space to tilde) but the separators a country prefix needs or the rules remove:
// hyphen, slash, colon and vertical bar.
const plainAscii = /^[ -,.0-9;-{}~]*$/;
const nonAscii = /[\u0080-\uffff]/;

/**
 * The form names are compared in: what the display name keeps (no country prefix, quality marker
 * or styled letters), without accents, in lower case, spaces collapsed.
 */
export function matchingName(raw: string): string {
  // Plain ASCII without separators or markers is left as it is by the display name rules, but for
  // spaces and letter case; guides name most channels so, and the rules are costly.
  if (plainAscii.test(raw) && !qualityMarkerPattern.test(raw)) {
    return raw.toLowerCase().replace(spacesToCollapse, ' ').trim();
  }
  let name = cleanChannelNameAnyCase(raw);
  if (nonAscii.test(name)) name = name.normalize('NFD').replace(combiningMarks, '');
  return name.toLowerCase().replace(spacesToCollapse, ' ').trim();
}

/** From matching name to the first guide id in document order that has programmes under it. */
function guideIdsByName(
  guideChannels: GuideChannels,
  programs: ReadonlyMap<string, readonly Program[]>,
): Map<string, string> {
  const byName = new Map<string, string>();
  for (const [id, names] of guideChannels) {
    if (!programs.get(id)?.length) continue;
    for (const name of names) {
      const key = matchingName(name);
      if (key !== '' && !byName.has(key)) byName.set(key, id);
    }
  }
  return byName;
}

// The programmes of a matched guide id, as the channel's own: the views find a programme's
// channel by its guide key.
function underKey(programs: readonly Program[], key: string): Program[] {
  return programs.map((program) => ({
    ...program,
    id: `${key}-${program.startTime}`,
    channelId: key,
  }));
}

export interface NameMatches {
  /** Programmes for the guide keys matched by name, to add beside the guide's own. */
  programs: Map<string, Program[]>;
  /** How many channels were matched by name. */
  channelCount: number;
}

/** The channels whose guide key `programs` and `guideChannels` both lack, matched by name. */
export function matchChannelsByName(
  channels: readonly Channel[],
  programs: ReadonlyMap<string, readonly Program[]>,
  guideChannels: GuideChannels,
): NameMatches {
  const matches: NameMatches = { programs: new Map(), channelCount: 0 };
  if (guideChannels.size === 0) return matches;
  let byName: Map<string, string> | null = null;
  for (const channel of channels) {
    const key = guideKey(channel);
    if (programs.has(key) || guideChannels.has(key)) continue;
    if (matches.programs.has(key)) {
      matches.channelCount += 1;
      continue;
    }
    byName ??= guideIdsByName(guideChannels, programs);
    const id = byName.get(matchingName(channel.name));
    const found = id === undefined ? undefined : programs.get(id);
    if (found === undefined) continue;
    matches.programs.set(key, underKey(found, key));
    matches.channelCount += 1;
  }
  return matches;
}
