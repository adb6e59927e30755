// Guide URL lists: a playlist header or an M3U connection may name several guides, separated by
// commas. They load side by side and merge in list order (see guide-channels.ts).
import type { ProgramsByGuideKey, ProgressCallback } from './channel';
import type { Connection } from './connection';
import { mergeGuides, withGuideExtras, type GuideFailure } from '../guide-data/guide-channels';
import { MAX_CACHED_GUIDES } from '../guide-data/guide-cache';

/** The URLs of a comma-separated list, trimmed, empty items and repeats left out. */
export function splitGuideUrls(list: string | undefined): string[] {
  if (list === undefined) return [];
  const urls: string[] = [];
  for (const item of list.split(',')) {
    const url = item.trim();
    if (url !== '' && !urls.includes(url)) urls.push(url);
  }
  return urls.slice(0, MAX_CACHED_GUIDES);
}

/** How many guides the connection's cache holds at most; 1 for a kind with one guide or none. */
export function guideCountOf(connection: Connection | undefined): number {
  if (connection?.type !== 'm3u') return 1;
  return Math.max(1, splitGuideUrls(connection.epgUrl).length);
}

// A file name worth showing: plain characters and an extension ("guide.xml.gz", "xmltv.php").
const fileNamePattern = /^[\w.-]{1,64}\.[A-Za-z0-9]{1,5}$/;

/**
 * What the status says for a guide: its host, and its file name when it has one. The query and
 * the rest of the path are left out: either may hold a user name or password.
 */
export function guideLabel(url: string, index: number): string {
  try {
    const parsed = new URL(url);
    const file = parsed.pathname.slice(parsed.pathname.lastIndexOf('/') + 1);
    if (parsed.host === '') return fileNamePattern.test(file) ? file : `guide ${index + 1}`;
    return fileNamePattern.test(file) ? `${parsed.host}/${file}` : parsed.host;
  } catch {
    return `guide ${index + 1}`;
  }
}

/** Loads one guide of a list; `onProgress` receives that guide's own texts. */
export type LoadOneGuide = (
  url: string,
  index: number,
  onProgress: ProgressCallback,
) => Promise<ProgramsByGuideKey>;

interface GuideProgress {
  percent: number;
  finished: boolean;
}

const percentPattern = /(\d{1,3})%/;

function combinedProgressText(states: readonly GuideProgress[]): string {
  const finished = states.filter((state) => state.finished).length;
  const total = states.reduce((sum, state) => sum + (state.finished ? 100 : state.percent), 0);
  const percent = Math.min(99, Math.floor(total / states.length));
  return `Loading EPG (${finished} of ${states.length} guides)... ${percent}%`;
}

/**
 * Loads every guide at once and merges them: each guide key from the first guide in the list that
 * has it. The merged map carries the failures of the guides that did not load; when none loads,
 * fails as the first guide in the list failed.
 */
export async function loadGuideList(
  urls: readonly string[],
  loadOne: LoadOneGuide,
  onProgress?: ProgressCallback,
): Promise<ProgramsByGuideKey> {
  const states: GuideProgress[] = urls.map(() => ({ percent: 0, finished: false }));
  const report = (): void => {
    onProgress?.(combinedProgressText(states));
  };
  report();
  const outcomes = await Promise.allSettled(
    urls.map(async (url, index) => {
      const state = states[index] ?? { percent: 0, finished: false };
      try {
        return await loadOne(url, index, (text) => {
          const percent = percentPattern.exec(text)?.[1];
          if (percent !== undefined) state.percent = Math.min(100, Number(percent));
          report();
        });
      } finally {
        state.finished = true;
        report();
      }
    }),
  );

  const loaded: ProgramsByGuideKey[] = [];
  const failures: GuideFailure[] = [];
  let firstError: unknown;
  for (const [index, outcome] of outcomes.entries()) {
    if (outcome.status === 'fulfilled') {
      loaded.push(outcome.value);
      continue;
    }
    const error: unknown = outcome.reason;
    firstError ??= error;
    const message = error instanceof Error ? error.message : String(error);
    console.warn(`[EPG] Guide ${index + 1} of ${urls.length} failed:`, message);
    failures.push({ label: guideLabel(urls[index] ?? '', index), message });
  }
  if (loaded.length === 0) {
    throw firstError instanceof Error ? firstError : new Error(String(firstError));
  }
  const merged = mergeGuides(loaded);
  onProgress?.(`EPG loaded: ${merged.size} channels with guide data`);
  return failures.length === 0 ? merged : withGuideExtras(merged, { failures });
}
