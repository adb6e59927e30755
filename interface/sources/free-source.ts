// Free channels: one playlist per country from a public directory, joined into one list.
import type { Channel, ProgressCallback } from './channel';
import { freeDirectoryUrl } from './free-directory';
import { parseM3U } from './m3u-source';
import {
  BodyLimit,
  discardBody,
  readBodyChunks,
  REQUEST_CANCELLED,
  sourceFetch,
} from './native-fetch';
import { decodePlaylist } from './text-decoding';

export interface FreeCountry {
  code: string;
  name: string;
  flag: string;
}

/** The two regional indicator symbols of a two-letter code. */
function flagOf(code: string): string {
  const regionalIndicatorA = 0x1f1e6;
  const upper = code.toUpperCase();
  return String.fromCodePoint(
    regionalIndicatorA + upper.charCodeAt(0) - 65,
    regionalIndicatorA + upper.charCodeAt(1) - 65,
  );
}

const countryNames: readonly (readonly [code: string, name: string])[] = [
  ['us', 'United States'],
  ['gb', 'United Kingdom'],
  ['ca', 'Canada'],
  ['de', 'Germany'],
  ['fr', 'France'],
  ['es', 'Spain'],
  ['it', 'Italy'],
  ['br', 'Brazil'],
  ['mx', 'Mexico'],
  ['in', 'India'],
  ['au', 'Australia'],
  ['jp', 'Japan'],
  ['kr', 'South Korea'],
  ['ru', 'Russia'],
  ['tr', 'Turkey'],
  ['ar', 'Argentina'],
  ['nl', 'Netherlands'],
  ['pl', 'Poland'],
  ['pt', 'Portugal'],
  ['se', 'Sweden'],
];

/** The countries offered for a free connection, in the order they are listed. */
export const freeCountries: readonly FreeCountry[] = countryNames.map(([code, name]) => ({
  code,
  name,
  flag: flagOf(code),
}));

const countryByCode = new Map(freeCountries.map((country) => [country.code, country]));

export function freePlaylistUrl(code: string, directoryUrl = freeDirectoryUrl): string {
  return `${directoryUrl}/countries/${encodeURIComponent(code)}.m3u`;
}

/**
 * Fetches the countries one after another, so ids and numbers follow their order. A country that
 * fails is skipped with a warning; the load itself never fails.
 */
export async function loadFreeChannels(
  codes: readonly string[],
  onProgress?: ProgressCallback,
  directoryUrl = freeDirectoryUrl,
  signal?: AbortSignal,
): Promise<Channel[]> {
  const channels: Channel[] = [];
  for (const code of codes) {
    onProgress?.(`Fetching ${code.toUpperCase()} channels...`);
    try {
      const response = await sourceFetch(
        freePlaylistUrl(code, directoryUrl),
        signal === undefined ? {} : { signal },
      );
      if (!response.ok) {
        console.warn(`Failed to fetch ${code.toLowerCase()} playlist: ${response.status}`);
        discardBody(response);
        continue;
      }
      const parsed = parseM3U(
        decodePlaylist(await readBodyChunks(response, BodyLimit.playlist)),
      ).channels;
      const country = countryByCode.get(code);
      for (const channel of parsed) {
        const position = channels.length;
        channel.id = `free-${position}`;
        channel.number = position + 1;
        if (country !== undefined) {
          channel.group =
            channel.group === undefined ? country.name : `${country.name}: ${channel.group}`;
        }
        channels.push(channel);
      }
      onProgress?.(`${code.toUpperCase()}: ${parsed.length} channels`);
    } catch (error) {
      // Cancelled by the user: the other countries are not wanted either.
      if (signal?.aborted) throw new Error(REQUEST_CANCELLED, { cause: error });
      console.warn(`Error fetching ${code} playlist:`, error);
    }
  }
  onProgress?.(`${channels.length} free channels loaded`);
  return channels;
}
