// M3U playlists: the parser shared with the free channel source, and the M3U connection's loads.
import type { Channel, LoadChannelsResult, ProgramsByGuideKey, ProgressCallback } from './channel';
import type { M3uConnection } from './connection';
import { guideDependencies, type GuideDependencies } from './guide-dependencies';
import { BodyLimit, discardBody, readBodyChunks, sourceFetch } from './native-fetch';
import { decodePlaylist } from './text-decoding';
import { decodeGuideChunks } from '../guide-data/guide-text';

export interface ParsedPlaylist {
  channels: Channel[];
  /** The header's `x-tvg-url`, when it names one. */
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

/** An attribute's value, name matched in any letter case; double quotes win over single ones. */
export function readM3UAttribute(line: string, name: string): string | undefined {
  for (const pattern of attributePatternsOf(name)) {
    const match = pattern.exec(line);
    if (match) return match[1];
  }
  return undefined;
}

function nonEmpty(value: string | undefined): string | undefined {
  return value === undefined || value === '' ? undefined : value;
}

/**
 * The text after the first comma outside the attribute list's quoted values, trimmed; empty
 * without one. Commas inside a value and in the title itself ("Io, Leonardo (2019)") stay put.
 */
export function m3uTitle(info: string): string {
  // A value opens with `="` or `='`, as the attribute reader sees it, and ends at the next quote of
  // its kind. The three positions below only move forward: a line costs a few passes at most,
  // however many values it holds.
  let comma = info.indexOf(',');
  let double = info.indexOf('="');
  let single = info.indexOf("='");
  while (comma !== -1) {
    const opening = double === -1 ? single : single === -1 ? double : Math.min(double, single);
    if (opening === -1 || opening > comma) return info.slice(comma + 1).trim();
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
  return '';
}

function isUrlLine(trimmed: string): boolean {
  return trimmed !== '' && !trimmed.startsWith('#');
}

export function parseM3U(text: string): ParsedPlaylist {
  const lines = text.split(/\r?\n/);
  const playlist: ParsedPlaylist = { channels: [] };

  // Only a header at the very start of the text counts, and only there is x-tvg-url read.
  const header = lines[0] ?? '';
  if (header.startsWith('#EXTM3U')) {
    const guideUrl = nonEmpty(readM3UAttribute(header, 'x-tvg-url'));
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

    const position = playlist.channels.length;
    const title = m3uTitle(info);
    const channel: Channel = {
      id: `m3u-${position}`,
      name:
        nonEmpty(readM3UAttribute(info, 'tvg-name')) ??
        nonEmpty(title) ??
        `Channel ${position + 1}`,
      streamUrl: (lines[urlIndex] ?? '').trim(),
      number: position + 1,
    };
    const epgId = nonEmpty(readM3UAttribute(info, 'tvg-id'));
    const logo = nonEmpty(readM3UAttribute(info, 'tvg-logo'));
    const group = nonEmpty(readM3UAttribute(info, 'group-title'));
    if (epgId !== undefined) channel.epgId = epgId;
    if (logo !== undefined) channel.logo = logo;
    if (group !== undefined) channel.group = group;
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

export async function loadM3UGuide(
  connection: M3uConnection,
  onProgress?: ProgressCallback,
  dependencies: GuideDependencies = guideDependencies,
  signal?: AbortSignal,
): Promise<ProgramsByGuideKey | null> {
  const { epgUrl } = connection;
  if (epgUrl === undefined || epgUrl === '') return null;
  onProgress?.('Downloading EPG data...');
  const hosted = await dependencies.loadGuideInHost?.(epgUrl, undefined, connection.id, onProgress);
  if (hosted) {
    onProgress?.(`EPG loaded: ${hosted.size} channels with guide data`);
    return hosted;
  }
  const response = await download(epgUrl, 'EPG download failed', signal);
  const text = decodeGuideChunks(await readBodyChunks(response, BodyLimit.guide));
  onProgress?.('Parsing EPG data...');
  const programs = await dependencies.parseGuideInWorker(text);
  onProgress?.('Caching guide data...');
  await dependencies.writeGuideCache(programs, connection.id);
  onProgress?.(`EPG loaded: ${programs.size} channels with guide data`);
  return programs;
}
