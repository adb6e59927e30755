// The one state of the guide: the active connection's catalogue and programs, the filtered list
// the grid shows, the filters, favourites, keyboard focus and the programme opened in the detail.
// Views read single fields and change them only through the actions below. Every action runs
// synchronously on the page thread and replaces its fields in one update, so the new state is
// readable as soon as it returns. Channel lists and program maps are replaced, never changed in
// place: the filters keep per-list caches that rely on it.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { Program } from '../guide-data/program';
import type { Channel, GuideData, ProgramsByGuideKey } from '../sources/channel';
import { guideChannelsOf } from '../guide-data/guide-channels';
import { foldAndStripStyled, type QualityTag } from './channel-names';
import { matchChannelsByName } from './guide-name-matching';
import { programsKey, shiftedPrograms } from './guide-shift';
import { compareCodeUnits, groupsByRegion, type RegionCategoryMap } from './regions';
import {
  readFavorites,
  readRecentList,
  readSavedFilters,
  setListsConnection,
  writeFavorites,
  writeSavedFilters,
  type SavedFilters,
} from './user-lists';

export type FocusDirection = 'up' | 'down' | 'left' | 'right';

export interface GuideState {
  /** The catalogue as loaded, in source order. */
  allChannels: Channel[];
  /** What the grid shows: every filter, the search included. */
  channels: Channel[];
  /** The same filters without the search (the mini guide browses this). */
  channelsNoSearch: Channel[];
  /** The programmes as the guide gave them, under their guide keys. */
  guidePrograms: ProgramsByGuideKey;
  /** The active connection's guide offset in hours, added to every channel's own shift. */
  guideOffsetHours: number;
  /** What every view reads: the guide's programmes moved by their shifts, under `programsKey`. */
  programsByChannel: ProgramsByGuideKey;
  selectedProgram: Program | null;
  selectedChannel: Channel | null;
  /** Index into `channels`; -1 when no row is focused. */
  focusedChannelIndex: number;
  focusedProgramId: string | null;
  /** The time column kept through a run of up and down moves, in milliseconds. */
  focusReferenceTime: number | null;
  epgLoaded: boolean;
  /** Channels of the last guide handed in whose programmes were found by name, not by key. */
  channelsMatchedByName: number;
  /** Distinct non-empty groups of the catalogue, in code-unit order. */
  groups: string[];
  regionCategoryMap: RegionCategoryMap;
  selectedRegion: string | null;
  selectedCategory: string | null;
  favorites: ReadonlySet<string>;
  showFavoritesOnly: boolean;
  showRecentOnly: boolean;
  showWithGuideOnly: boolean;
  showHDOnly: boolean;
  searchQuery: string;
}

export interface GuideActions {
  setEPGData: (data: GuideData) => void;
  mergeEPG: (update: ReadonlyMap<string, Program[]>) => void;
  /** Moves every channel's programmes by the connection's offset, in hours; the guide stays. */
  setGuideOffset: (hours: number) => void;
  switchConnection: (connectionId: string) => void;
  selectProgram: (program: Program | null, channel?: Channel | null) => void;
  setFocus: (index: number, programId: string | null) => void;
  /** `now` is the caller's current time in milliseconds. */
  moveFocus: (direction: FocusDirection, now: number) => void;
  setSelectedRegion: (region: string | null) => void;
  setSelectedCategory: (category: string | null) => void;
  setShowFavoritesOnly: (on: boolean) => void;
  setShowRecentOnly: (on: boolean) => void;
  setShowWithGuideOnly: (on: boolean) => void;
  setShowHDOnly: (on: boolean) => void;
  setSearchQuery: (query: string) => void;
  toggleFavorite: (channelId: string) => void;
  setFavorites: (favorites: ReadonlySet<string>) => void;
}

export type GuideStore = GuideState & GuideActions;

/** What the filter pipeline works on. */
export interface FilterInput {
  channels: readonly Channel[];
  region: string | null;
  category: string | null;
  regionCategoryMap: ReadonlyMap<string, readonly string[]>;
  favorites: ReadonlySet<string>;
  showFavoritesOnly: boolean;
  showRecentOnly: boolean;
  showWithGuideOnly: boolean;
  showHDOnly: boolean;
  searchQuery: string;
  programsByChannel: ReadonlyMap<string, readonly Program[]>;
}

export const highDefinitionTags: ReadonlySet<QualityTag> = new Set<QualityTag>([
  'HD',
  'FHD',
  'UHD',
  '4K',
  '8K',
]);

// By raw name, never evicted: the tags of a name are looked at once per process.
const highDefinitionByName = new Map<string, boolean>();

/** Whether the channel's name carries an HD, FHD, UHD, 4K or 8K tag. */
export function isHighDefinition(channel: Pick<Channel, 'name'>): boolean {
  let result = highDefinitionByName.get(channel.name);
  if (result === undefined) {
    result = hasHighDefinitionTag(channel.name);
    highDefinitionByName.set(channel.name, result);
  }
  return result;
}

// Tag detection only ever hides a high-definition tag behind a stronger one, so a name has one
// of them exactly when one of their patterns matches; a single test replaces the tag table walk.
const highDefinitionPattern = /\b(?:8K|4K|UHD|FHD|HD)\b/i;

function hasHighDefinitionTag(raw: string): boolean {
  return highDefinitionPattern.test(foldAndStripStyled(raw));
}

/**
 * What the filters need of each channel of one catalogue, by position: the lower-case name for
 * the search, and the HD+ and with-guide answers as they are first asked for. Built once per
 * channel list and kept as long as that list lives, so a keystroke or a toggle is one pass over
 * plain arrays.
 */
interface CatalogueIndex {
  lowerNames: string[];
  /** Per position: 0 not yet known, 1 no, 2 yes. */
  highDefinition: Uint8Array;
  /** The same for having programs; valid for `guidePrograms` only. */
  withGuide: Uint8Array;
  guidePrograms: ReadonlyMap<string, readonly Program[]> | null;
}

const catalogueIndexes = new WeakMap<readonly Channel[], CatalogueIndex>();

function catalogueIndex(channels: readonly Channel[]): CatalogueIndex {
  let index = catalogueIndexes.get(channels);
  // Lists handed to the store are never changed afterwards; a grown list is a caller's slip.
  if (index?.lowerNames.length !== channels.length) {
    index = {
      lowerNames: channels.map((channel) => channel.name.toLowerCase()),
      highDefinition: new Uint8Array(channels.length),
      withGuide: new Uint8Array(channels.length),
      guidePrograms: null,
    };
    catalogueIndexes.set(channels, index);
  }
  return index;
}

/** Each channel's raw name in lower case, by position; kept as long as the list lives. */
export function lowerCaseNames(channels: readonly Channel[]): readonly string[] {
  return catalogueIndex(channels).lowerNames;
}

// A region's list is the same array until the catalogue changes; its lookup set follows it.
const regionGroupSets = new WeakMap<readonly string[], ReadonlySet<string>>();

function groupSetOf(list: readonly string[]): ReadonlySet<string> {
  let set = regionGroupSets.get(list);
  if (set === undefined) {
    set = new Set(list);
    regionGroupSets.set(list, set);
  }
  return set;
}

interface Filtered {
  channels: Channel[];
  channelsNoSearch: Channel[];
}

/**
 * The pipeline with and without the search at once. Every stage only drops channels, so the
 * order in which they are tested does not change the result: they run fused in one pass, the
 * cheap and selective ones first, and the recently-watched order is applied to what is left.
 */
function filterBoth(input: FilterInput, withoutSearch: boolean): Filtered {
  const { channels: all, favorites, programsByChannel } = input;
  const { showFavoritesOnly, showWithGuideOnly, showHDOnly } = input;
  const index = catalogueIndex(all);
  const { lowerNames, highDefinition, withGuide } = index;
  if (showWithGuideOnly && index.guidePrograms !== programsByChannel) {
    withGuide.fill(0);
    index.guidePrograms = programsByChannel;
  }

  let recentPosition: Map<string, number> | null = null;
  if (input.showRecentOnly) {
    recentPosition = new Map();
    for (const [position, entry] of readRecentList().entries()) {
      if (!recentPosition.has(entry.channelId)) recentPosition.set(entry.channelId, position);
    }
  }

  const query = input.searchQuery.toLowerCase();
  let category: string | null = null;
  let regionGroups: ReadonlySet<string> | null = null;
  if (input.region !== null) {
    if (input.category !== null) category = input.category;
    else {
      const list = input.regionCategoryMap.get(input.region);
      if (list !== undefined) regionGroups = groupSetOf(list);
    }
  }

  const filtering =
    showFavoritesOnly ||
    recentPosition !== null ||
    showWithGuideOnly ||
    showHDOnly ||
    category !== null ||
    regionGroups !== null;
  if (!filtering && query === '') {
    const copy = all.slice();
    return { channels: copy, channelsNoSearch: copy };
  }

  const searched: Channel[] = [];
  const unsearched: Channel[] = [];
  for (let position = 0; position < all.length; position++) {
    const channel = all[position];
    if (channel === undefined) continue;
    if (filtering) {
      if (showFavoritesOnly && !favorites.has(channel.id)) continue;
      if (recentPosition !== null && !recentPosition.has(channel.id)) continue;
      if (category !== null && channel.group !== category) continue;
      if (
        regionGroups !== null &&
        (channel.group === undefined || !regionGroups.has(channel.group))
      )
        continue;
      if (showWithGuideOnly) {
        let known = withGuide[position];
        if (known === 0) {
          known = programsByChannel.get(programsKey(channel))?.length ? 2 : 1;
          withGuide[position] = known;
        }
        if (known === 1) continue;
      }
      if (showHDOnly) {
        let known = highDefinition[position];
        if (known === 0) {
          // Hashing 100,000 names into the by-name memo costs more than the test itself.
          known = hasHighDefinitionTag(channel.name) ? 2 : 1;
          highDefinition[position] = known;
        }
        if (known === 1) continue;
      }
    }
    if (query === '') searched.push(channel);
    else {
      if (withoutSearch) unsearched.push(channel);
      if (lowerNames[position]?.includes(query) === true) searched.push(channel);
    }
  }
  if (recentPosition !== null) {
    const positions = recentPosition;
    const byRecency = (a: Channel, b: Channel) =>
      (positions.get(a.id) ?? 0) - (positions.get(b.id) ?? 0);
    searched.sort(byRecency);
    unsearched.sort(byRecency);
  }
  // Without a search both lists are the same.
  return {
    channels: searched,
    channelsNoSearch: withoutSearch && query !== '' ? unsearched : searched,
  };
}

/**
 * Favourites, recently watched (which also orders the result, most recent first), with guide,
 * HD+, search on the raw name, then region and category.
 */
export function filterChannels(input: FilterInput): Channel[] {
  return filterBoth(input, false).channels;
}

/** The distinct non-empty groups of the channels, in code-unit order. */
export function collectGroups(channels: readonly Channel[]): string[] {
  const groups = new Set<string>();
  for (const { group } of channels) if (group !== undefined && group !== '') groups.add(group);
  return [...groups].sort(compareCodeUnits);
}

export interface Focus {
  focusedChannelIndex: number;
  focusedProgramId: string | null;
}

function programAiring(programs: readonly Program[] | undefined, time: number): Program | null {
  if (programs === undefined) return null;
  for (const program of programs) {
    if (program.startTime <= time && time < program.endTime) return program;
  }
  return programs[0] ?? null;
}

/** Row 0 and its programme airing at `now` (else its first); no row for an empty list. */
export function initialFocus(
  channels: readonly Channel[],
  programsByChannel: ReadonlyMap<string, readonly Program[]>,
  now: number,
): Focus {
  const first = channels[0];
  if (first === undefined) return { focusedChannelIndex: -1, focusedProgramId: null };
  const program = programAiring(programsByChannel.get(programsKey(first)), now);
  return { focusedChannelIndex: 0, focusedProgramId: program?.id ?? null };
}

const midpoint = (program: Program): number =>
  program.startTime + (program.endTime - program.startTime) / 2;

function savedFiltersOf(state: GuideState): SavedFilters {
  return {
    selectedRegion: state.selectedRegion,
    selectedCategory: state.selectedCategory,
    showFavoritesOnly: state.showFavoritesOnly,
    showWithGuideOnly: state.showWithGuideOnly,
    showHDOnly: state.showHDOnly,
    showRecentOnly: state.showRecentOnly,
  };
}

function filterInputOf(state: GuideState): FilterInput {
  return {
    channels: state.allChannels,
    region: state.selectedRegion,
    category: state.selectedCategory,
    regionCategoryMap: state.regionCategoryMap,
    favorites: state.favorites,
    showFavoritesOnly: state.showFavoritesOnly,
    showRecentOnly: state.showRecentOnly,
    showWithGuideOnly: state.showWithGuideOnly,
    showHDOnly: state.showHDOnly,
    searchQuery: state.searchQuery,
    programsByChannel: state.programsByChannel,
  };
}

type Recomputed = Pick<
  GuideState,
  'channels' | 'channelsNoSearch' | 'focusedChannelIndex' | 'focusedProgramId'
>;

/** Both lists and the focus for the state with `changes` applied; the reference time stays. */
function recomputed(state: GuideState, changes: Partial<GuideState>): Recomputed {
  const next = { ...state, ...changes };
  const filtered = filterBoth(filterInputOf(next), true);
  return {
    ...filtered,
    ...initialFocus(filtered.channels, next.programsByChannel, Date.now()),
  };
}

function emptyCatalogue(): Omit<GuideState, keyof SavedFilters | 'favorites'> {
  return {
    allChannels: [],
    channels: [],
    channelsNoSearch: [],
    guidePrograms: new Map(),
    guideOffsetHours: 0,
    programsByChannel: new Map(),
    selectedProgram: null,
    selectedChannel: null,
    focusedChannelIndex: -1,
    focusedProgramId: null,
    focusReferenceTime: null,
    epgLoaded: false,
    channelsMatchedByName: 0,
    groups: [],
    regionCategoryMap: new Map(),
    searchQuery: '',
  };
}

/** A new store holding the favourites and saved filters of the lists' current connection. */
export function createGuideStore(): StoreApi<GuideStore> {
  return createStore<GuideStore>()((set, get) => {
    // The filter setters: recompute, then save the six values of the new state. The state is
    // updated first so that a storage refusal reaches the caller with the new filter in force.
    const setFilter = (changes: Partial<SavedFilters>): void => {
      set((state) => ({ ...changes, ...recomputed(state, changes) }));
      writeSavedFilters(savedFiltersOf(get()));
    };

    const replaceFavorites = (favorites: ReadonlySet<string>): void => {
      set((state) =>
        state.showFavoritesOnly
          ? { favorites, ...recomputed(state, { favorites }) }
          : { favorites },
      );
      writeFavorites(favorites);
    };

    return {
      ...emptyCatalogue(),
      ...readSavedFilters(),
      favorites: readFavorites(),

      setEPGData: (guide) => {
        const matches = matchChannelsByName(
          guide.channels,
          guide.programs,
          guideChannelsOf(guide.programs),
        );
        const data =
          matches.channelCount === 0
            ? guide
            : { ...guide, programs: new Map([...guide.programs, ...matches.programs]) };
        const programsByChannel = shiftedPrograms(
          data.programs,
          data.channels,
          get().guideOffsetHours,
        );
        const groups = collectGroups(data.channels);
        const regionCategoryMap = groupsByRegion(groups);
        const saved = readSavedFilters();
        // A saved region or category that this catalogue lacks is not applied, but stays saved
        // for a later load that has it.
        const selectedRegion =
          saved.selectedRegion !== null && regionCategoryMap.has(saved.selectedRegion)
            ? saved.selectedRegion
            : null;
        const selectedCategory =
          selectedRegion !== null &&
          saved.selectedCategory !== null &&
          (regionCategoryMap.get(selectedRegion)?.includes(saved.selectedCategory) ?? false)
            ? saved.selectedCategory
            : null;
        const filtered = filterChannels({
          channels: data.channels,
          region: selectedRegion,
          category: selectedCategory,
          regionCategoryMap,
          favorites: get().favorites,
          showFavoritesOnly: saved.showFavoritesOnly,
          showRecentOnly: saved.showRecentOnly,
          showWithGuideOnly: saved.showWithGuideOnly,
          showHDOnly: saved.showHDOnly,
          searchQuery: '',
          programsByChannel,
        });
        set({
          allChannels: data.channels,
          channels: filtered,
          channelsNoSearch: filtered,
          guidePrograms: data.programs,
          programsByChannel,
          groups,
          regionCategoryMap,
          selectedRegion,
          selectedCategory,
          showFavoritesOnly: saved.showFavoritesOnly,
          showRecentOnly: saved.showRecentOnly,
          showWithGuideOnly: saved.showWithGuideOnly,
          showHDOnly: saved.showHDOnly,
          epgLoaded: data.programs.size > 0,
          channelsMatchedByName: matches.channelCount,
          ...initialFocus(filtered, programsByChannel, Date.now()),
        });
      },

      mergeEPG: (update) => {
        set((state) => {
          const guidePrograms = new Map(state.guidePrograms);
          for (const [key, programs] of update) guidePrograms.set(key, programs);
          // Found by name: held under the channel's own key, then moved like any other.
          const matches = matchChannelsByName(state.allChannels, update, guideChannelsOf(update));
          for (const [key, programs] of matches.programs) guidePrograms.set(key, programs);
          const programsByChannel = shiftedPrograms(
            guidePrograms,
            state.allChannels,
            state.guideOffsetHours,
          );
          return {
            guidePrograms,
            programsByChannel,
            epgLoaded: true,
            channelsMatchedByName: matches.channelCount,
            ...recomputed(state, { programsByChannel }),
          };
        });
      },

      // Programme ids keep the guide's times, so the focus stays where it was; an open detail is
      // given its programme's moved copy.
      setGuideOffset: (requested) => {
        const hours = Number.isFinite(requested) ? requested : 0;
        set((state) => {
          if (hours === state.guideOffsetHours) return {};
          const programsByChannel = shiftedPrograms(state.guidePrograms, state.allChannels, hours);
          const { selectedProgram, selectedChannel } = state;
          const moved =
            selectedProgram === null || selectedChannel === null
              ? undefined
              : programsByChannel
                  .get(programsKey(selectedChannel))
                  ?.find((program) => program.id === selectedProgram.id);
          return {
            guideOffsetHours: hours,
            programsByChannel,
            ...(moved === undefined ? {} : { selectedProgram: moved }),
          };
        });
      },

      switchConnection: (connectionId) => {
        setListsConnection(connectionId);
        const favorites = readFavorites();
        const saved = readSavedFilters();
        set({ ...emptyCatalogue(), ...saved, favorites });
      },

      selectProgram: (program, channel) => {
        if (program === null) {
          set({ selectedProgram: null, selectedChannel: null });
          return;
        }
        const owner =
          channel ??
          get().channels.find((entry) => programsKey(entry) === program.channelId) ??
          null;
        set({ selectedProgram: program, selectedChannel: owner });
      },

      setFocus: (index, programId) => {
        set({ focusedChannelIndex: index, focusedProgramId: programId, focusReferenceTime: null });
      },

      moveFocus: (direction, now) => {
        const { channels, programsByChannel, focusedChannelIndex, focusedProgramId } = get();
        if (channels.length === 0) return;
        const row = channels[focusedChannelIndex];
        const rowPrograms =
          row === undefined ? [] : (programsByChannel.get(programsKey(row)) ?? []);
        const position =
          focusedProgramId === null
            ? -1
            : rowPrograms.findIndex((program) => program.id === focusedProgramId);
        const focused = rowPrograms[position];

        if (direction === 'left' || direction === 'right') {
          if (focused === undefined) return;
          const step = direction === 'left' ? -1 : 1;
          const next = rowPrograms[Math.min(Math.max(position + step, 0), rowPrograms.length - 1)];
          if (next === undefined) return;
          set({ focusedProgramId: next.id, focusReferenceTime: midpoint(next) });
          return;
        }

        const reference =
          get().focusReferenceTime ?? (focused === undefined ? now : midpoint(focused));
        const last = channels.length - 1;
        const index =
          focusedChannelIndex < 0
            ? 0
            : direction === 'up'
              ? Math.max(focusedChannelIndex - 1, 0)
              : Math.min(focusedChannelIndex + 1, last);
        const target = channels[index];
        const program =
          target === undefined
            ? null
            : programAiring(programsByChannel.get(programsKey(target)), reference);
        set({
          focusedChannelIndex: index,
          focusedProgramId: program?.id ?? null,
          focusReferenceTime: reference,
        });
      },

      setSelectedRegion: (region) => {
        setFilter({ selectedRegion: region, selectedCategory: null });
      },
      setSelectedCategory: (category) => {
        setFilter({ selectedCategory: category });
      },
      setShowFavoritesOnly: (on) => {
        setFilter({ showFavoritesOnly: on });
      },
      setShowRecentOnly: (on) => {
        setFilter({ showRecentOnly: on });
      },
      setShowWithGuideOnly: (on) => {
        setFilter({ showWithGuideOnly: on });
      },
      setShowHDOnly: (on) => {
        setFilter({ showHDOnly: on });
      },

      // The search text is never saved, and the list without it does not change.
      setSearchQuery: (query) => {
        set((state) => {
          const channels = filterChannels({ ...filterInputOf(state), searchQuery: query });
          return {
            searchQuery: query,
            channels,
            ...initialFocus(channels, state.programsByChannel, Date.now()),
          };
        });
      },

      toggleFavorite: (channelId) => {
        const favorites = new Set(get().favorites);
        if (!favorites.delete(channelId)) favorites.add(channelId);
        replaceFavorites(favorites);
      },

      setFavorites: (favorites) => {
        replaceFavorites(new Set(favorites));
      },
    };
  });
}

/** The application's guide store, created when the interface starts. */
export const guideStore = createGuideStore();
