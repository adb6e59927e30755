import { describe, expect, it } from 'vitest';
import { parseM3U } from '../sources/m3u-source';
import { mapXtreamChannels } from '../sources/xtream-source';
import {
  cleanChannelName,
  detectTags,
  displayName,
  foldStyledCharacters,
  groupDisplayName,
  nameAndTags,
  styledCharacterMap,
  tagClassSlug,
  titleCaseAllCaps,
  upperCaseWords,
  type QualityTag,
} from './channel-names';

describe('display names and tags', () => {
  it.each<[string, string, QualityTag[]]>([
    ['US: CNN HD', 'CNN', ['HD']],
    ['UK | BBC ONE FHD', 'BBC One', ['FHD']],
    ['US EN: ESPN 2 HD', 'ESPN 2', ['HD']],
    ['US| FOX NEWS 4K UHD', 'FOX News', ['4K']],
    ['DE: DAS ERSTE HD/FHD', 'Das Erste', ['FHD']],
    ['Ultra Raw 4K Feed', 'Feed', ['4K', 'Ultra RAW']],
    ['Dolby Atmos Test', 'Test', ['Dolby', 'Atmos']],
    ['H.265 TEST CHANNEL', 'Test Channel', ['H.265']],
    ['MOVIES 25fps', 'Movies', []],
    ['Discovery HDR10+', 'Discovery +', ['HDR10']],
    // Each marker goes with the spaces, slashes and bars around it; the words between stay.
    ['PPV/Special Events', 'Special Events', ['PPV']],
    ['Sky News HD / | SD Backup', 'Sky News Backup', ['HD', 'SD']],
    ['News  HD  //  Live', 'News Live', ['HD']],
    ['WWE 1: MONDAY NIGHT RAW | 8PM EST', 'WWE 1: Monday Night 8pm Est', ['RAW']],
    ['Sky - Sports', 'Sports', []],
    ['BBC One: Live', 'Live', []],
    ['ABC - NEWS', 'NEWS', []],
    ['NEWS 24', 'News 24', []],
    ['SKY SPORTS MAIN EVENT', 'SKY Sports Main Event', []],
    ['TR: TRT 1 HD', 'Trt 1', ['HD']],
    ['US: UK: CNN', 'CNN', []],
    ['4K: NATURE', ': Nature', ['4K']],
    // Cleaning leaves nothing: the raw text is shown, the tags still come from it.
    ['ESPN | HD | 60fps', 'ESPN | HD | 60fps', ['HD', '60fps']],
    ['CNN HD |', 'CNN HD |', ['HD']],
    ['US:', 'US:', []],
    ['', '', []],
    // Styled letters are folded before anything else; circled small letters are deleted.
    ['ᵁᴷ: BBC Two ᴴᴰ', 'BBC Two', ['HD']],
    ['Ⓝⓔⓦⓢ', 'N', []],
    ['CNN ™', 'CNN', []],
    ['ꜰᴏX ꜱᴘᴏʀᴛꜱ ʜᴅ', 'FOX Sports', ['HD']],
    // Modifier small s folds to a small s, so the name is not all capitals any more.
    ['ᴺᴱᵂˢ ²⁴', 'NEWs 24', []],
    // Unicode spaces are spaces; non-ASCII letters neither form words nor fold case.
    ['US:\u00a0CNN\u2003HD', 'CNN', ['HD']],
    ['ÉHD Kanal', 'É Kanal', ['HD']],
    ['ſd Info', 'ſd Info', []],
  ])('%j gives %j with tags %j', (raw, name, tags) => {
    expect(displayName(raw)).toBe(name);
    expect(nameAndTags(raw)).toEqual({ name, tags });
  });

  it.each([
    // A hyphen with a letter or digit right on both sides is part of the name.
    // All capitals and longer than four characters: title-cased as a whole word.
    ['MRTV-4', 'Mrtv-4'],
    ['Sci-Fi', 'Sci-Fi'],
    ['Al-Zahra', 'Al-Zahra'],
    ['Tele-V', 'Tele-V'],
    ['CNN-News', 'CNN-News'],
    ['TV-Ñews', 'TV-Ñews'],
    ['BG MRTV-4', 'Bg Mrtv-4'],
    // A separator still ends a prefix, hyphenated prefix words included.
    ['US - CNN', 'CNN'],
    ['UK| BBC', 'BBC'],
    ['FR: TF1', 'TF1'],
    ['US -CNN', 'CNN'],
    ['US- CNN', 'CNN'],
    ['UK-(News)', '(News)'],
    ['EX-YU: Pink Film', 'Pink Film'],
    ['EX-YU | Hayat', 'Hayat'],
    ['US: Al-Jazeera', 'Al-Jazeera'],
  ])('prefix: %j gives %j', (raw, name) => {
    expect(displayName(raw)).toBe(name);
  });

  it('serves the same result from the memo', () => {
    const first = nameAndTags('UK: SKY ONE HD');
    expect(nameAndTags('UK: SKY ONE HD')).toBe(first);
    expect(displayName('UK: SKY ONE HD')).toBe(first.name);
  });
});

describe('group display names', () => {
  it.each([
    ['US| SPORTS HD', 'Sports'],
    ['UK|Entertainment', 'Entertainment'],
    ['US | NEWS', 'NEWS'],
    ['Sports', 'Sports'],
    ['|', ''],
    // Only the first bar splits; the space after it keeps the prefix rule from matching 'FILM |'.
    ['EXYU| FILM | HD', 'FILM'],
    // Without it, cleaning leaves nothing and the part after the bar is shown as it is.
    ['EXYU|FILM | HD', 'FILM | HD'],
    ['', ''],
  ])('%j gives %j', (raw, name) => {
    expect(groupDisplayName(raw)).toBe(name);
  });
});

describe('tag detection', () => {
  it.each<[string, QualityTag[]]>([
    ['8K 4K UHD FHD HD', ['8K', '4K', 'FHD']],
    ['UHD FHD HD', ['UHD', 'FHD']],
    ['SD HD', ['HD', 'SD']],
    ['RAW', ['RAW']],
    ['HDR HDR10', ['HDR10']],
    ['HDR', ['HDR']],
    ['H264 h.265 HEVC', ['HEVC', 'H.265', 'H.264']],
    ['30 fps 50fps 60FPS 25fps', ['60fps', '50fps', '30fps']],
    ['Dolby Vision', ['Dolby']],
    ['Multi-Sub Multi Sub MultiSub', ['Multi-Sub']],
    ['Dual-Audio', ['Dual Audio']],
    ['Pay-Per-View', ['PPV']],
    ['PayXPerXView', ['PPV']],
    ['VIP PPV', ['PPV', 'VIP']],
    ['HDTV SDI 4KIDS', []],
    ['hd_only', []],
  ])('%j has %j', (text, tags) => {
    expect(detectTags(text)).toEqual(tags);
  });

  it.each([
    ['H.265', 'h265'],
    ['Ultra RAW', 'ultraraw'],
    ['Multi-Sub', 'multisub'],
    ['Dual Audio', 'dualaudio'],
    ['4K', '4k'],
  ])('%j chips carry the class suffix %j', (tag, slug) => {
    expect(tagClassSlug(tag)).toBe(slug);
  });
});

describe('styled characters', () => {
  it('maps 188 characters, multi-letter and odd replacements included', () => {
    expect(styledCharacterMap.size).toBe(188);
    expect(foldStyledCharacters('\u1d2d\u1d3d\u1d46\u1d51\u1d55\u1d9e\u1dad\u1db2')).toBe(
      'AEOUaengouethmwoe',
    );
    expect(foldStyledCharacters('\u02e4\u1d5c\u1db3\u1db4\u1db5\u1db6\u1db7')).toBe('?xprrrs');
    expect(foldStyledCharacters('\u2468\u2469\u24b6\u24cf\u24d0')).toBe('9\u2469AZ\u24d0');
    expect(foldStyledCharacters('\ua7f8\ua7f9\uab5c\uab5d\u1d22\u028f')).toBe('HOhlZY');
  });

  it('deletes what is left in the styled blocks', () => {
    // Characters of those blocks without an entry, circled ten and the trade-mark sign among them.
    expect(cleanChannelName('BBC \u02ff\u1d61\u2090\u2100\u2469\ua722 ONE')).toBe('BBC One');
  });
});

describe('title case', () => {
  it.each([
    ['ESPN2 TRT', 'Espn2 Trt'],
    ['(NEW) A&E C-SPAN VH1', '(new) A&E C-SPAN VH1'],
    ['X V IX', 'X V IX'],
    ['MAIN  EVENT', 'Main  Event'],
    ['McLAREN TV', 'McLAREN TV'],
  ])('%j gives %j', (text, titled) => {
    expect(titleCaseAllCaps(text)).toBe(titled);
  });

  it('knows 81 upper-case words', () => {
    expect(upperCaseWords.size).toBe(81);
  });
});

// Real playlists and provider lists from other projects, read through the parsers the app uses.
const playlists = import.meta.glob<string>('../../../shared/fixtures/m3u/**/*', {
  query: '?raw',
  import: 'default',
  eager: true,
});
const streamLists = import.meta.glob<unknown[]>(
  '../../../shared/fixtures/xtream/**/get_live_streams.json',
  {
    import: 'default',
    eager: true,
  },
);

describe('real playlists and provider lists', () => {
  const channels = [
    ...Object.values(playlists).flatMap((text) => parseM3U(text).channels),
    ...Object.values(streamLists).flatMap((streams) =>
      mapXtreamChannels([], streams, (streamId) => streamId),
    ),
  ];

  it('have channels to clean', () => {
    expect(channels.length).toBeGreaterThan(3000);
  });

  it('give every channel and group a display text', () => {
    // Collected first and compared once: thousands of single assertions cost seconds.
    const faults = channels.filter(({ name, group }) => {
      const shown = nameAndTags(name);
      return (
        shown.name !== displayName(name) ||
        (shown.name === '') !== (name === '') ||
        new Set(shown.tags).size !== shown.tags.length ||
        (group !== undefined && typeof groupDisplayName(group) !== 'string')
      );
    });
    expect(faults).toEqual([]);
  });
});
