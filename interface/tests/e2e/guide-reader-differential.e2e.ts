// The host's guide reader against the page's worker reader: the same programmes, ids, texts,
// times, key order and order within each key, for every XMLTV guide among the fixtures and for
// generated guides that mix what real guides hold (entities, CDATA, offsets, missing stops,
// repeated and reversed entries, other encodings, a cut). Runs the host's reader through its
// command-line form, built beside the test host, and decodes its compact form as the page does.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { gunzipSync, gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { decodeCompactGuide } from '../../guide-data/compact-guide.ts';
import { guideChannelsOf, type GuideChannelPairs } from '../../guide-data/guide-channels.ts';
import { decodeGuideText } from '../../guide-data/guide-text.ts';
import { type ProgramsByKey } from '../../guide-data/guide-programs.ts';
import { type Program } from '../../guide-data/program.ts';
import { parseXmltv, readXmltv } from '../../guide-data/parse-xmltv.ts';
import { fixtureFiles } from '../fixtures/fixture-files.ts';
import { hostBinary } from './harness.ts';

const reader = join(dirname(hostBinary), 'velomir_guide_read');

// Pairs rather than maps: a map's equality would not see the order of its keys.
type Pairs = [string, unknown[]][];
type Refusal = 'refused' | 'failed' | 'unsupported';
type HostOutcome =
  | { kind: 'programs'; programs: ProgramsByKey; pairs: Pairs; channels: GuideChannelPairs }
  | { kind: Refusal; message: string };

async function readInHost(bytes: Uint8Array): Promise<HostOutcome> {
  const run = spawnSync(reader, [], { input: bytes, maxBuffer: 1 << 30 });
  if (run.status === 0) {
    const programs = await decodeCompactGuide(new Uint8Array(run.stdout));
    return {
      kind: 'programs',
      programs,
      pairs: [...programs],
      channels: [...guideChannelsOf(programs)],
    };
  }
  const [kind = 'error', message = ''] = run.stderr.toString().split(': ');
  return { kind: kind as 'refused' | 'failed' | 'unsupported', message };
}

function readInPage(bytes: Uint8Array): ProgramsByKey {
  return new Map(parseXmltv(decodeGuideText(bytes)));
}

/** What the host must answer for a document the page reads: its programmes and channels. */
function pageOutcome(bytes: Uint8Array): HostOutcome {
  const { pairs, channels } = readXmltv(decodeGuideText(bytes));
  const programs = new Map(pairs);
  return { kind: 'programs', programs, pairs: [...programs], channels };
}

async function expectSame(bytes: Uint8Array, unpacked: Uint8Array = bytes): Promise<void> {
  const host = await readInHost(bytes);
  expect(host).toEqual(pageOutcome(unpacked));
}

// A small deterministic generator, so a failure can be reproduced.
function random(seed: number) {
  let state = seed >>> 0 || 1;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
  };
}

const TIMES = [
  (t: string) => `${t}00 +0000`,
  (t: string) => `${t}00 -0430`,
  (t: string) => `${t}00+0130`,
  (t: string) => `${t}00`,
  (t: string) => t,
  (t: string) => t.slice(0, 10),
  (t: string) => `${t.slice(0, 8)} +0100`,
  (t: string) => `${t}00 BST`,
  (t: string) => `  ${t}00 +0000  `,
];
const BAD_TIMES = ['soon', '20240231120000', '20241315000000', '2024', ''];
const TEXTS = [
  'News',
  'Tom &amp; Jerry &lt;3 &quot;q&quot; &apos;a&apos;',
  'It&#39;s caf&#233; &#x1F600;',
  '&show; on &ch;',
  '&both;',
  'a &nbsp; b &unknown;',
  '<![CDATA[Q&A <live>]]>',
  'Hello <![CDATA[big]]> world',
  'Big <b>Bang</b> <i>&amp;</i>',
  'A<!-- a comment -->B<?pi x?>C',
  '  \n padded \t ',
  '\u00a0nbsp\u00a0',
  'ctrl\u0001char\u001f',
  '1984',
  'Ünïcødé ✓ 東京',
  '',
];

function pick<T>(next: () => number, list: readonly T[]): T {
  return list[Math.floor(next() * list.length)] as T;
}

/** A guide mixing the features above; `seed` picks which. */
function generatedGuide(seed: number, channels = 6, entries = 40): string {
  const next = random(seed);
  const parts = [
    '<?xml version="1.0" encoding="UTF-8"?>\n',
    '<!DOCTYPE tv [\n<!ENTITY ch "Channel &amp; One">\n<!ENTITY show "Morning Show">\n',
    '<!ENTITY both "&show; &#233; &ch;">\n<!-- <!ENTITY ignored "x"> -->\n]>\n',
    '<tv generator-info-name="test">\n',
  ];
  for (let index = 0; index < channels; index += 1) {
    // Some ids twice, some padded; several names, some empty, some past the length bound.
    const id =
      next() < 0.1 ? `c${Math.max(0, index - 1)}` : next() < 0.1 ? ` c${index} ` : `c${index}`;
    const names = Array.from({ length: Math.floor(next() * 11) }, () => {
      const kind = next();
      if (kind < 0.1) return 'x'.repeat(250 + Math.floor(next() * 12));
      if (kind < 0.2) return pick(next, ['', '  ', '<![CDATA[]]>']);
      return `${pick(next, TEXTS)} ${String(index)}`;
    });
    const children = names.map((name) => `<display-name lang="en">${name}</display-name>`);
    if (next() < 0.3) children.splice(1, 0, '<icon src="logo.png"/><url>https://example.com</url>');
    parts.push(`<channel id="${id}">${children.join('')}</channel>\n`);
  }
  for (let index = 0; index < entries; index += 1) {
    const channel =
      next() < 0.05 ? '' : next() < 0.1 ? '&ch;' : `c${Math.floor(next() * channels)}`;
    const hour = 10 + Math.floor(next() * 12);
    const minute = Math.floor(next() * 4) * 15;
    const base = `202403${String(10 + Math.floor(next() * 3))}${String(hour)}${String(minute).padStart(2, '0')}`;
    const start = next() < 0.05 ? pick(next, BAD_TIMES) : pick(next, TIMES)(base);
    const stopBase = `202403${String(10 + Math.floor(next() * 3))}${String(hour + 1)}${String(minute).padStart(2, '0')}`;
    const stopKind = next();
    const stop =
      stopKind < 0.15
        ? undefined
        : stopKind < 0.2
          ? pick(next, BAD_TIMES)
          : pick(next, TIMES)(stopBase);
    const attributes = [
      channel === '' && next() < 0.5 ? '' : ` channel="${channel}"`,
      ` start="${start}"`,
      stop === undefined ? '' : ` stop="${stop}"`,
      next() < 0.2 ? ' lang="en"' : '',
    ];
    if (next() < 0.5) attributes.reverse();
    const children: string[] = [];
    const titles = next() < 0.1 ? 0 : next() < 0.2 ? 2 : 1;
    for (let t = 0; t < titles; t += 1)
      children.push(`<title lang="x${t}">${pick(next, TEXTS)}</title>`);
    if (next() < 0.6) children.push(`<desc>${pick(next, TEXTS)}</desc>`);
    if (next() < 0.5) children.push(`<category>${pick(next, TEXTS)}</category>`);
    if (next() < 0.3)
      children.push('<sub-title>Sub &amp; title</sub-title><credits><actor>A</actor></credits>');
    if (next() < 0.5) children.reverse();
    const entry = `<programme${attributes.join('')}>${children.join(next() < 0.5 ? '\n  ' : '')}</programme>\n`;
    parts.push(entry);
    // Repeated entries.
    if (next() < 0.05) parts.push(entry);
  }
  parts.push('</tv>\n');
  return parts.join('');
}

function latin(text: string): Uint8Array {
  return Uint8Array.from(text, (character) => character.charCodeAt(0) & 0xff);
}

function utf16le(text: string): Uint8Array {
  const bytes = new Uint8Array(2 + text.length * 2);
  bytes[0] = 0xff;
  bytes[1] = 0xfe;
  for (let index = 0; index < text.length; index += 1) {
    const unit = text.charCodeAt(index);
    bytes[2 + 2 * index] = unit & 0xff;
    bytes[3 + 2 * index] = unit >> 8;
  }
  return bytes;
}

const utf8 = (text: string) => new TextEncoder().encode(text);

describe('the host reader against the page reader', () => {
  const fixtures = fixtureFiles('xmltv', ['.xml', '.xml.gz']);

  it('finds the fixtures and the reader', () => {
    expect(fixtures.length).toBeGreaterThan(0);
    expect(spawnSync(reader, ['/dev/null']).status).toBe(0);
  });

  it.each(fixtures.map((file) => [file.name, file.path]))('reads %s alike', async (name, path) => {
    const bytes = new Uint8Array(readFileSync(path));
    await expectSame(bytes, name.endsWith('.gz') ? new Uint8Array(gunzipSync(bytes)) : bytes);
  });

  it.each(Array.from({ length: 40 }, (_, seed) => seed + 1))(
    'reads generated guide %i alike',
    async (seed) => {
      await expectSame(utf8(generatedGuide(seed)));
    },
  );

  it.each([
    ['ISO-8859-1', (text: string) => latin(text.replace('UTF-8', 'ISO-8859-1'))],
    ['Windows-1252', (text: string) => latin(text.replace('UTF-8', 'windows-1252'))],
    ['KOI8-R declared over UTF-8', (text: string) => utf8(text.replace('UTF-8', 'KOI8-R'))],
    ['UTF-16 with its mark', (text: string) => utf16le(text.replace('UTF-8', 'UTF-16'))],
  ])('reads a guide in %s alike', async (_name, encode) => {
    const text = generatedGuide(7).replaceAll('News', 'Nouvelles £ é € ©');
    await expectSame(encode(text));
  });

  it('reads a guide packed with gzip and with xz alike', async () => {
    const bytes = utf8(generatedGuide(99, 20, 400));
    await expectSame(new Uint8Array(gzipSync(bytes)), bytes);
    const xz = execFileSync('xz', ['-c'], { input: bytes });
    await expectSame(new Uint8Array(xz), bytes);
  });

  it('keeps the programmes read before a cut', async () => {
    const text = generatedGuide(5, 6, 60);
    for (const share of [0.3, 0.55, 0.8, 0.97]) {
      const cut = text.slice(0, Math.floor(text.length * share));
      // What the page's reader keeps of a cut document: every entry up to the last whole one.
      const whole = cut.slice(0, cut.lastIndexOf('</programme>') + '</programme>'.length);
      const host = await readInHost(utf8(cut));
      expect(host.kind).toBe('programs');
      const expected = readInPage(utf8(`${whole}</tv>`));
      const programs: ProgramsByKey =
        host.kind === 'programs' ? host.programs : new Map<string, Program[]>();
      // The entry open at the cut may be kept as far as it was read; the others are the same.
      for (const [key, list] of expected) {
        expect(programs.get(key)?.filter((p) => list.some((e) => e.id === p.id)).length).toBe(
          list.length,
        );
      }
    }
  });

  // What the page's reader takes as it stands and plain XML would not, or would change.
  const entry = (attributes: string, children = '<title>T</title>') =>
    `<tv><programme start="20240101000000" stop="20240101010000" ${attributes}>${children}</programme></tv>`;
  it.each([
    ['white space inside attribute values', entry('channel="a\tb\nc\r\nd\re"')],
    ['references inside attribute values', entry('channel="a&amp;b&#65;&unknown;&nbsp;c"')],
    ['a stray ampersand', entry('channel="a & b"', '<title>Tom & Jerry &amp c</title>')],
    ['markup characters inside attribute values', entry(`channel="a<b>c" start='20240101000000"'`)],
    ['a repeated attribute', entry('channel="first" channel="last"')],
    [
      'line ends of every kind',
      entry('channel="a"', '<title>x\r\ny\rz</title><desc><![CDATA[a\r\nb\r]]>\r</desc>'),
    ],
    ['control characters', entry('channel="a\u0001"', '<title>\u0001x\u0000y\u001f</title>')],
    ['noncharacters', entry('channel="a"', '<title>\ufdd0x\ufdef\uffff</title>')],
    [
      'references to no character',
      entry('channel="a"', '<title>&#0;&#xFFFE;&#xD;&#x9;x&#1114112;</title>'),
    ],
    ['a reference cut by markup', entry('channel="a"', '<title>&amp<b>x</b>;</title>')],
    ['end markers in text', entry('channel="a"', '<title>a]]>b ?> --></title>')],
    [
      'comments and instructions in text',
      entry('channel="a"', '<title>A<!-- x > y -->B<?pi a > b ?>C<!---->D</title>'),
    ],
    ['an empty description', entry('channel="a"', '<title>x</title><desc/><desc>second</desc>')],
    [
      'a self-closed programme',
      '<tv><programme channel="a" start="20240101000000" stop="20240101010000"/></tv>',
    ],
    ['tags spread over lines', entry('\n  channel =\n "a"\n', '<title\n>x</title\n>')],
  ])('reads %s alike', async (_name, document) => {
    await expectSame(utf8(document));
  });

  // Not plain XML: the host leaves these to the page, or reads them as it does.
  it.each([
    ['an unquoted attribute', entry('channel=a')],
    ['a mismatched end tag', entry('channel="a"', '<title>x</titl>')],
    ['an attribute without a value', entry('channel="a" hidden')],
    ['a declaration in the content', entry('channel="a"', '<!ELEMENT x ANY><title>x</title>')],
    ['attributes run together', entry('channel="a"start="20240101000000"')],
  ])('leaves %s to the page', async (_name, document) => {
    const host = await readInHost(utf8(document));
    if (host.kind !== 'unsupported') {
      expect(host).toEqual(pageOutcome(utf8(document)));
    }
  });

  it('refuses an entity bomb, as the page does', async () => {
    const levels = Array.from(
      { length: 9 },
      (_, level) => `<!ENTITY l${level + 1} "${`&l${level};`.repeat(10)}">`,
    ).join('');
    const bomb = `<!DOCTYPE tv [<!ENTITY l0 "lol">${levels}]><tv><programme channel="a" start="20240101000000" stop="20240101010000"><title>&l9;</title></programme></tv>`;
    expect(() => parseXmltv(bomb)).toThrow();
    expect((await readInHost(utf8(bomb))).kind).toBe('refused');
  });
});
