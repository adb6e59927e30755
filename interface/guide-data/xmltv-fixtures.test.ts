import { describe, expect, it } from 'vitest';
import { type ProgramsByKey } from './guide-programs.ts';
import { parseXmltv } from './parse-xmltv.ts';
import { parseXmltvInPage } from './parse-xmltv-in-page.ts';

// Guides written by other projects, shared between repositories and never copied into this one.
// They arrive as text, as the loaders hand them over; the one ISO-8859-1 guide is plain ASCII
// apart from a title in an entry that is skipped anyway.
const FIXTURES = '../../../shared/fixtures/xmltv/';
const guides = import.meta.glob<string>('../../../shared/fixtures/xmltv/**/*.xml', {
  query: '?raw',
  import: 'default',
  eager: true,
});

function readGuide(path: string): string {
  const text = guides[`${FIXTURES}${path}`];
  if (text === undefined) throw new Error(`No guide ${path}`);
  return text;
}

// The page reader keeps text untrimmed; the worker reader trims it. Everything else must agree.
function trimmed(programs: ProgramsByKey): ProgramsByKey {
  return new Map(
    [...programs].map(([key, list]) => [
      key,
      list.map(({ title, description, category, ...rest }) => ({
        ...rest,
        title: title.trim() || 'No Title',
        ...(description?.trim() ? { description: description.trim() } : {}),
        ...(category?.trim() ? { category: category.trim() } : {}),
      })),
    ]),
  );
}

const GUIDES = [
  'iptv-org-epg/expected/epg_grab/base.guide.xml',
  'iptv-org-epg/expected/epg_grab/custom_channels.guide.xml',
  'iptv-org-epg/expected/epg_grab/multilang.guide.xml',
  'iptv-org-epg/expected/epg_grab/multiple_channels.guide.xml',
  'iptv-org-epg/expected/epg_grab/lang/fr/guide.xml',
  'iptv-org-epg/expected/epg_grab/wildcard/example.com/it/guide.xml',
  'iptv-org-epg/input/workers_load/guide.xml',
  'epg-grabber/channels_array.guide.xml',
  'epg-grabber/example.guide.xml',
  'epg-grabber/index.guide.xml',
  'epg-grabber/wildcard.guide.xml',
  'epg-grabber/mini.guide.xml',
  'XMLTV-xmltv/t-data/amp.xml',
  'XMLTV-xmltv/t-data/attrs.xml',
  'XMLTV-xmltv/t-data/clump.xml',
  'XMLTV-xmltv/t-data/clump_extract_1.xml',
  'XMLTV-xmltv/t-data/dups.xml',
  'XMLTV-xmltv/t-data/empty.xml',
  'XMLTV-xmltv/t-data/intervals.xml',
  'XMLTV-xmltv/t-data/length.xml',
  'XMLTV-xmltv/t-data/overlap.xml',
  'XMLTV-xmltv/t-data/sort.xml',
  'XMLTV-xmltv/t-data/sort1.xml',
  'XMLTV-xmltv/t-data/test_livre.xml',
  'XMLTV-xmltv/t-data/test_remove_some_overlapping.xml',
  'XMLTV-xmltv/t-data/test_sort_by_channel.xml',
  'XMLTV-xmltv/t-data/whitespace.xml',
  'XMLTV-xmltv/t-data/x-whatever.xml',
  'node-xmltv/channels.xml',
  'node-xmltv/eu_listings.xml',
  'node-xmltv/tvguide.xml',
];

describe('real guides', () => {
  // The DOM reader under jsdom takes seconds on the 2.7 MB guide.
  it.each(GUIDES)(
    'both readers give the same programs for %s',
    (path) => {
      const text = readGuide(path);
      expect(new Map(parseXmltv(text))).toEqual(trimmed(parseXmltvInPage(text)));
    },
    120_000,
  );

  it.each([
    ['a large guide', 'node-xmltv/tvguide.xml', 3354],
    ['a guide with descriptions and categories', 'node-xmltv/eu_listings.xml', 87],
    ['an ISO-8859-1 guide whose entry has no stop', 'XMLTV-xmltv/t-data/test_livre.xml', 0],
    ['times without seconds', 'XMLTV-xmltv/t-data/length.xml', 0],
  ])('reads %s', (_case, path, count) => {
    const pairs = parseXmltv(readGuide(path));
    expect(pairs.reduce((sum, [, list]) => sum + list.length, 0)).toBe(count);
  });

  it('reads a zone name such as BST as no offset', () => {
    const [pair] = parseXmltv(readGuide('XMLTV-xmltv/t-data/attrs.xml'));
    const program = pair?.[1][0];
    expect(pair?.[0]).toBe('bbc2.bbc.co.uk');
    expect(program?.startTime).toBe(Date.UTC(2001, 7, 29, 0, 5));
    expect(program?.endTime).toBe(Date.UTC(2001, 7, 29, 0, 30));
  });

  it('decodes entities in a real guide', () => {
    const [pair] = parseXmltv(readGuide('XMLTV-xmltv/t-data/amp.xml'));
    expect(pair?.[1][0]?.title).toBe('News');
    const eu = parseXmltv(readGuide('node-xmltv/eu_listings.xml'));
    const texts = eu.flatMap(([, list]) => list.map((p) => `${p.title} ${p.description ?? ''}`));
    expect(texts.some((text) => /&(amp|lt|gt|quot|apos|#\d+);/.test(text))).toBe(false);
  });
});
