// M3U playlists: the parser shared with the free channel source, and the M3U connection's loads.
import type {
  CatchupKind,
  Channel,
  ChannelCatchup,
  LoadChannelsResult,
  ProgramsByGuideKey,
  ProgressCallback,
} from './channel';
import type { M3uConnection } from './connection';
import { guideDependencies, type GuideDependencies } from './guide-dependencies';
import { BodyLimit, discardBody, readBodyChunks, sourceFetch } from './native-fetch';
import { decodePlaylist } from './text-decoding';
import { RequestHeaderSet } from './request-headers';
import { decodeGuideChunks } from '../guide-data/guide-text';
import { loadGuideList, splitGuideUrls } from './guide-list';

export interface ParsedPlaylist {
  channels: Channel[];
  /**
   * The guides the header names in `x-tvg-url` and then `url-tvg`, as one comma-separated list;
   * absent when it names none.
   */
  guideUrl?: string;
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

// Compiled once per attribute name: a large playlist reads four attributes on each of its lines.
const attributePatterns = new Map<string, readonly RegExp[]>();

function attributePatternsOf(name: string): readonly RegExp[] {
  let patterns = attributePatterns.get(name);
  if (patterns === undefined) {
    const escaped = escapeRegExp(name);
    patterns = ['"', "'"].map(
      (quote) => new RegExp(`${escaped}=${quote}([^${quote}]*)${quote}`, 'i'),
    );
    attributePatterns.set(name, patterns);
  }
  return patterns;
}

// Unquoted values (`tvg-id=abc`) end at white space or a comma. They are read only from the
// attribute list before the title comma, with quoted values emptied first, so that neither a
// title nor a quoted value ("a=b" in a logo URL) is taken for an attribute.
const QUOTED_VALUE = /="[^"]*"|='[^']*'/g;
const UNQUOTED_ATTRIBUTE = /(?:^|\s)([^\s=,"']+)=([^\s,"'][^\s,]*)/g;

function unquotedAttributes(info: string): Map<string, string> {
  const attributes = new Map<string, string>();
  const comma = titleComma(info);
  const list = (comma === -1 ? info : info.slice(0, comma)).replace(QUOTED_VALUE, '=""');
  for (const [, name = '', value = ''] of list.matchAll(UNQUOTED_ATTRIBUTE)) {
    const key = name.toLowerCase();
    if (!attributes.has(key)) attributes.set(key, value);
  }
  return attributes;
}

/** Reads the attributes of one `#EXTINF:` line; the unquoted ones are gathered on first need. */
class EntryAttributes {
  private unquoted: Map<string, string> | undefined;

  constructor(private readonly info: string) {}

  /** Name matched in any letter case; double quotes win over single ones, and both over none. */
  read(name: string): string | undefined {
    for (const pattern of attributePatternsOf(name)) {
      const match = pattern.exec(this.info);
      if (match) return match[1];
    }
    // Without a bare "=" there can be no unquoted value: most lines end here.
    if (!/=[^"']/.test(this.info)) return undefined;
    this.unquoted ??= unquotedAttributes(this.info);
    return this.unquoted.get(name.toLowerCase());
  }
}

/** An attribute's value, name matched in any letter case; double quotes win over single ones. */
export function readM3UAttribute(line: string, name: string): string | undefined {
  return new EntryAttributes(line).read(name);
}

function nonEmpty(value: string | undefined): string | undefined {
  return value === undefined || value === '' ? undefined : value;
}

/** Where the title comma stands: the first comma outside the quoted values; -1 without one. */
function titleComma(info: string): number {
  // A value opens with `="` or `='`, as the attribute reader sees it, and ends at the next quote of
  // its kind. The three positions below only move forward: a line costs a few passes at most,
  // however many values it holds.
  let comma = info.indexOf(',');
  let double = info.indexOf('="');
  let single = info.indexOf("='");
  while (comma !== -1) {
    const opening = double === -1 ? single : single === -1 ? double : Math.min(double, single);
    if (opening === -1 || opening > comma) return comma;
    const quote = info.charAt(opening + 1);
    const close = info.indexOf(quote, opening + 2);
    if (close === -1) {
      // Never closed: an ordinary character, like every later quote of its kind.
      if (quote === '"') double = -1;
      else single = -1;
      continue;
    }
    const after = close + 1;
    if (comma < after) comma = info.indexOf(',', after);
    if (double !== -1 && double < after) double = info.indexOf('="', after);
    if (single !== -1 && single < after) single = info.indexOf("='", after);
  }
  return -1;
}

/**
 * The text after the first comma outside the attribute list's quoted values, trimmed; empty
 * without one. Commas inside a value and in the title itself ("Io, Leonardo (2019)") stay put.
 */
export function m3uTitle(info: string): string {
  const comma = titleComma(info);
  return comma === -1 ? '' : info.slice(comma + 1).trim();
}

/**
 * The header's guide list: `x-tvg-url` as written when it is the only one, else both attributes'
 * URLs in order, repeats left out.
 */
function headerGuideUrls(header: string): string | undefined {
  const primary = nonEmpty(readM3UAttribute(header, 'x-tvg-url'));
  const secondary = nonEmpty(readM3UAttribute(header, 'url-tvg'));
  if (secondary === undefined) return primary;
  const urls = splitGuideUrls([primary ?? '', secondary].join(','));
  return urls.length === 0 ? undefined : urls.join(',');
}

function isUrlLine(trimmed: string): boolean {
  return trimmed !== '' && !trimmed.startsWith('#');
}

// Guide shifts beyond a day are typing errors, not time zones.
const MAX_GUIDE_SHIFT_HOURS = 24;
const MAX_CATCHUP_DAYS = 365;

/** `tvg-shift` in hours: a plain decimal number (a decimal comma too), within a day either way. */
function readGuideShift(value: string | undefined): number | undefined {
  const text = value?.trim().replace(',', '.');
  if (text === undefined || !/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/.test(text)) return undefined;
  const hours = Math.min(MAX_GUIDE_SHIFT_HOURS, Math.max(-MAX_GUIDE_SHIFT_HOURS, Number(text)));
  // No shift at all is the same as none given.
  return hours === 0 ? undefined : hours;
}

// The `catchup` values in use, under the kinds the archive player knows.
const CATCHUP_KINDS = new Map<string, CatchupKind>([
  ['default', 'default'],
  ['append', 'append'],
  ['shift', 'shift'],
  ['timeshift', 'shift'],
  ['flussonic', 'flussonic'],
  ['flussonic-hls', 'flussonic'],
  ['flussonic-ts', 'flussonic'],
  ['fs', 'flussonic'],
]);

/** The archive an entry describes; an absent or unknown `catchup` kind gives none. */
function readCatchup(attributes: {
  read(name: string): string | undefined;
}): ChannelCatchup | undefined {
  const kind = CATCHUP_KINDS.get((attributes.read('catchup') ?? '').trim().toLowerCase());
  if (kind === undefined) return undefined;
  const daysText = (attributes.read('catchup-days') ?? '').trim();
  const days = /^\d+$/.test(daysText) ? Number(daysText) : 0;
  const catchup: ChannelCatchup = { kind, days: days >= 1 ? Math.min(days, MAX_CATCHUP_DAYS) : 1 };
  const source = nonEmpty(attributes.read('catchup-source')?.trim());
  if (source !== undefined) catchup.source = source;
  return catchup;
}

// The player options that carry request headers, by their lower-case names.
const VLC_HEADER_OPTIONS = new Map([
  ['http-user-agent', 'User-Agent'],
  ['http-referrer', 'Referer'],
  ['http-referer', 'Referer'],
]);

/** Reads one option line between an `#EXTINF:` line and its URL into the entry. */
function readOptionLine(line: string, headers: RequestHeaderSet, entry: { group?: string }): void {
  if (line.startsWith('#EXTGRP:')) {
    const group = nonEmpty(line.slice('#EXTGRP:'.length).trim());
    if (entry.group === undefined && group !== undefined) entry.group = group;
  } else if (line.startsWith('#EXTVLCOPT:')) {
    const option = line.slice('#EXTVLCOPT:'.length);
    const equals = option.indexOf('=');
    const header = VLC_HEADER_OPTIONS.get(option.slice(0, equals).trim().toLowerCase());
    if (equals !== -1 && header !== undefined) {
      headers.set(header, option.slice(equals + 1));
    }
  } else if (line.startsWith('#EXTHTTP:')) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(line.slice('#EXTHTTP:'.length));
    } catch {
      return; // A broken option line costs only its own headers.
    }
    if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return;
    for (const [name, value] of Object.entries(parsed)) {
      if (typeof value === 'string') headers.set(name, value);
    }
  }
}

function decodeSuffixPart(text: string): string | undefined {
  try {
    return decodeURIComponent(text);
  } catch {
    return undefined;
  }
}

// `url|Name=value&Name=value`: what follows the bar, when it has that shape.
const HEADER_SUFFIX = /^[^=&]+=[^&]*(?:&[^=&]+=[^&]*)*$/;

/**
 * Splits a `url|User-Agent=...&Referer=...` suffix off a stream URL into the headers, values
 * URL-decoded. A bar not followed by such pairs is left in the URL.
 */
function splitHeaderSuffix(line: string, headers: RequestHeaderSet): string {
  const bar = line.indexOf('|');
  if (bar === -1) return line;
  const suffix = line.slice(bar + 1).trim();
  if (!HEADER_SUFFIX.test(suffix)) return line;
  for (const pair of suffix.split('&')) {
    const equals = pair.indexOf('=');
    const name = decodeSuffixPart(pair.slice(0, equals));
    const value = decodeSuffixPart(pair.slice(equals + 1));
    if (name !== undefined && value !== undefined) headers.set(name, value);
  }
  return line.slice(0, bar).trim();
}

export function parseM3U(text: string): ParsedPlaylist {
  const lines = text.split(/\r?\n/);
  const playlist: ParsedPlaylist = { channels: [] };

  // Only a header at the very start of the text counts, and only there are guide URLs read.
  const header = lines[0] ?? '';
  if (header.startsWith('#EXTM3U')) {
    const guideUrl = headerGuideUrls(header);
    if (guideUrl !== undefined) playlist.guideUrl = guideUrl;
  }

  let index = 0;
  while (index < lines.length) {
    const info = (lines[index] ?? '').trim();
    if (!info.startsWith('#EXTINF:')) {
      index += 1;
      continue;
    }

    // Option lines, blank lines and even further #EXTINF: lines may stand before the URL.
    let urlIndex = index + 1;
    while (urlIndex < lines.length && !isUrlLine((lines[urlIndex] ?? '').trim())) urlIndex += 1;
    // No URL up to the end means none for any later entry either; stopping here keeps a long run
    // of unanswered entries from being scanned once per entry.
    if (urlIndex >= lines.length) break;

    // The option lines before the URL belong to this entry alone.
    const headers = new RequestHeaderSet();
    const options: { group?: string } = {};
    for (let optionIndex = index + 1; optionIndex < urlIndex; optionIndex += 1) {
      const line = (lines[optionIndex] ?? '').trim();
      if (line.startsWith('#EXT') && !line.startsWith('#EXTINF:')) {
        readOptionLine(line, headers, options);
      }
    }
    const streamUrl = splitHeaderSuffix((lines[urlIndex] ?? '').trim(), headers);

    const attributes = new EntryAttributes(info);
    const position = playlist.channels.length;
    const title = m3uTitle(info);
    const channel: Channel = {
      id: `m3u-${position}`,
      name: nonEmpty(attributes.read('tvg-name')) ?? nonEmpty(title) ?? `Channel ${position + 1}`,
      streamUrl,
      number: position + 1,
    };
    const epgId = nonEmpty(attributes.read('tvg-id'));
    const logo = nonEmpty(attributes.read('tvg-logo'));
    const group = nonEmpty(attributes.read('group-title')) ?? options.group;
    const guideShiftHours = readGuideShift(attributes.read('tvg-shift'));
    const catchup = readCatchup(attributes);
    if (epgId !== undefined) channel.epgId = epgId;
    if (logo !== undefined) channel.logo = logo;
    if (group !== undefined) channel.group = group;
    const requestHeaders = headers.toRecord();
    if (requestHeaders !== undefined) channel.requestHeaders = requestHeaders;
    if (guideShiftHours !== undefined) channel.guideShiftHours = guideShiftHours;
    if (catchup !== undefined) channel.catchup = catchup;
    playlist.channels.push(channel);
    index = urlIndex + 1;
  }
  return playlist;
}

/** A successful answer; an error status fails with `failure` and the status. */
async function download(
  url: string,
  failure: string,
  signal: AbortSignal | undefined,
): Promise<Response> {
  // No headers: the playlist and guide hosts get the default User-Agent.
  const response = await sourceFetch(url, signal === undefined ? {} : { signal });
  if (!response.ok) {
    discardBody(response);
    throw new Error(`${failure}: ${response.status}`);
  }
  return response;
}

export async function loadM3UChannels(
  connection: M3uConnection,
  onProgress?: ProgressCallback,
  signal?: AbortSignal,
): Promise<LoadChannelsResult> {
  onProgress?.('Downloading playlist...');
  const response = await download(connection.playlistUrl, 'Failed to download playlist', signal);
  const text = decodePlaylist(await readBodyChunks(response, BodyLimit.playlist));
  onProgress?.('Parsing playlist...');
  const { channels, guideUrl } = parseM3U(text);
  onProgress?.(`${channels.length} channels loaded`);

  // The first guide URL the playlist named stays; a later change in the playlist does not win.
  const epgUrl = nonEmpty(connection.epgUrl) ?? guideUrl;
  const activeConnection: M3uConnection =
    epgUrl === undefined ? connection : { ...connection, epgUrl };
  return { data: { channels, programs: new Map() }, activeConnection };
}

/** One guide of the connection's list, cached under its place in the list. */
async function loadOneGuide(
  url: string,
  index: number,
  connectionId: string,
  onProgress: ProgressCallback | undefined,
  dependencies: GuideDependencies,
  signal: AbortSignal | undefined,
): Promise<ProgramsByGuideKey> {
  onProgress?.('Downloading EPG data...');
  const hosted = await dependencies.loadGuideInHost?.(
    url,
    undefined,
    connectionId,
    onProgress,
    index,
  );
  if (hosted) {
    onProgress?.(`EPG loaded: ${hosted.size} channels with guide data`);
    return hosted;
  }
  const response = await download(url, 'EPG download failed', signal);
  const text = decodeGuideChunks(await readBodyChunks(response, BodyLimit.guide));
  onProgress?.('Parsing EPG data...');
  const programs = await dependencies.parseGuideInWorker(text);
  onProgress?.('Caching guide data...');
  await dependencies.writeGuideCache(programs, connectionId, index);
  onProgress?.(`EPG loaded: ${programs.size} channels with guide data`);
  return programs;
}

/** The connection's guides, several merged in list order; null when it names none. */
export async function loadM3UGuide(
  connection: M3uConnection,
  onProgress?: ProgressCallback,
  dependencies: GuideDependencies = guideDependencies,
  signal?: AbortSignal,
): Promise<ProgramsByGuideKey | null> {
  const urls = splitGuideUrls(connection.epgUrl);
  const [only] = urls;
  if (only === undefined) return null;
  if (urls.length === 1) {
    return loadOneGuide(only, 0, connection.id, onProgress, dependencies, signal);
  }
  return loadGuideList(
    urls,
    (url, index, onGuideProgress) =>
      loadOneGuide(url, index, connection.id, onGuideProgress, dependencies, signal),
    onProgress,
  );
}
