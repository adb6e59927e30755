// The guide parser and the guide cache, as the sources call them. Kept behind this object so the
// sources do not depend on how guide-data/ is put together, and tests can hand in their own.
import { guideCacheKey, writeGuideCache } from '../guide-data/guide-cache';
import { HostReaderUnsupportedError, loadGuideInHost } from '../guide-data/host-guide';
import { parseGuideInWorker } from '../guide-data/parse-guide-in-worker';
import type { ProgramsByGuideKey, ProgressCallback } from './channel';
import { isInsideShell } from '../native/presence';
import { defaultUserAgent } from './native-fetch';

export interface GuideDependencies {
  /**
   * Downloads and reads a guide in the host, which also caches it. Null outside the shell, and
   * for a guide the host cannot read the page's way: the page then downloads and reads it itself.
   */
  loadGuideInHost?(
    url: string,
    userAgent: string | undefined,
    connectionId: string,
    onProgress?: ProgressCallback,
    /** The guide's place in the connection's guide list, which names its cache. */
    guideIndex?: number,
  ): Promise<ProgramsByGuideKey | null>;
  /** Parses an XMLTV document off the page thread; fails only for a guide past the entity limits. */
  parseGuideInWorker(documentText: string): Promise<ProgramsByGuideKey>;
  /** Completes when the write has finished or failed; never fails. */
  writeGuideCache(
    programs: ProgramsByGuideKey,
    connectionId?: string,
    guideIndex?: number,
  ): Promise<void>;
}

export const guideDependencies: GuideDependencies = {
  loadGuideInHost: async (url, userAgent, connectionId, onProgress, guideIndex = 0) => {
    if (!isInsideShell()) return null;
    try {
      return await loadGuideInHost(
        url,
        // An empty User-Agent setting means the default one.
        // eslint-disable-next-line @typescript-eslint/prefer-nullish-coalescing
        { userAgent: userAgent?.trim() || defaultUserAgent },
        guideCacheKey(connectionId, guideIndex),
        onProgress,
      );
    } catch (error) {
      if (!(error instanceof HostReaderUnsupportedError)) throw error;
      console.warn('[EPG] The host could not read the guide, falling back to the page:', error);
      return null;
    }
  },
  parseGuideInWorker: (documentText) => parseGuideInWorker(documentText),
  writeGuideCache,
};
