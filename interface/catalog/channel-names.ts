// What the interface shows for a provider's channel and group names: country prefixes, quality
// markers and styled letters removed, all-capital names title-cased, and the quality tags found in
// the name. The raw `name` and `group` stay untouched on the channel; only views call these.
//
// The patterns are compiled without the `u` flag on purpose: word boundaries and case-insensitive
// matching then concern ASCII letters, digits and underscore only, while `\s` still covers the
// Unicode spaces. The country prefix pattern alone needs it, and has no `\b` and no `i` flag.
import { strippedRanges, styledCharacterMap } from './styled-characters';

export { strippedRanges, styledCharacterMap } from './styled-characters';

const hex = (codePoint: number): string => `\\u${codePoint.toString(16).padStart(4, '0')}`;
const rangeClass = strippedRanges.map(([first, last]) => `${hex(first)}-${hex(last)}`).join('');
const keyClass = [...styledCharacterMap.keys()].map((key) => hex(key.charCodeAt(0))).join('');

const styledPattern = new RegExp(`[${keyClass}]`, 'g');
const strippedPattern = new RegExp(`[${rangeClass}]`, 'g');
// Every replacement is plain ASCII, so folding and stripping can share one pass.
const foldAndStripPattern = new RegExp(`[${keyClass}${rangeClass}]`, 'g');

const replaceStyled = (character: string): string => styledCharacterMap.get(character) ?? '';

export function foldStyledCharacters(text: string): string {
  return text.replace(styledPattern, replaceStyled);
}

export function stripStyledRanges(text: string): string {
  return text.replace(strippedPattern, '');
}

// The code units either pass changes: every one from the first stripped block up, and a few
// superscripts below it. Most names have none and skip the costlier replacing pattern.
const firstStrippedUnit = Math.min(...strippedRanges.map(([first]) => first));
const styledUnitsBelow = [...styledCharacterMap.keys()]
  .map((key) => key.charCodeAt(0))
  .filter((unit) => unit < firstStrippedUnit);
const mayBeStyled = new RegExp(
  `[${styledUnitsBelow.map(hex).join('')}${hex(firstStrippedUnit)}-\\uffff]`,
);

/** stripStyledRanges(foldStyledCharacters(text)) in one pass. */
export function foldAndStripStyled(text: string): string {
  return mayBeStyled.test(text) ? text.replace(foldAndStripPattern, replaceStyled) : text;
}

/**
 * Leading 2-to-4-letter words before a colon, hyphen or vertical bar ('US: ', 'UK | ', 'US - ').
 * A hyphen with a letter or digit directly on both sides joins words instead ('MRTV-4', 'Sci-Fi',
 * 'Al-Zahra'), so a prefix word may be such a joined word when a separator follows ('EX-YU: ').
 * The `u` flag is for the letter classes of the hyphen test; the prefix words themselves are ASCII
 * letters in either case, spelled out since the pattern has no `i` flag.
 */
export const countryPrefixPattern =
  /^(?:[A-Za-z]{2,4}(?:-[A-Za-z]{2,4})*\s+)*[A-Za-z]{2,4}(?:-[A-Za-z]{2,4})*(?:\s*[:|]|\s+-|-(?![\p{L}\p{N}]))\s*/u;

const qualityMarkers = String.raw`8K|4K|UHD|FHD|HD|SD|Ultra\s*Raw|RAW|HEVC|H\.?265|H\.?264|HDR(?:10\+?)?|Dolby\s*(?:Audio|Atmos|Vision|Digital)?|Atmos|Multi[\s-]?Sub|Dual[\s-]?Audio|PPV|Pay.Per.View|VIP|\d+\s?fps`;

/** One quality marker as a whole word. */
export const qualityMarkerPattern = new RegExp(String.raw`\b(?:${qualityMarkers})\b`, 'i');
const qualityMarkerSearch = new RegExp(qualityMarkerPattern.source, 'gi');

const leadingSeparators = /^[\s:\-|]+/;
const trailingSlashesAndBars = /[/|]+$/;
const spaceRuns = /\s{2,}/g;
const spaceCharacter = /\s/;

export const QualityTag = {
  eightK: '8K',
  fourK: '4K',
  uhd: 'UHD',
  fhd: 'FHD',
  hd: 'HD',
  sd: 'SD',
  ultraRaw: 'Ultra RAW',
  raw: 'RAW',
  hevc: 'HEVC',
  h265: 'H.265',
  h264: 'H.264',
  fps60: '60fps',
  fps50: '50fps',
  fps30: '30fps',
  hdr10: 'HDR10',
  hdr: 'HDR',
  dolby: 'Dolby',
  atmos: 'Atmos',
  multiSub: 'Multi-Sub',
  dualAudio: 'Dual Audio',
  ppv: 'PPV',
  vip: 'VIP',
} as const;
export type QualityTag = (typeof QualityTag)[keyof typeof QualityTag];

export interface QualityTagRow {
  pattern: RegExp;
  tag: QualityTag;
}

/** Tested in this order; the stronger tags come first so that they can hide weaker ones. */
export const qualityTagTable: readonly QualityTagRow[] = [
  { pattern: /\b8K\b/i, tag: '8K' },
  { pattern: /\b4K\b/i, tag: '4K' },
  { pattern: /\bUHD\b/i, tag: 'UHD' },
  { pattern: /\bFHD\b/i, tag: 'FHD' },
  { pattern: /\bHD\b/i, tag: 'HD' },
  { pattern: /\bSD\b/i, tag: 'SD' },
  { pattern: /\bUltra\s*Raw\b/i, tag: 'Ultra RAW' },
  { pattern: /\bRAW\b/i, tag: 'RAW' },
  { pattern: /\bHEVC\b/i, tag: 'HEVC' },
  { pattern: /\bH\.?265\b/i, tag: 'H.265' },
  { pattern: /\bH\.?264\b/i, tag: 'H.264' },
  { pattern: /\b60\s?fps\b/i, tag: '60fps' },
  { pattern: /\b50\s?fps\b/i, tag: '50fps' },
  { pattern: /\b30\s?fps\b/i, tag: '30fps' },
  { pattern: /\bHDR10\+?\b/i, tag: 'HDR10' },
  { pattern: /\bHDR\b/i, tag: 'HDR' },
  { pattern: /\bDolby\s*(?:Audio|Atmos|Vision|Digital)?\b/i, tag: 'Dolby' },
  { pattern: /\bAtmos\b/i, tag: 'Atmos' },
  { pattern: /\bMulti[\s-]?Sub\b/i, tag: 'Multi-Sub' },
  { pattern: /\bDual[\s-]?Audio\b/i, tag: 'Dual Audio' },
  { pattern: /\b(?:PPV|Pay.Per.View)\b/i, tag: 'PPV' },
  { pattern: /\bVIP\b/i, tag: 'VIP' },
];

/** A tag is left out when one of these was already found. */
const hiddenBy = new Map<QualityTag, readonly QualityTag[]>([
  ['HD', ['FHD', 'UHD', '4K', '8K']],
  ['UHD', ['4K', '8K']],
  ['RAW', ['Ultra RAW']],
  ['HDR', ['HDR10']],
]);

// Every row's pattern starts with one of these words, so a name without any has no tag at all.
const anyTagHint =
  /\b(?:8K|4K|UHD|FHD|HD|SD|Ultra|RAW|HEVC|H\.?26[45]|\d0\s?fps|Dolby|Atmos|Multi|Dual|PPV|Pay|VIP)/i;

/** Words that title-casing keeps in capitals. One-character words need no entry. */
export const upperCaseWords: ReadonlySet<string> = new Set(
  (
    'HD FHD UHD SD TV BBC CNN ESPN HBO FOX NBC CBS ABC NFL NBA NHL MLB UFC WWE PPV USA TBS TNT AMC ' +
    'FX MTV VH1 BET OWN TLC HGTV DIY GSN TSN CTV CBC ITV SKY BT RTL ZDF ARD RAI TF1 M6 RTP TVE NHK ' +
    'PBS NPR C-SPAN CSPAN MSNBC CNBC HLN OAN SEC ACC PAC BTN YES SNY NESN MSG A&E E! ID WE UP CMT ' +
    'GAC RFD II III IV VI VII VIII IX XI XII'
  ).split(' '),
);

function characterCount(text: string): number {
  let count = 0;
  for (let index = 0; index < text.length; index++) {
    const unit = text.charCodeAt(index);
    const previous = index === 0 ? 0 : text.charCodeAt(index - 1);
    // A low surrogate after a high one completes the same character.
    const completesPair =
      unit >= 0xdc00 && unit <= 0xdfff && previous >= 0xd800 && previous <= 0xdbff;
    if (!completesPair) count++;
  }
  return count;
}

function titleCaseWord(word: string): string {
  const upper = word.toUpperCase();
  if (upperCaseWords.has(upper)) return upper;
  if (word !== upper && word !== word.toLowerCase()) return word;
  if (characterCount(word) <= 1) return upper;
  const first = String.fromCodePoint(word.codePointAt(0) ?? 0);
  return first.toUpperCase() + word.slice(first.length).toLowerCase();
}

// What `\s` matches; ASCII is answered without the pattern.
function isSpace(unit: number): boolean {
  if (unit < 0x80) return unit === 0x20 || (unit >= 0x09 && unit <= 0x0d);
  return spaceCharacter.test(String.fromCharCode(unit));
}

/** Title-cases each word of an all-capital text, keeping well-known abbreviations in capitals. */
export function titleCaseAllCaps(text: string): string {
  // Words are found by hand: a replace with a function costs several times as much.
  let result = '';
  let wordStart = 0;
  for (let index = 0; index <= text.length; index++) {
    if (index < text.length && !isSpace(text.charCodeAt(index))) continue;
    if (wordStart < index) result += titleCaseWord(text.slice(wordStart, index));
    if (index < text.length) result += text.charAt(index);
    wordStart = index + 1;
  }
  return result;
}

const lowerCaseAsciiLetter = /[a-z]/;

function isAllCaps(text: string): boolean {
  // A lower-case ASCII letter answers most names without upper-casing them.
  return (
    text.length > 4 &&
    !lowerCaseAsciiLetter.test(text) &&
    text === text.toUpperCase() &&
    characterCount(text) > 4
  );
}

const nonAscii = /[\u0080-\uffff]/;

const isSlashOrBar = (unit: number): boolean => unit === 0x2f || unit === 0x7c;

/**
 * Each quality marker, with the spaces, slashes and bars before it (spaces, then slashes and bars,
 * then spaces) and after it (spaces, then slashes and bars), replaced by one space. The runs around
 * a marker are taken by hand: a pattern that starts with them has to be tried at every place.
 * Markers start with a letter or digit, so the runs around one cannot hold part of the next.
 */
function removeQualityMarkers(text: string): string {
  qualityMarkerSearch.lastIndex = 0;
  let marker = qualityMarkerSearch.exec(text);
  if (marker === null) return text;
  let kept = '';
  let copiedUpTo = 0;
  while (marker !== null) {
    let start = marker.index;
    while (start > copiedUpTo && isSpace(text.charCodeAt(start - 1))) start--;
    while (start > copiedUpTo && isSlashOrBar(text.charCodeAt(start - 1))) start--;
    while (start > copiedUpTo && isSpace(text.charCodeAt(start - 1))) start--;
    let end = marker.index + marker[0].length;
    while (end < text.length && isSpace(text.charCodeAt(end))) end++;
    while (end < text.length && isSlashOrBar(text.charCodeAt(end))) end++;
    kept += `${text.slice(copiedUpTo, start)} `;
    copiedUpTo = end;
    if (end === text.length) break;
    qualityMarkerSearch.lastIndex = end;
    marker = qualityMarkerSearch.exec(text);
  }
  return kept + text.slice(copiedUpTo);
}

// Each step is skipped where the characters it needs are missing: names are cleaned by the
// thousand, and most have no prefix, marker or styled letter.
function removePrefixesAndMarkers(raw: string): string {
  let text = foldAndStripStyled(raw);
  // A country prefix ends at a colon, vertical bar or hyphen.
  while (text.includes(':') || text.includes('|') || text.includes('-')) {
    const shorter = text.replace(countryPrefixPattern, '');
    if (shorter === text) break;
    text = shorter;
  }
  // Leading separators start with a space (any space at or above 0x80), colon, hyphen or bar.
  const first = text.charCodeAt(0);
  if (first <= 0x20 || first >= 0x80 || first === 0x3a || first === 0x2d || first === 0x7c) {
    text = text.replace(leadingSeparators, '');
  }
  text = removeQualityMarkers(text);
  if (isSlashOrBar(text.charCodeAt(text.length - 1))) {
    text = text.replace(trailingSlashesAndBars, '');
  }
  return text.replace(spaceRuns, ' ').trim();
}

export function cleanChannelName(raw: string): string {
  const text = removePrefixesAndMarkers(raw);
  if (text === '') return raw;
  return isAllCaps(text) ? titleCaseAllCaps(text) : text;
}

/**
 * `cleanChannelName` up to the letter case of ASCII letters, for comparing names in one case:
 * all-capital ASCII names are not title-cased. Other scripts are, since lower-casing a word alone
 * can differ from lower-casing it in its name (the Greek final sigma).
 */
export function cleanChannelNameAnyCase(raw: string): string {
  const text = removePrefixesAndMarkers(raw);
  if (text === '') return raw;
  return nonAscii.test(text) && isAllCaps(text) ? titleCaseAllCaps(text) : text;
}

/** The quality tags found in a text, distinct and in table order, weaker ones hidden. */
export function detectTags(text: string): QualityTag[] {
  const tags: QualityTag[] = [];
  if (!anyTagHint.test(text)) return tags;
  for (const { pattern, tag } of qualityTagTable) {
    if (!pattern.test(text)) continue;
    const hiders = hiddenBy.get(tag);
    if (hiders?.some((hider) => tags.includes(hider))) continue;
    tags.push(tag);
  }
  return tags;
}

/** The style-class suffix of a tag chip: 'H.265' gives 'h265', 'Dual Audio' 'dualaudio'. */
export function tagClassSlug(tag: string): string {
  return tag.toLowerCase().replace(/[^a-z0-9]/g, '');
}

export interface NameAndTags {
  name: string;
  tags: readonly QualityTag[];
}

// Filled on first use and never emptied: each raw text is cleaned once per process.
const displayNames = new Map<string, string>();
const namesAndTags = new Map<string, NameAndTags>();
const groupDisplayNames = new Map<string, string>();

export function displayName(raw: string): string {
  let name = displayNames.get(raw);
  // An empty result is not worth serving from the cache: it is recomputed each time.
  if (name === undefined || name === '') {
    name = cleanChannelName(raw);
    displayNames.set(raw, name);
  }
  return name;
}

/** The display name and the tags found in the raw name (after folding styled letters only). */
export function nameAndTags(raw: string): NameAndTags {
  let result = namesAndTags.get(raw);
  if (result === undefined) {
    result = { name: displayName(raw), tags: detectTags(foldAndStripStyled(raw)) };
    namesAndTags.set(raw, result);
  }
  return result;
}

/** The part after the group's first vertical bar, cleaned like a channel name. */
export function groupDisplayName(raw: string): string {
  let name = groupDisplayNames.get(raw);
  if (name === undefined || name === '') {
    const bar = raw.indexOf('|');
    name = cleanChannelName(bar === -1 ? raw : raw.slice(bar + 1));
    groupDisplayNames.set(raw, name);
  }
  return name;
}
