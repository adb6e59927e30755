import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Program } from '../guide-data/program';
import type { Channel, GuideData } from '../sources/channel';
import type * as StoreModule from './guide-store';
import type * as ListsModule from './user-lists';
import { nameAndTags } from './channel-names';
import { programsKey } from './guide-shift';

let store: typeof StoreModule;
let lists: typeof ListsModule;

// Fresh list contexts per test, as at start-up.
beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  lists = await import('./user-lists');
  store = await import('./guide-store');
});

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const HOUR = 3_600_000;
const MINUTE = 60_000;
const base = Date.UTC(2025, 2, 1);
/** A time of the test day, as 20:30 → at(20, 30). */
const at = (hours: number, minutes = 0) => base + hours * HOUR + minutes * MINUTE;

function channel(id: string, name = id, group?: string, epgId?: string): Channel {
  return {
    id,
    name,
    streamUrl: `http://127.0.0.1/${id}`,
    number: 1,
    ...(group === undefined ? {} : { group }),
    ...(epgId === undefined ? {} : { epgId }),
  };
}

function program(key: string, start: number, end: number, title = 'Show'): Program {
  return { id: `${key}-${start}`, channelId: key, title, startTime: start, endTime: end };
}

const ids = (channels: readonly Channel[]) => channels.map((entry) => entry.id);

function input(
  channels: Channel[],
  changes: Partial<StoreModule.FilterInput> = {},
): StoreModule.FilterInput {
  return {
    channels,
    region: null,
    category: null,
    regionCategoryMap: new Map(),
    favorites: new Set(),
    showFavoritesOnly: false,
    showRecentOnly: false,
    showWithGuideOnly: false,
    showHDOnly: false,
    searchQuery: '',
    programsByChannel: new Map(),
    ...changes,
  };
}

describe('filter pipeline', () => {
  const catalogue = [
    channel('a', 'UK: BBC One HD', 'UK| General', 'bbc1.uk'),
    channel('b', 'US: CNN', 'US| News'),
    channel('c', 'ESPN 4K', 'US| Sports'),
    channel('d', 'Sky\u00a0Sports\u00a0FHD', 'UK| Sports'),
    channel('e', 'Nogroup'),
    channel('f', 'TV5 SD', 'FR| General'),
  ];

  it.each<[string, Partial<StoreModule.FilterInput>, string[]]>([
    ['no filter', {}, ['a', 'b', 'c', 'd', 'e', 'f']],
    ['favourites with none', { showFavoritesOnly: true }, []],
    ['favourites', { showFavoritesOnly: true, favorites: new Set(['f', 'b', 'zz']) }, ['b', 'f']],
    ['HD+', { showHDOnly: true }, ['a', 'c', 'd']],
    ['the raw name, not the display name', { searchQuery: 'uk:' }, ['a']],
    ['any letter case', { searchQuery: 'SPORTS' }, ['d']],
    ['an untrimmed space', { searchQuery: ' ' }, ['a', 'b', 'c', 'f']],
    ['not the group', { searchQuery: 'news' }, []],
    ['a region', { region: 'uk' }, ['a', 'd']],
    ['a category of the region', { region: 'us', category: 'US| Sports' }, ['c']],
    ['a region the map lacks', { region: 'africa' }, ['a', 'b', 'c', 'd', 'e', 'f']],
    ['a category without a region', { category: 'US| Sports' }, ['a', 'b', 'c', 'd', 'e', 'f']],
    ['every stage together', { region: 'uk', showHDOnly: true, searchQuery: 'one' }, ['a']],
  ])('keeps by %s', (_, changes, expected) => {
    const regionCategoryMap = new Map([
      ['uk', ['UK| General', 'UK| Sports']],
      ['us', ['US| News', 'US| Sports']],
      ['western-eu', ['FR| General']],
    ]);
    expect(ids(store.filterChannels(input(catalogue, { regionCategoryMap, ...changes })))).toEqual(
      expected,
    );
  });

  it('keeps channels with programs under their guide key only', () => {
    const programsByChannel = new Map([
      ['bbc1.uk', [program('bbc1.uk', at(20), at(21))]],
      ['b', []],
      ['c', [program('c', at(20), at(21))]],
    ]);
    expect(
      ids(store.filterChannels(input(catalogue, { showWithGuideOnly: true, programsByChannel }))),
    ).toEqual(['a', 'c']);
  });

  it('lists recent channels most recent first, leaving out those not in the catalogue', () => {
    lists.setRecentListConnection('c1');
    for (const id of ['c', 'gone', 'a', 'f']) lists.addRecentChannel(id);
    lists.addRecentChannel('c');
    expect(ids(store.filterChannels(input(catalogue, { showRecentOnly: true })))).toEqual([
      'c',
      'f',
      'a',
    ]);
    expect(
      ids(
        store.filterChannels(
          input(catalogue, {
            showRecentOnly: true,
            region: 'uk',
            regionCategoryMap: new Map([['uk', ['UK| General', 'UK| Sports']]]),
          }),
        ),
      ),
    ).toEqual(['a']);
  });

  it('collects distinct non-empty groups in code-unit order', () => {
    const groups = store.collectGroups([
      channel('1', 'x', 'b'),
      channel('2', 'x', 'B'),
      channel('3', 'x', ''),
      channel('4', 'x'),
      channel('5', 'x', 'b'),
      channel('6', 'x', 'Äx'),
    ]);
    expect(groups).toEqual(['B', 'b', 'Äx']);
  });

  it.each(['UHD 4K', 'HDR', 'HD-Ready', 'FHD/SD', 'ᴴᴰ', 'ʜᴅ', 'UHDTV', '8K', 'hd_x', 'US| HD'])(
    '%j is HD+ exactly when its tags say so',
    (name) => {
      const tags = nameAndTags(name).tags;
      expect(store.isHighDefinition(channel('x', name))).toBe(
        tags.some((tag) => store.highDefinitionTags.has(tag)),
      );
    },
  );

  it('tells high definition by the tags of the raw name', () => {
    expect(store.isHighDefinition(channel('1', 'DE: DAS ERSTE HD/FHD'))).toBe(true);
    expect(store.isHighDefinition(channel('2', 'ᵁᴷ: BBC Two ᴴᴰ'))).toBe(true);
    expect(store.isHighDefinition(channel('3', 'HDR Cinema SD'))).toBe(false);
    expect(store.highDefinitionTags).toEqual(new Set(['HD', 'FHD', 'UHD', '4K', '8K']));
  });
});

describe('initial focus', () => {
  const programs = new Map([
    ['a', [program('a', at(18), at(19)), program('a', at(19), at(21))]],
    ['b', []],
  ]);

  it.each<[string, Channel[], number, StoreModule.Focus]>([
    ['nothing for no channels', [], at(20), { focusedChannelIndex: -1, focusedProgramId: null }],
    [
      'the programme airing',
      [channel('a')],
      at(20),
      { focusedChannelIndex: 0, focusedProgramId: `a-${at(19)}` },
    ],
    [
      'the end is not airing',
      [channel('a')],
      at(21),
      { focusedChannelIndex: 0, focusedProgramId: `a-${at(18)}` },
    ],
    [
      'no programme when none',
      [channel('b'), channel('a')],
      at(20),
      { focusedChannelIndex: 0, focusedProgramId: null },
    ],
  ])('gives %s', (_, channels, now, focus) => {
    expect(store.initialFocus(channels, programs, now)).toEqual(focus);
  });
});

function data(channels: Channel[], programs: [string, Program[]][] = []): GuideData {
  return { channels, programs: new Map(programs) };
}

function saveFilters(connectionId: string | null, filters: Partial<ListsModule.SavedFilters>) {
  const key = connectionId === null ? 'velomir-filters' : `velomir-filters-${connectionId}`;
  localStorage.setItem(key, JSON.stringify({ ...lists.defaultSavedFilters, ...filters }));
}

describe('loading a catalogue', () => {
  const catalogue = [
    channel('a', 'UK: One HD', 'UK| General'),
    channel('b', 'UK: Two', 'UK| Sports'),
    channel('c', 'US: Three HD', 'US| News'),
  ];

  it('reads favourites and saved filters under the base keys when created', () => {
    saveFilters(null, { showHDOnly: true });
    localStorage.setItem('velomir-favorites', '["b"]');
    const state = store.createGuideStore().getState();
    expect(state.showHDOnly).toBe(true);
    expect(state.favorites).toEqual(new Set(['b']));
    expect(state.focusedChannelIndex).toBe(-1);
  });

  it('applies the saved filters and focuses the programme airing now', () => {
    vi.useFakeTimers({ now: at(20, 10) });
    saveFilters('c1', { selectedRegion: 'uk', showHDOnly: true });
    const guide = store.createGuideStore();
    guide.getState().switchConnection('c1');
    guide.getState().setEPGData(data(catalogue, [['a', [program('a', at(20), at(21))]]]));
    const state = guide.getState();
    expect(ids(state.channels)).toEqual(['a']);
    expect(state.channelsNoSearch).toEqual(state.channels);
    expect(state.allChannels).toBe(catalogue);
    expect(state.groups).toEqual(['UK| General', 'UK| Sports', 'US| News']);
    expect([...state.regionCategoryMap.keys()]).toEqual(['uk', 'us']);
    expect(state.focusedProgramId).toBe(`a-${at(20)}`);
    expect(state.epgLoaded).toBe(true);
  });

  it('loads a saved region the catalogue lacks as none, and keeps it saved', () => {
    saveFilters('c1', { selectedRegion: 'latam', selectedCategory: 'MX| Cine' });
    const guide = store.createGuideStore();
    guide.getState().switchConnection('c1');
    guide.getState().setEPGData(data(catalogue));
    expect(guide.getState()).toMatchObject({ selectedRegion: null, selectedCategory: null });
    expect(ids(guide.getState().channels)).toEqual(['a', 'b', 'c']);
    expect(lists.readSavedFilters().selectedRegion).toBe('latam');

    guide.getState().setEPGData(data([...catalogue, channel('m', 'Cine', 'MX| Cine')]));
    expect(guide.getState()).toMatchObject({
      selectedRegion: 'latam',
      selectedCategory: 'MX| Cine',
    });
    expect(ids(guide.getState().channels)).toEqual(['m']);
  });

  it('drops a saved category that left its region but keeps the region', () => {
    saveFilters('c1', { selectedRegion: 'uk', selectedCategory: 'US| News' });
    const guide = store.createGuideStore();
    guide.getState().switchConnection('c1');
    guide.getState().setEPGData(data(catalogue));
    expect(guide.getState()).toMatchObject({ selectedRegion: 'uk', selectedCategory: null });
    expect(ids(guide.getState().channels)).toEqual(['a', 'b']);
  });

  it('marks the guide loaded only with programs, or after any merge', () => {
    const guide = store.createGuideStore();
    guide.getState().setEPGData(data(catalogue));
    expect(guide.getState().epgLoaded).toBe(false);
    const before = guide.getState().programsByChannel;
    guide.getState().mergeEPG(new Map());
    expect(guide.getState().epgLoaded).toBe(true);
    expect(guide.getState().programsByChannel).not.toBe(before);
  });

  it('merges by replacing whole entries and refilters', () => {
    vi.useFakeTimers({ now: at(20, 30) });
    const guide = store.createGuideStore();
    guide.getState().setEPGData(
      data(catalogue, [
        ['a', [program('a', at(18), at(19))]],
        ['b', [program('b', at(18), at(19))]],
      ]),
    );
    guide.getState().setShowWithGuideOnly(true);
    guide.getState().moveFocus('down', at(20, 30));
    const reference = guide.getState().focusReferenceTime;
    guide.getState().mergeEPG(
      new Map([
        ['a', []],
        ['c', [program('c', at(20), at(21))]],
      ]),
    );
    const state = guide.getState();
    expect(ids(state.channels)).toEqual(['b', 'c']);
    expect(state.programsByChannel.get('b')).toHaveLength(1);
    expect(state).toMatchObject({ focusedChannelIndex: 0, focusedProgramId: `b-${at(18)}` });
    expect(state.focusReferenceTime).toBe(reference);
  });

  it('clears everything loaded on a connection switch and reads its lists', () => {
    saveFilters('c2', { showFavoritesOnly: true });
    localStorage.setItem('velomir-favorites-c2', '["c"]');
    const guide = store.createGuideStore();
    guide.getState().setEPGData(data(catalogue, [['a', [program('a', at(18), at(19))]]]));
    guide.getState().setSearchQuery('one');
    guide.getState().moveFocus('down', at(18));
    guide.getState().selectProgram(program('a', at(18), at(19)));
    guide.getState().switchConnection('c2');
    expect(guide.getState()).toMatchObject({
      allChannels: [],
      channels: [],
      channelsNoSearch: [],
      groups: [],
      epgLoaded: false,
      selectedProgram: null,
      selectedChannel: null,
      focusedChannelIndex: -1,
      focusedProgramId: null,
      focusReferenceTime: null,
      searchQuery: '',
      showFavoritesOnly: true,
      favorites: new Set(['c']),
    });
    expect(guide.getState().programsByChannel.size).toBe(0);
    guide.getState().setEPGData(data(catalogue));
    expect(ids(guide.getState().channels)).toEqual(['c']);
  });
});

describe('filter setters', () => {
  const catalogue = [
    channel('a', 'UK: One HD', 'UK| General'),
    channel('b', 'UK: Two', 'UK| Sports'),
    channel('c', 'US: Three HD', 'US| News'),
    channel('d', 'US: Four', 'US| News'),
  ];

  function loaded() {
    const guide = store.createGuideStore();
    guide.getState().switchConnection('c1');
    guide.getState().setEPGData(data(catalogue));
    return guide;
  }

  it('save the six values after each change, the search never', () => {
    const guide = loaded();
    guide.getState().setSelectedRegion('us');
    guide.getState().setSelectedCategory('US| News');
    guide.getState().setShowHDOnly(true);
    guide.getState().setShowWithGuideOnly(true);
    guide.getState().setShowWithGuideOnly(false);
    guide.getState().setShowRecentOnly(false);
    guide.getState().setShowFavoritesOnly(false);
    const stored = localStorage.getItem('velomir-filters-c1');
    expect(stored).toBe(
      '{"selectedRegion":"us","selectedCategory":"US| News","showFavoritesOnly":false,' +
        '"showWithGuideOnly":false,"showHDOnly":true,"showRecentOnly":false}',
    );
    guide.getState().setSearchQuery('three');
    expect(localStorage.getItem('velomir-filters-c1')).toBe(stored);
    expect(ids(guide.getState().channels)).toEqual(['c']);

    guide.getState().setSelectedRegion('uk');
    expect(guide.getState()).toMatchObject({ selectedRegion: 'uk', selectedCategory: null });
  });

  it('keep the search apart from the list without it', () => {
    const guide = loaded();
    guide.getState().setSearchQuery('US:');
    expect(ids(guide.getState().channels)).toEqual(['c', 'd']);
    expect(ids(guide.getState().channelsNoSearch)).toEqual(['a', 'b', 'c', 'd']);
    guide.getState().setShowHDOnly(true);
    expect(ids(guide.getState().channels)).toEqual(['c']);
    expect(ids(guide.getState().channelsNoSearch)).toEqual(['a', 'c']);
    guide.getState().setSearchQuery('');
    expect(guide.getState().channels).toEqual(guide.getState().channelsNoSearch);
  });

  it('refocus row 0 and its programme airing now; a reference time stays', () => {
    vi.useFakeTimers({ now: at(20, 30) });
    const guide = store.createGuideStore();
    guide.getState().setEPGData(
      data(catalogue, [
        ['a', [program('a', at(19), at(20)), program('a', at(20), at(21))]],
        ['b', [program('b', at(20), at(22))]],
        ['c', [program('c', at(16), at(17)), program('c', at(17), at(18))]],
      ]),
    );
    guide.getState().moveFocus('down', at(17, 30));
    guide.getState().moveFocus('down', at(17, 30));
    expect(guide.getState().focusReferenceTime).toBe(at(20, 30));
    guide.getState().setSelectedRegion('us');
    expect(guide.getState()).toMatchObject({
      focusedChannelIndex: 0,
      focusedProgramId: `c-${at(16)}`,
      focusReferenceTime: at(20, 30),
    });
    guide.getState().setSearchQuery('zzz');
    expect(guide.getState()).toMatchObject({ focusedChannelIndex: -1, focusedProgramId: null });
  });
});

describe('favourites', () => {
  const catalogue = [channel('a'), channel('b'), channel('c')];

  it('toggle without refiltering while the favourites filter is off', () => {
    const guide = store.createGuideStore();
    guide.getState().setEPGData(data(catalogue));
    guide.getState().setFocus(2, null);
    const channels = guide.getState().channels;
    guide.getState().toggleFavorite('b');
    expect(guide.getState().favorites).toEqual(new Set(['b']));
    expect(guide.getState().channels).toBe(channels);
    expect(guide.getState().focusedChannelIndex).toBe(2);
    guide.getState().toggleFavorite('b');
    expect(guide.getState().favorites).toEqual(new Set());
    expect(localStorage.getItem('velomir-favorites')).toBe('[]');
  });

  it('refilter while it is on, overwriting unreadable stored favourites', () => {
    localStorage.setItem('velomir-favorites-c1', '["a",');
    const guide = store.createGuideStore();
    guide.getState().switchConnection('c1');
    guide.getState().setEPGData(data(catalogue));
    guide.getState().setShowFavoritesOnly(true);
    expect(guide.getState().channels).toEqual([]);
    guide.getState().toggleFavorite('c');
    expect(ids(guide.getState().channels)).toEqual(['c']);
    expect(guide.getState().focusedChannelIndex).toBe(0);
    expect(localStorage.getItem('velomir-favorites-c1')).toBe('["c"]');

    const imported = new Set(['a', 'b']);
    guide.getState().setFavorites(imported);
    imported.add('c');
    expect(guide.getState().favorites).toEqual(new Set(['a', 'b']));
    expect(ids(guide.getState().channels)).toEqual(['a', 'b']);
    expect(localStorage.getItem('velomir-favorites-c1')).toBe('["a","b"]');
  });

  it('keep the new set in the store when storage refuses it', () => {
    const guide = store.createGuideStore();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => {
      guide.getState().toggleFavorite('a');
    }).toThrow('full');
    expect(guide.getState().favorites).toEqual(new Set(['a']));
  });
});

describe('focus', () => {
  // Row programs, by guide key; the focus moves through rows with other boundaries.
  const rows: [string, Program[]][] = [
    [
      'r0',
      [program('r0', at(19), at(20)), program('r0', at(20), at(21)), program('r0', at(21), at(22))],
    ],
    ['r1', [program('r1', at(20), at(20, 15)), program('r1', at(20, 15), at(20, 45))]],
    ['r2', [program('r2', at(19, 30), at(20, 40)), program('r2', at(20, 40), at(22))]],
    ['r3', []],
    ['r4', [program('r4', at(18), at(19)), program('r4', at(23), at(24))]],
  ];

  function focused(now = at(20, 10)) {
    vi.useFakeTimers({ now });
    const guide = store.createGuideStore();
    guide.getState().setEPGData(
      data(
        rows.map(([key]) => channel(key)),
        rows,
      ),
    );
    return guide;
  }

  const focusOf = (guide: ReturnType<typeof focused>) => {
    const { focusedChannelIndex, focusedProgramId, focusReferenceTime } = guide.getState();
    return [focusedChannelIndex, focusedProgramId, focusReferenceTime];
  };

  it('keeps one time column through rows of other boundaries', () => {
    const guide = focused();
    expect(focusOf(guide)).toEqual([0, `r0-${at(20)}`, null]);
    guide.getState().moveFocus('down', at(23));
    expect(focusOf(guide)).toEqual([1, `r1-${at(20, 15)}`, at(20, 30)]);
    guide.getState().moveFocus('down', at(23));
    expect(focusOf(guide)).toEqual([2, `r2-${at(19, 30)}`, at(20, 30)]);
    guide.getState().moveFocus('down', at(23));
    expect(focusOf(guide)).toEqual([3, null, at(20, 30)]);
    // Nothing airs at the reference: the row's first programme.
    guide.getState().moveFocus('down', at(23));
    expect(focusOf(guide)).toEqual([4, `r4-${at(18)}`, at(20, 30)]);
    guide.getState().moveFocus('down', at(23));
    expect(focusOf(guide)).toEqual([4, `r4-${at(18)}`, at(20, 30)]);
    guide.getState().moveFocus('right', at(23));
    expect(focusOf(guide)).toEqual([4, `r4-${at(23)}`, at(23, 30)]);
    guide.getState().moveFocus('up', at(1));
    expect(focusOf(guide)).toEqual([3, null, at(23, 30)]);
  });

  it('stays in row 0 going up and takes the programme midpoint, else now', () => {
    const guide = focused();
    guide.getState().moveFocus('up', at(1));
    expect(focusOf(guide)).toEqual([0, `r0-${at(20)}`, at(20, 30)]);

    guide.getState().setFocus(3, null);
    expect(focusOf(guide)).toEqual([3, null, null]);
    guide.getState().moveFocus('up', at(20, 41));
    expect(focusOf(guide)).toEqual([2, `r2-${at(20, 40)}`, at(20, 41)]);
  });

  it('goes to row 0 from no row, in either direction', () => {
    for (const direction of ['up', 'down'] as const) {
      const guide = focused();
      guide.getState().setFocus(-1, null);
      guide.getState().moveFocus(direction, at(21, 30));
      expect(focusOf(guide)).toEqual([0, `r0-${at(21)}`, at(21, 30)]);
    }
  });

  it('moves left and right within the row, stopping at either end', () => {
    const guide = focused();
    guide.getState().moveFocus('left', at(1));
    expect(focusOf(guide)).toEqual([0, `r0-${at(19)}`, at(19, 30)]);
    guide.getState().setFocus(0, `r0-${at(19)}`);
    guide.getState().moveFocus('left', at(1));
    expect(focusOf(guide)).toEqual([0, `r0-${at(19)}`, at(19, 30)]);
    guide.getState().setFocus(0, `r0-${at(21)}`);
    guide.getState().moveFocus('right', at(1));
    expect(focusOf(guide)).toEqual([0, `r0-${at(21)}`, at(21, 30)]);
  });

  it('changes nothing left or right without a focused programme, or without channels', () => {
    const guide = focused();
    guide.getState().setFocus(3, null);
    guide.getState().moveFocus('right', at(1));
    guide.getState().moveFocus('left', at(1));
    expect(focusOf(guide)).toEqual([3, null, null]);
    guide.getState().setFocus(1, 'not-there');
    guide.getState().moveFocus('right', at(1));
    expect(focusOf(guide)).toEqual([1, 'not-there', null]);

    guide.getState().setSearchQuery('zzz');
    guide.getState().moveFocus('down', at(1));
    expect(focusOf(guide)).toEqual([-1, null, null]);
  });

  it('selects a programme with its channel, looked up by guide key when not given', () => {
    const guide = store.createGuideStore();
    const withGuideId = channel('m3u-1', 'One', undefined, 'one.uk');
    guide.getState().setEPGData(data([channel('one.uk'), withGuideId]));
    const show = program('one.uk', at(20), at(21));
    guide.getState().selectProgram(show);
    expect(guide.getState().selectedChannel?.id).toBe('one.uk');
    guide.getState().selectProgram(show, withGuideId);
    expect(guide.getState().selectedChannel).toBe(withGuideId);
    guide.getState().selectProgram(program('nobody', at(20), at(21)));
    expect(guide.getState()).toMatchObject({ selectedChannel: null });
    guide.getState().selectProgram(null, withGuideId);
    expect(guide.getState()).toMatchObject({ selectedProgram: null, selectedChannel: null });
  });
});

describe('guide time shift', () => {
  // One guide key, shown on its own channel and on a "+1" channel beside it.
  const catalogue = [
    { ...channel('a', 'One', undefined, 'one.uk') },
    { ...channel('a1', 'One +1', undefined, 'one.uk'), guideShiftHours: 1 },
  ];
  const evening = [
    program('one.uk', at(19), at(20), 'Early'),
    program('one.uk', at(20), at(21), 'Late'),
  ];
  const titleAt = (guide: ReturnType<typeof store.createGuideStore>, row: Channel, time: number) =>
    guide
      .getState()
      .programsByChannel.get(programsKey(row))
      ?.find((entry) => entry.startTime <= time && time < entry.endTime)?.title;

  it('shows each channel its moved programmes, the focus included, and keeps them through a merge', () => {
    vi.useFakeTimers({ now: at(20, 30) });
    const guide = store.createGuideStore();
    guide.getState().setEPGData(data(catalogue, [['one.uk', evening]]));
    expect(titleAt(guide, catalogue[0]!, at(20, 30))).toBe('Late');
    expect(titleAt(guide, catalogue[1]!, at(20, 30))).toBe('Early');
    expect(guide.getState().focusedProgramId).toBe(`one.uk-${at(20)}`);
    // Up from the "+1" row's Early (20:00 to 21:00 there) lands on what airs at 20:30 above.
    guide.getState().setFocus(1, `one.uk-${at(19)}`);
    guide.getState().moveFocus('up', at(1));
    expect(guide.getState().focusedProgramId).toBe(`one.uk-${at(20)}`);

    guide.getState().mergeEPG(new Map([['one.uk', [program('one.uk', at(20), at(22), 'Long')]]]));
    expect(titleAt(guide, catalogue[1]!, at(21, 30))).toBe('Long');
    expect(guide.getState().guidePrograms.get('one.uk')?.[0]?.startTime).toBe(at(20));
  });

  it('moves everything by the offset at once, keeping the focus and the open detail on their programme', () => {
    const guide = store.createGuideStore();
    guide.getState().setEPGData(data(catalogue, [['one.uk', evening]]));
    const loaded = guide.getState().guidePrograms;
    const late = guide.getState().programsByChannel.get('one.uk')![1]!;
    guide.getState().setFocus(0, late.id);
    guide.getState().selectProgram(late, catalogue[0]);

    guide.getState().setGuideOffset(-1.5);
    const state = guide.getState();
    expect(state.guidePrograms).toBe(loaded);
    expect(titleAt(guide, catalogue[0]!, at(19))).toBe('Late');
    expect(titleAt(guide, catalogue[1]!, at(19))).toBe('Early');
    expect(state.focusedProgramId).toBe(late.id);
    expect(state.selectedProgram).toMatchObject({ id: late.id, startTime: at(18, 30) });

    const shown = state.programsByChannel;
    guide.getState().setGuideOffset(-1.5);
    expect(guide.getState().programsByChannel).toBe(shown);
    guide.getState().setGuideOffset(0);
    expect(guide.getState().selectedProgram?.startTime).toBe(at(20));
    // A new connection starts without the old one's offset.
    guide.getState().switchConnection('other');
    expect(guide.getState().guideOffsetHours).toBe(0);
  });
});
