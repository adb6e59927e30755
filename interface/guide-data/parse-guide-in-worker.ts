import { withGuideExtras } from './guide-channels.ts';
import { type ProgramsByKey, type XmltvWorkerAnswer } from './guide-programs.ts';
import { parseXmltvInPage } from './parse-xmltv-in-page.ts';
import { GuideRefusedError } from './xmltv-entities.ts';

export const WORKER_TIME_LIMIT_MS = 60_000;

/** The part of a `Worker` this module uses, so tests can hand in their own. */
export interface GuideWorker {
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(document: string): void;
  terminate(): void;
}

export interface GuideWorkerOptions {
  timeoutMs?: number;
  createWorker?: () => GuideWorker;
}

// Vite bundles the entry as its own module worker with a content-hashed name.
const createGuideWorker = (): GuideWorker =>
  new Worker(new URL('./xmltv-worker.ts', import.meta.url), { type: 'module' });

function readInWorker(
  document: string,
  createWorker: () => GuideWorker,
  timeoutMs: number,
): Promise<ProgramsByKey> {
  return new Promise((resolve, reject) => {
    const worker = createWorker();
    let settled = false;
    // Whichever of answer, error or timer comes first decides; the worker is ended in every case.
    const settle = (outcome: () => void): void => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
      outcome();
    };
    const timer = setTimeout(() => {
      settle(() => {
        reject(new Error('Worker timeout'));
      });
    }, timeoutMs);

    worker.onmessage = (event) => {
      const answer = event.data as XmltvWorkerAnswer | null;
      settle(() => {
        if (answer?.kind === 'programs') {
          resolve(withGuideExtras(new Map(answer.pairs), { channels: new Map(answer.channels) }));
        } else if (answer?.kind === 'refused') reject(new GuideRefusedError(answer.message));
        else reject(new Error(`Worker error: ${answer?.message ?? 'unreadable answer'}`));
      });
    };
    // Called by the worker for a script that fails to load or throws outside the reader.
    worker.onerror = (event) => {
      event.preventDefault();
      settle(() => {
        reject(new Error(`Worker error: ${event.message}`));
      });
    };
    try {
      worker.postMessage(document);
    } catch (error) {
      settle(() => {
        reject(error instanceof Error ? error : new Error(String(error)));
      });
    }
  });
}

/**
 * Reads a guide on a worker of its own, so the interface stays responsive. When the worker cannot
 * start, errs or takes longer than the limit, the document is read on this thread. Fails only with
 * `GuideRefusedError`, for a document whose entities go past the limits: no reader tries it again.
 */
export async function parseGuideInWorker(
  document: string,
  options: GuideWorkerOptions = {},
): Promise<ProgramsByKey> {
  try {
    return await readInWorker(
      document,
      options.createWorker ?? createGuideWorker,
      options.timeoutMs ?? WORKER_TIME_LIMIT_MS,
    );
  } catch (error) {
    if (error instanceof GuideRefusedError) throw error;
    console.warn('[EPG] Web Worker parsing failed, falling back to main thread:', error);
    return parseXmltvInPage(document);
  }
}
