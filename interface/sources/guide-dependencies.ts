// The guide parser and the guide cache, as the sources call them. Kept behind this object so the
// sources do not depend on how guide-data/ is put together, and tests can hand in their own.
import { writeGuideCache } from '../guide-data/guide-cache';
import { parseGuideInWorker } from '../guide-data/parse-guide-in-worker';
import type { ProgramsByGuideKey } from './channel';

export interface GuideDependencies {
  /** Parses an XMLTV document off the page thread; never fails. */
  parseGuideInWorker(documentText: string): Promise<ProgramsByGuideKey>;
  /** Completes when the write has finished or failed; never fails. */
  writeGuideCache(programs: ProgramsByGuideKey, connectionId?: string): Promise<void>;
}

export const guideDependencies: GuideDependencies = {
  parseGuideInWorker: (documentText) => parseGuideInWorker(documentText),
  writeGuideCache,
};
