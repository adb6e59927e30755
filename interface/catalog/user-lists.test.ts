import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SavedFilters } from './user-lists';

import type * as ListsModule from './user-lists';

let lists: typeof ListsModule;

// Fresh module state per test: both connection contexts start unset, as at start-up.
beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  lists = await import('./user-lists');
});

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const recentIds = () => lists.readRecentList().map((entry) => entry.channelId);

describe('recently watched', () => {
  it('puts the latest first, once, with the time of the play request', () => {
    vi.useFakeTimers({ now: 1_000 });
    lists.setRecentListConnection('c1');
    for (const channel of ['A', 'B']) {
      lists.addRecentChannel(channel);
      vi.advanceTimersByTime(1_000);
    }
    lists.addRecentChannel('A');
    expect(lists.readRecentList()).toEqual([
      { channelId: 'A', timestamp: 3_000 },
      { channelId: 'B', timestamp: 2_000 },
    ]);
    expect(JSON.parse(localStorage.getItem('velomir-recently-watched-c1') ?? '')).toEqual(
      lists.readRecentList(),
    );
  });

  it('drops the oldest channel once 31 have been played', () => {
    lists.setRecentListConnection('c1');
    for (let number = 1; number <= 31; number++) lists.addRecentChannel(`ch-${number}`);
    expect(recentIds()).toHaveLength(30);
    expect(recentIds()[0]).toBe('ch-31');
    expect(lists.recentChannelIds().has('ch-1')).toBe(false);
    expect(lists.recentChannelIds().has('ch-2')).toBe(true);
  });

  it("reads the other connection's list after a switch, not the copy in memory", () => {
    localStorage.setItem(
      'velomir-recently-watched-c2',
      JSON.stringify([{ channelId: 'Z', timestamp: 5 }]),
    );
    lists.setRecentListConnection('c1');
    lists.addRecentChannel('A');
    lists.setRecentListConnection('c2');
    expect(recentIds()).toEqual(['Z']);
    lists.setRecentListConnection('c1');
    expect(recentIds()).toEqual(['A']);
  });

  it('keeps the new list in memory when storage refuses it', () => {
    lists.setRecentListConnection('c1');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => {
      lists.addRecentChannel('A');
    }).toThrow('full');
    expect(recentIds()).toEqual(['A']);
  });
});

describe('reads never fail', () => {
  it.each([
    ['absent', null],
    ['empty', ''],
    ['not JSON', '[{"channelId":'],
    ['JSON of another shape', '{"channelId":"A"}'],
  ])('%s lists read as empty', (_, text) => {
    lists.setRecentListConnection('c1');
    lists.setListsConnection('c1');
    if (text !== null) {
      for (const base of ['velomir-recently-watched', 'velomir-favorites', 'velomir-filters']) {
        localStorage.setItem(`${base}-c1`, text);
      }
    }
    expect(lists.readRecentList()).toEqual([]);
    expect(lists.readFavorites()).toEqual(new Set());
    expect(lists.readSavedFilters()).toEqual(lists.defaultSavedFilters);
  });
});

describe('favourites', () => {
  it('are overwritten with the new set when the stored text was unreadable', () => {
    lists.setListsConnection('c1');
    localStorage.setItem('velomir-favorites-c1', '["broken');
    const favorites = lists.readFavorites();
    favorites.add('xtream-7');
    lists.writeFavorites(favorites);
    expect(localStorage.getItem('velomir-favorites-c1')).toBe('["xtream-7"]');
    expect(lists.readFavorites()).toEqual(new Set(['xtream-7']));
  });

  it('keep the order in which they were added', () => {
    lists.writeFavorites(new Set(['b', 'a', 'c']));
    expect([...lists.readFavorites()]).toEqual(['b', 'a', 'c']);
  });
});

describe('saved filters', () => {
  const chosen: SavedFilters = {
    selectedRegion: 'europe',
    selectedCategory: 'News',
    showFavoritesOnly: true,
    showWithGuideOnly: false,
    showHDOnly: true,
    showRecentOnly: true,
  };

  it('are written with their fields in a fixed order', () => {
    lists.setListsConnection('c1');
    const shuffled = Object.fromEntries(
      Object.entries(chosen).reverse(),
    ) as unknown as SavedFilters;
    lists.writeSavedFilters(shuffled);
    expect(localStorage.getItem('velomir-filters-c1')).toBe(
      '{"selectedRegion":"europe","selectedCategory":"News","showFavoritesOnly":true,' +
        '"showWithGuideOnly":false,"showHDOnly":true,"showRecentOnly":true}',
    );
    expect(lists.readSavedFilters()).toEqual(chosen);
  });

  it('saved before the recent filter existed load with it off', () => {
    lists.setListsConnection('c1');
    const { showRecentOnly: _, ...older } = chosen;
    localStorage.setItem('velomir-filters-c1', JSON.stringify(older));
    expect(lists.readSavedFilters()).toEqual({ ...chosen, showRecentOnly: false });
  });
});

describe('before any connection is set', () => {
  it('all three lists use the base keys', () => {
    lists.addRecentChannel('A');
    lists.writeFavorites(new Set(['A']));
    lists.writeSavedFilters({ ...lists.defaultSavedFilters, showHDOnly: true });
    expect(Object.keys(localStorage).sort()).toEqual([
      'velomir-favorites',
      'velomir-filters',
      'velomir-recently-watched',
    ]);
  });

  it('the two contexts move independently', () => {
    lists.setListsConnection('c1');
    lists.addRecentChannel('A');
    lists.writeFavorites(new Set(['A']));
    expect(localStorage.getItem('velomir-recently-watched')).not.toBeNull();
    expect(localStorage.getItem('velomir-favorites-c1')).toBe('["A"]');
  });
});
