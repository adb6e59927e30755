import { describe, expect, it } from 'vitest';
import {
  categoryPart,
  groupPrefix,
  groupsByRegion,
  pickerCategories,
  pickerCategoryCount,
  pickerLabel,
  pickerRegions,
  prefixIndex,
  regionById,
  regionOfGroup,
  regionTable,
} from './regions';

describe('region of a group', () => {
  it.each([
    ['US| News', 'us'],
    ['us|News', 'us'],
    ['US', 'us'],
    ['us', 'other'],
    [' UK |Movies', 'uk'],
    ['ie| Sport', 'uk'],
    ['EXYU| Sport', 'eastern-eu'],
    ['ASIA| Hindi', 'asia'],
    ['AFR| Movies', 'africa'],
    ['4K| Films', 'special'],
    ['MC| Music', 'special'],
    ['Sports', 'other'],
    ['News', 'other'],
    ['USA| Sport', 'other'],
    ['| Sport', 'other'],
    ['', 'other'],
  ])('%j belongs to %j', (group, region) => {
    expect(regionOfGroup(group)).toBe(region);
  });

  it.each([
    ['us | News | HD', 'US', 'News | HD'],
    ['  Sports  ', 'Sports', 'Sports'],
    ['uk|', 'UK', ''],
  ])('%j has prefix %j and category part %j', (group, prefix, category) => {
    expect(groupPrefix(group)).toBe(prefix);
    expect(categoryPart(group)).toBe(category);
  });

  it('indexes every prefix of the table once', () => {
    const prefixes = regionTable.flatMap((region) => region.prefixes);
    expect(prefixIndex.size).toBe(prefixes.length);
    expect(regionTable.map((region) => region.id)).toEqual([
      'us',
      'ca',
      'uk',
      'latam',
      'western-eu',
      'scandinavia',
      'eastern-eu',
      'arabic',
      'asia',
      'apac',
      'africa',
      'special',
    ]);
  });
});

describe('the picker', () => {
  const map = groupsByRegion([
    'UK| News',
    'UK| Sky Sports',
    'UK| Sports',
    'US| News',
    'Zed',
    'DE| Film',
  ]);

  it('groups in the given order and lists regions in table order, Other last', () => {
    expect([...map]).toEqual([
      ['uk', ['UK| News', 'UK| Sky Sports', 'UK| Sports']],
      ['us', ['US| News']],
      ['other', ['Zed']],
      ['western-eu', ['DE| Film']],
    ]);
    expect(pickerRegions(map).map((region) => region.id)).toEqual([
      'us',
      'uk',
      'western-eu',
      'other',
    ]);
    expect(pickerCategoryCount(map, 'uk')).toBe(3);
    expect(pickerCategoryCount(map, 'africa')).toBe(0);
  });

  it('shows the Other card alone when no prefix is claimed, and nothing without groups', () => {
    expect(pickerRegions(groupsByRegion(['Sports', 'USA| News'])).map((r) => r.name)).toEqual([
      'Other',
    ]);
    expect(pickerRegions(groupsByRegion([]))).toEqual([]);
  });

  it.each([
    ['sport', ['UK| Sky Sports', 'UK| Sports']],
    ['uk', []],
    ['', ['UK| News', 'UK| Sky Sports', 'UK| Sports']],
    [' s', ['UK| Sky Sports']],
  ])('search %j gives %j', (search, groups) => {
    const shuffled = new Map([['uk', ['UK| Sports', 'UK| News', 'UK| Sky Sports']]]);
    expect(pickerCategories(shuffled, 'uk', search)).toEqual(groups);
  });

  it('sorts by code units, capitals before small letters', () => {
    const groups = new Map([['other', ['b', 'a', 'B', 'Ä', 'A']]]);
    expect(pickerCategories(groups, 'other', '')).toEqual(['A', 'B', 'a', 'b', 'Ä']);
  });

  it.each([
    [null, null, 'All Channels'],
    ['uk', null, 'UK & Ireland (all)'],
    ['uk', 'UK| SPORTS HD', 'UK & Ireland \u203a Sports'],
    ['gone', null, 'Other (all)'],
  ])('label for %j and %j is %j', (region, category, label) => {
    expect(pickerLabel(region, category)).toBe(label);
  });

  it('falls back to Other for unknown ids', () => {
    expect(regionById('other').name).toBe('Other');
    expect(regionById('apac').prefixes).toContain('KZ');
  });
});
