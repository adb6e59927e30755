// Regions group the provider's channel groups by the code before the bar ('US| NEWS',
// 'EXYU| Film'); a category is one raw group name of a region. The picker and the guide store's
// last filter stage work from these rules.
import { groupDisplayName } from './channel-names';

export interface Region {
  /** Stable: stored in the saved filters as the selected region. */
  id: string;
  name: string;
  /** Two-character flag code; no view shows it. */
  flag: string;
  /** Upper-case group prefixes that belong to the region. */
  prefixes: readonly string[];
}

/** From region id to that region's group names, in the catalogue's sorted group order. */
export type RegionCategoryMap = Map<string, string[]>;

const region = (id: string, name: string, flag: string, prefixes: string): Region => ({
  id,
  name,
  flag,
  prefixes: prefixes.split(' '),
});

/** In the picker's order. */
export const regionTable: readonly Region[] = [
  region('us', 'United States', 'US', 'US'),
  region('ca', 'Canada', 'CA', 'CA'),
  region('uk', 'UK & Ireland', 'GB', 'UK IE'),
  region('latam', 'Latin America', 'MX', 'LA MX BR CR BO VE SU'),
  region('western-eu', 'Western Europe', 'EU', 'FR DE AT CH NL BE ES PT IT'),
  region('scandinavia', 'Scandinavia', 'SE', 'SE DK NO FI IS'),
  region(
    'eastern-eu',
    'Eastern Europe',
    'PL',
    'PL GR CY AL HU RO BG CZ SR BH HR MK SI CG EXYU RU LT GE',
  ),
  region('arabic', 'Arabic & Middle East', 'SA', 'AR IL IR KU TR'),
  region('asia', 'South Asia', 'IN', 'ASIA'),
  region('apac', 'Asia-Pacific', 'AU', 'AU NZ SG JP TN PH HK KR TH VI ID MA UZ KZ AM AZ AG'),
  region('africa', 'Africa', 'ZA', 'AFR'),
  region('special', 'Special', '4K', '4K 8K WT TS RX ED RM MC'),
];

export const otherRegionId = 'other';

/** Stands for every group whose prefix no region claims; not part of the table. */
export const otherRegion: Region = { id: otherRegionId, name: 'Other', flag: '??', prefixes: [] };

/** From upper-case prefix to region id. */
export const prefixIndex: ReadonlyMap<string, string> = new Map(
  regionTable.flatMap(({ id, prefixes }) => prefixes.map((prefix) => [prefix.toUpperCase(), id])),
);

/** The code before the first bar, upper-cased; without a bar the whole group, case kept. */
export function groupPrefix(group: string): string {
  const bar = group.indexOf('|');
  return bar === -1 ? group.trim() : group.slice(0, bar).trim().toUpperCase();
}

/** The text after the first bar; without a bar the whole group. Trimmed either way. */
export function categoryPart(group: string): string {
  const bar = group.indexOf('|');
  return (bar === -1 ? group : group.slice(bar + 1)).trim();
}

export function regionOfGroup(group: string): string {
  return prefixIndex.get(groupPrefix(group)) ?? otherRegionId;
}

/** Appends each group to its region's list, keeping the given order. */
export function groupsByRegion(groups: readonly string[]): RegionCategoryMap {
  const map: RegionCategoryMap = new Map();
  for (const group of groups) {
    const id = regionOfGroup(group);
    const list = map.get(id);
    if (list === undefined) map.set(id, [group]);
    else list.push(group);
  }
  return map;
}

const regionsById = new Map(regionTable.map((entry) => [entry.id, entry]));

export function regionById(id: string): Region {
  return regionsById.get(id) ?? otherRegion;
}

/** Plain UTF-16 code-unit order: case-sensitive, no locale collation. */
export function compareCodeUnits(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/** The table's regions present in the map, in table order, then Other when present. */
export function pickerRegions(map: ReadonlyMap<string, readonly string[]>): Region[] {
  const present = regionTable.filter((entry) => map.has(entry.id));
  if (map.has(otherRegionId)) present.push(otherRegion);
  return present;
}

export function pickerCategoryCount(
  map: ReadonlyMap<string, readonly string[]>,
  regionId: string,
): number {
  return map.get(regionId)?.length ?? 0;
}

/** The region's groups in code-unit order, narrowed to those whose part after the bar matches. */
export function pickerCategories(
  map: ReadonlyMap<string, readonly string[]>,
  regionId: string,
  search: string,
): string[] {
  const sorted = [...(map.get(regionId) ?? [])].sort(compareCodeUnits);
  if (search === '') return sorted;
  const needle = search.toLowerCase();
  return sorted.filter((group) => categoryPart(group).toLowerCase().includes(needle));
}

export function pickerLabel(regionId: string | null, category: string | null): string {
  if (regionId === null) return 'All Channels';
  const { name } = regionById(regionId);
  return category === null ? `${name} (all)` : `${name} \u203a ${groupDisplayName(category)}`;
}
