import { describe, expect, it, vi } from 'vitest';
import { type ProgramsByKey } from './guide-programs.ts';
import { GUIDE_CHANNEL_LIMITS, guideChannelsOf } from './guide-channels.ts';
import { parseXmltv, readXmltv } from './parse-xmltv.ts';
import { parseXmltvInPage } from './parse-xmltv-in-page.ts';
import { type Program } from './program.ts';
import { createEntityDecoder, GuideRefusedError, readDeclaredEntities } from './xmltv-entities.ts';

const START = '20240315193000 +0000';
const STOP = '20240315203000 +0000';
const START_MS = Date.UTC(2024, 2, 15, 19, 30);

function programme(inner: string, attributes = `channel="one" start="${START}" stop="${STOP}"`) {
  return `<programme ${attributes}>${inner}</programme>`;
}
const tv = (body: string, prolog = '') => `<?xml version="1.0"?>${prolog}<tv>${body}</tv>`;

const readers: [string, (text: string) => ProgramsByKey][] = [
  ['parseXmltv', (text) => new Map(parseXmltv(text))],
  ['parseXmltvInPage', parseXmltvInPage],
];

const titles = (programs: ProgramsByKey) =>
  [...programs].map(([key, list]) => [key, list.map((program) => program.title)]);

describe.each(readers)('%s', (_reader, read) => {
  it('reads an entry into a program', () => {
    const programs = read(
      tv(
        programme(
          '<title lang="en">News</title><sub-title>Late</sub-title><desc>All of it</desc>' +
            '<category>News</category><category>Current affairs</category>',
        ),
      ),
    );
    expect([...programs]).toEqual([
      [
        'one',
        [
          {
            id: `one-${START_MS}`,
            channelId: 'one',
            title: 'News',
            description: 'All of it',
            category: 'News',
            startTime: START_MS,
            endTime: START_MS + 3_600_000,
          } satisfies Program,
        ],
      ],
    ]);
  });

  it.each([
    [
      'two titles take the first',
      '<title lang="de">Erste</title><title lang="en">First</title>',
      'Erste',
    ],
    ['an empty title', '<title></title>', 'No Title'],
    ['a self-closing title', '<title/>', 'No Title'],
    ['no title', '<desc>Only a description</desc>', 'No Title'],
    ['a digits-only title stays text', '<title>1984</title>', '1984'],
    ['a title with markup inside', '<title>Big <b>Bang</b></title>', 'Big Bang'],
  ])('title: %s', (_case, inner, expected) => {
    const [program] = read(tv(programme(inner))).get('one') ?? [];
    expect(program?.title).toBe(expected);
  });

  it.each([
    ['absent', '<title>A</title>', undefined, undefined],
    ['empty', '<title>A</title><desc></desc><category/>', undefined, undefined],
    ['digits only', '<desc>007</desc><category>42</category>', '007', '42'],
  ])('description and category: %s', (_case, inner, description, category) => {
    const [program] = read(tv(programme(inner))).get('one') ?? [];
    expect(program?.description).toBe(description);
    expect(program?.category).toBe(category);
    expect(program && 'description' in program).toBe(description !== undefined);
  });

  it.each([
    ['without a channel', `start="${START}" stop="${STOP}"`],
    ['with an empty channel', `channel="" start="${START}" stop="${STOP}"`],
    ['without stop', `channel="one" start="${START}"`],
    ['with an unreadable stop', `channel="one" start="${START}" stop="soon"`],
    ['with a start of a year alone', `channel="one" start="2024" stop="${STOP}"`],
    ['with a month 13', `channel="one" start="20241315193000" stop="${STOP}"`],
  ])('skips an entry %s and reads the rest', (_case, attributes) => {
    const programs = read(
      tv(programme('<title>Bad</title>', attributes) + programme('<title>Good</title>')),
    );
    expect(titles(programs)).toEqual([['one', ['Good']]]);
  });

  it('orders by start time, equal starts in document order with a shared id', () => {
    const at = (start: string, stop: string) => `channel="one" start="${start}" stop="${stop}"`;
    const programs = read(
      tv(
        programme('<title>Late</title>', at('20240315210000', '20240315220000')) +
          programme('<title>Early A</title>', at('20240315190000', '20240315200000')) +
          programme('<title>Early B</title>', at('20240315190000', '20240315193000')),
      ),
    );
    const list = programs.get('one') ?? [];
    expect(list.map((program) => program.title)).toEqual(['Early A', 'Early B', 'Late']);
    expect(list[0]?.id).toBe(list[1]?.id);
  });

  it('keeps every channel value as a key, in order of first appearance', () => {
    const on = (channel: string) => `channel="${channel}" start="${START}" stop="${STOP}"`;
    const programs = read(
      tv(
        '<channel id="known"><display-name>Known</display-name></channel>' +
          programme('<title>B1</title>', on('nobody-has-this')) +
          programme('<title>A1</title>', on('known')) +
          programme('<title>B2</title>', on('nobody-has-this')),
      ),
    );
    expect(titles(programs)).toEqual([
      ['nobody-has-this', ['B1', 'B2']],
      ['known', ['A1']],
    ]);
  });

  it('keeps entries it does not correct: an end before the start, repeats', () => {
    const reversed = `channel="one" start="${STOP}" stop="${START}"`;
    const programs = read(
      tv(programme('<title>R</title>', reversed) + programme('<title>R</title>', reversed)),
    );
    expect(programs.get('one')).toHaveLength(2);
  });

  it.each([
    ['numeric character references', 'It&#39;s caf&#233; &#x41;', "It's café A"],
    [
      'predefined entities',
      'Tom &amp; Jerry &lt;3 &quot;q&quot; &apos;a&apos;',
      'Tom & Jerry <3 "q" \'a\'',
    ],
    ['an escaped reference stays escaped', '&amp;#39; &amp;amp;', '&#39; &amp;'],
    ['text around a CDATA section', 'Hello <![CDATA[big]]> world', 'Hello big world'],
    ['markup-like CDATA', '<![CDATA[Q&A <live>]]>', 'Q&A <live>'],
  ])('decodes %s', (_case, title, expected) => {
    const [program] = read(tv(programme(`<title>${title}</title>`))).get('one') ?? [];
    expect(program?.title).toBe(expected);
  });

  it('replaces entities declared in the internal DTD', () => {
    const prolog = '<!DOCTYPE tv [<!ENTITY ch "Channel One"><!ENTITY show "Morning Show">]>';
    const programs = read(
      tv(
        programme(
          '<title>&show; on &ch;</title>',
          `channel="&ch;" start="${START}" stop="${STOP}"`,
        ),
        prolog,
      ),
    );
    expect(titles(programs)).toEqual([['Channel One', ['Morning Show on Channel One']]]);
  });

  it('never loads an external DTD', () => {
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const programs = read(
      tv(programme('<title>A</title>'), '<!DOCTYPE tv SYSTEM "http://127.0.0.1:9/xmltv.dtd">'),
    );
    expect(titles(programs)).toEqual([['one', ['A']]]);
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it.each([
    [
      'a nested bomb',
      '<!ENTITY lol0 "lol">' +
        Array.from(
          { length: 9 },
          (_, level) => `<!ENTITY lol${level + 1} "${`&lol${level};`.repeat(10)}">`,
        ).join(''),
      '&lol9;',
    ],
    ['an entity that refers to itself', '<!ENTITY a "x&b;"><!ENTITY b "&a;">', '&a;'],
  ])('refuses %s', (_case, declarations, title) => {
    const text = tv(programme(`<title>${title}</title>`), `<!DOCTYPE tv [${declarations}]>`);
    expect(() => read(text)).toThrow(GuideRefusedError);
  });

  it.each([
    [
      'no stop, by the next later start of its channel',
      ['A 1900 -', 'B 2000 2100'],
      ['A 1900 2000', 'B 2000 2100'],
    ],
    ['the last one of its channel, which is skipped', ['A 1900 2000', 'B 2000 -'], ['A 1900 2000']],
    [
      'entries sharing its start, by the start after them',
      ['A 1900 -', 'B 1900 1930', 'C 2000 -', 'D 2100 2200'],
      ['A 1900 2000', 'B 1900 1930', 'C 2000 2100', 'D 2100 2200'],
    ],
    [
      'a later entry earlier in the document',
      ['B 2000 2100', 'A 1900 -'],
      ['A 1900 2000', 'B 2000 2100'],
    ],
  ])('ends an entry with %s', (_case, entries, expected) => {
    const time = (hhmm: string) => `20240315${hhmm}00 +0000`;
    const body = entries
      .map((entry) => {
        const [title = '', start = '', stop = ''] = entry.split(' ');
        const stopAttribute = stop === '-' ? '' : ` stop="${time(stop)}"`;
        return programme(
          `<title>${title}</title>`,
          `channel="one" start="${time(start)}"${stopAttribute}`,
        );
      })
      .join('');
    const list = read(tv(body)).get('one') ?? [];
    const hhmm = (ms: number) => new Date(ms).toISOString().slice(11, 16).replace(':', '');
    expect(list.map((p) => `${p.title} ${hhmm(p.startTime)} ${hhmm(p.endTime)}`)).toEqual(expected);
  });

  it('leaves out a channel whose only entry has no stop', () => {
    const programs = read(
      tv(
        programme('<title>Open</title>', `channel="two" start="${START}"`) +
          programme('<title>Closed</title>'),
      ),
    );
    expect(titles(programs)).toEqual([['one', ['Closed']]]);
  });
});

describe('parseXmltv', () => {
  it.each([
    ['the root is not tv', `<guide>${programme('<title>A</title>')}</guide>`],
    ['tv has no programmes', tv('<channel id="one"/>')],
    ['the text is not XML', 'just words'],
  ])('yields an empty list when %s', (_case, text) => {
    expect(parseXmltv(text)).toEqual([]);
  });

  // The web view's parser expands them too; jsdom's does not.
  it('expands declared entities within each other', () => {
    const prolog =
      '<!DOCTYPE tv [<!ENTITY e "&#233;"><!ENTITY cafe "caf&e;"><!ENTITY both "&cafe; &amp; &cafe;">]>';
    const [program] =
      new Map(parseXmltv(tv(programme('<title>&both;</title>'), prolog))).get('one') ?? [];
    expect(program?.title).toBe('café & café');
  });

  it('takes only programme children of the root', () => {
    const text = tv(
      `<schedule>${programme('<title>Nested</title>')}</schedule>${programme('<title>Top</title>')}`,
    );
    expect(titles(new Map(parseXmltv(text)))).toEqual([['one', ['Top']]]);
  });

  it('trims attribute values and text', () => {
    const text = tv(
      programme(
        '<title>\n  Spaced  \n</title>',
        `channel=" one " start=" ${START}" stop="${STOP} "`,
      ),
    );
    expect(titles(new Map(parseXmltv(text)))).toEqual([['one', ['Spaced']]]);
  });

  // A second or two alone; more on a busy machine.
  it('reads a guide with a million &amp;', () => {
    const entry = programme(
      `<title>Q&amp;A</title><desc>${'Salt &amp; pepper '.repeat(999)}</desc>`,
    );
    const pairs = parseXmltv(tv(entry.repeat(1_000)));
    expect(pairs[0]?.[1]).toHaveLength(1_000);
    expect(pairs[0]?.[1][0]?.title).toBe('Q&A');
  }, 30_000);

  it('refuses a flat entity bomb', () => {
    const prolog = `<!DOCTYPE tv [<!ENTITY big "${'x'.repeat(10_000)}">]>`;
    const text = tv(programme(`<title>${'&big;'.repeat(1_001)}</title>`), prolog);
    expect(() => parseXmltv(text)).toThrow(GuideRefusedError);
  });

  it('fails on a declared external entity instead of reading it', () => {
    const prolog = '<!DOCTYPE tv [<!ENTITY secret SYSTEM "file:///etc/hostname">]>';
    expect(() => parseXmltv(tv(programme('<title>&secret;</title>'), prolog))).toThrow();
  });

  it('fails on a document the reader cannot read', () => {
    expect(() => parseXmltv(tv(programme('<title><![CDATA[A</title>')))).toThrow();
  });
});

function refusal(run: () => unknown): string | undefined {
  try {
    run();
  } catch (error) {
    if (error instanceof GuideRefusedError) return error.detail;
    throw error;
  }
  return undefined;
}

describe('createEntityDecoder', () => {
  it('counts every replacement against the limit, nested ones included, per document', () => {
    const decoder = createEntityDecoder(
      { replacements: 6, growth: 100 },
      new Map([
        ['ch', 'One'],
        ['two', '&ch;&ch;'],
      ]),
    );
    expect(decoder.decode('&amp;&#65;&#x42;&ch;')).toBe('&ABOne');
    expect(decoder.replacements).toBe(4);
    expect(refusal(() => decoder.decode('&two;'))).toMatch(/replacement limit/);
    decoder.reset();
    expect(decoder.decode('&two;&lt;&lt;&lt;')).toBe('OneOne<<<');
  });

  it('caps what declared entities add to the text', () => {
    const decoder = createEntityDecoder(
      { replacements: 100, growth: 10 },
      new Map([['e', 'xxxxxxxx']]),
    );
    expect(decoder.decode('&e;&e;')).toBe('x'.repeat(16));
    expect(refusal(() => decoder.decode('&e;'))).toMatch(/expansion limit/);
  });

  it.each([
    ['an unknown entity', '&nbsp;'],
    ['a reference to a character XML does not allow', '&#0;&#xD800;'],
    ['an ampersand without a name', 'AT&T & co;'],
  ])('leaves %s as written', (_case, text) => {
    expect(createEntityDecoder().decode(text)).toBe(text);
  });
});

describe('readDeclaredEntities', () => {
  it.each([
    ['no document type', '<tv/>', [], false],
    ['a document type without a subset', '<!DOCTYPE tv SYSTEM "xmltv.dtd"><tv/>', [], false],
    [
      'general entities, the first of a name winning',
      `<?xml version="1.0"?><!-- c --><!DOCTYPE tv [<!ENTITY a "1"><!ENTITY b '2'><!ENTITY a "3">]><tv/>`,
      [
        ['a', '1'],
        ['b', '2'],
      ],
      false,
    ],
    [
      'quoted text and comments stepped over',
      `<!DOCTYPE tv [<!-- <!ENTITY c "x"> ] --><!ENTITY d "]>"><!ENTITY % p "y">]><tv/>`,
      [['d', ']>']],
      false,
    ],
    [
      'an external entity',
      '<!DOCTYPE tv [<!ENTITY s SYSTEM "file:///etc/hostname">]><tv/>',
      [],
      true,
    ],
  ])('reads %s', (_case, text, entities, external) => {
    const declared = readDeclaredEntities(text);
    expect([...declared.entities]).toEqual(entities);
    expect(declared.external).toBe(external);
  });
});

const channelReaders: [string, (text: string) => [string, string[]][]][] = [
  ['readXmltv', (text) => readXmltv(text).channels],
  ['parseXmltvInPage', (text) => [...guideChannelsOf(parseXmltvInPage(text))]],
];

describe.each(channelReaders)('channel elements read by %s', (_reader, readChannels) => {
  const channel = (id: string, ...names: string[]) =>
    `<channel id="${id}">${names.map((name) => `<display-name>${name}</display-name>`).join('')}</channel>`;

  it('keeps ids and display names in document order under the shared rules', () => {
    const long = 'L'.repeat(GUIDE_CHANNEL_LIMITS.nameLength + 1);
    const many = Array.from({ length: 10 }, (_, index) => `N${index}`);
    const text = tv(
      channel(' bbc1.uk ', ' BBC One ', 'BBC 1 &amp; more', '<![CDATA[]]>', long) +
        channel('bbc1.uk', 'Second element of the same id') +
        channel('', 'No id') +
        channel('many', ...many) +
        '<channel id="plain"><icon src="x.png"/><display-name lang="fr">Télé <b>Un</b></display-name></channel>' +
        programme('<title>x</title>'),
    );
    expect(readChannels(text)).toEqual([
      ['bbc1.uk', ['BBC One', 'BBC 1 & more']],
      ['many', many.slice(0, GUIDE_CHANNEL_LIMITS.namesPerChannel)],
      ['plain', ['Télé Un']],
    ]);
  });

  it('reads none from a guide without a tv root', () => {
    expect(readChannels(`<listing>${channel('a', 'A')}</listing>`)).toEqual([]);
  });
});
