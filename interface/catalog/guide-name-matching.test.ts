import { describe, expect, it } from 'vitest';
import { guideChannelsOf, withGuideExtras } from '../guide-data/guide-channels';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { cleanChannelName } from './channel-names';
import { createGuideStore } from './guide-store';
import { matchChannelsByName, matchingName } from './guide-name-matching';

describe('matchingName', () => {
  // Provider names as real playlists and accounts spell them, beside a guide's plain name.
  it.each([
    ['UK: BBC One FHD', 'BBC One'],
    ['AR: AL ARABY TV HD', 'Al Araby TV'],
    ['US| CNN HD', 'CNN'],
    ['DE: Das Erste HD', 'Das Erste'],
    ['EX-YU: RTS 1 SD', 'RTS 1'],
    ['TELEVISION PUBLICA', 'Televisión Pública'],
    ['Crónica TV', 'Cronica  TV'],
    ['ICI Télé HD', 'Ici Tele'],
    ['ᴮᴮᶜ ᴼⁿᵉ', 'bbc one'],
  ])('%s matches %s', (provider, guide) => {
    expect(matchingName(provider)).toBe(matchingName(guide));
  });

  // Names as published playlists and accounts spell them, kept beside the repository.
  const published = Object.values(
    import.meta.glob<string>('../../../shared/fixtures/m3u/iptv-org/*.m3u', {
      query: '?raw',
      import: 'default',
      eager: true,
    }),
  ).flatMap((text) => [...text.matchAll(/^#EXTINF:[^\n]*,(.*)$/gm)].map((match) => match[1] ?? ''));

  it('takes its shortcut for plain names only where the full rules agree', () => {
    expect(published.length).toBeGreaterThan(1000);
    const names = [...published, 'Das Erste', 'CNN  International ', 'A-Z Movies', 'VIPER', 'TV5'];
    const byFullRules = (name: string) =>
      cleanChannelName(name)
        .normalize('NFD')
        .replace(/\p{M}+/gu, '')
        .toLowerCase()
        .replace(/\s+/g, ' ')
        .trim();
    expect(names.filter((name) => matchingName(name) !== byFullRules(name))).toEqual([]);
  });

  // Compared without title-casing ASCII capitals; other capitals are title-cased first, since a
  // Greek word lower-cased alone ends in a different sigma than inside its name.
  it.each([
    ['ΟΔΟΣ ΑΣ', 'οδος ασ'],
    ['İSTANBUL TV', 'istanbul tv'],
    ['CAFÉ TV HD', 'cafe tv'],
    ['UK: BBC ONE HD', 'bbc one'],
    ['ESPN\tHD / | SD', 'espn'],
    ['Kanal\u00a0D  HD |', 'kanal d'],
    ['CINE HDR10+X', 'cine x'],
  ])('%j is compared as %j, as by the display name rules', (raw, expected) => {
    expect(matchingName(raw)).toBe(expected);
    expect(
      cleanChannelName(raw)
        .normalize('NFD')
        .replace(/\p{M}+/gu, '')
        .toLowerCase()
        .replace(/\s+/g, ' ')
        .trim(),
    ).toBe(expected);
  });

  it.each([
    ['BBC One', 'BBC Two'],
    ['RTS 1', 'RTS 2'],
  ])('%s does not match %s', (a, b) => {
    expect(matchingName(a)).not.toBe(matchingName(b));
  });
});

const HOUR = 3_600_000;
function programmes(key: string, title: string): Program[] {
  return [{ id: `${key}-0`, channelId: key, title, startTime: 0, endTime: HOUR }];
}
const channel = (id: string, name: string, epgId?: string): Channel => ({
  id,
  name,
  streamUrl: `http://127.0.0.1/${id}.m3u8`,
  number: 1,
  ...(epgId === undefined ? {} : { epgId }),
});

// A guide whose ids differ from the playlist's: the names have to carry the match.
function guide() {
  const programs = new Map([
    ['bbc1.uk', programmes('bbc1.uk', 'News at Six')],
    ['bbc1.alt', programmes('bbc1.alt', 'Second BBC One')],
    ['cnn.us', programmes('cnn.us', 'Newsroom')],
    ['exact', programmes('exact', 'By key')],
  ]);
  return withGuideExtras(programs, {
    channels: new Map([
      ['empty.tv', ['Empty TV']],
      ['bbc1.uk', ['BBC One', 'BBC 1']],
      // Normalises like the one before it: the first in document order wins.
      ['bbc1.alt', ['BBC ONE HD']],
      ['cnn.us', ['CNN International', 'CNN']],
      ['exact', ['Key Channel']],
      ['known.key', ['Other Name']],
    ]),
  });
}

describe('matchChannelsByName', () => {
  it('matches by name only keys the guide does not know, first guide channel first', () => {
    const channels = [
      channel('m3u-0', 'UK: BBC One FHD', 'bbc-one'),
      channel('m3u-1', 'US| CNN HD'),
      // Its key has programmes: a name match must not replace them.
      channel('m3u-2', 'CNN', 'exact'),
      // Its key is a guide channel without programmes: that is still a key match.
      channel('m3u-3', 'BBC One', 'known.key'),
      // Matches a guide channel without programmes only: nothing to show.
      channel('m3u-4', 'Empty TV'),
      channel('m3u-5', 'Unknown Channel'),
    ];
    const programs = guide();
    const matches = matchChannelsByName(channels, programs, guideChannelsOf(programs));
    expect(matches.channelCount).toBe(2);
    expect([...matches.programs.keys()]).toEqual(['bbc-one', 'm3u-1']);
    // Held under the channel's own key, so the views find their channel.
    expect(matches.programs.get('bbc-one')).toEqual([
      { id: 'bbc-one-0', channelId: 'bbc-one', title: 'News at Six', startTime: 0, endTime: HOUR },
    ]);
    expect(matches.programs.get('m3u-1')?.[0]?.title).toBe('Newsroom');
  });

  it('matches nothing without channel elements', () => {
    const channels = [channel('m3u-0', 'BBC One')];
    expect(matchChannelsByName(channels, guide(), new Map()).channelCount).toBe(0);
  });
});

describe('the guide store', () => {
  it('shows name-matched programmes and counts the channels, from a load and from a merge', () => {
    const store = createGuideStore();
    const channels = [channel('m3u-0', 'UK: BBC One FHD', 'bbc-one'), channel('m3u-1', 'Other')];
    store.getState().setEPGData({ channels, programs: guide() });
    expect(store.getState().programsByChannel.get('bbc-one')?.[0]?.title).toBe('News at Six');
    expect(store.getState().channelsMatchedByName).toBe(1);

    store.getState().setEPGData({ channels, programs: new Map() });
    expect(store.getState().channelsMatchedByName).toBe(0);
    store.getState().mergeEPG(guide());
    expect(store.getState().programsByChannel.get('bbc-one')?.[0]?.title).toBe('News at Six');
    expect(store.getState().channelsMatchedByName).toBe(1);
  });
});
