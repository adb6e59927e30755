/**
 * Guides read by the host: it downloads, unpacks and reads the document as a stream and caches
 * the result; the page receives the compact form and decodes it in slices, so neither the
 * document nor a long parse ever reaches the page thread.
 */
import * as hostGuide from '../native/guide';
import {
  compactGuideWrittenAt,
  decodeCompactGuide,
  decodeCompactGuideInStages,
  type TimeSpan,
} from './compact-guide.ts';
import { withGuideExtras } from './guide-channels.ts';
import { type ProgramsByKey } from './guide-programs.ts';
import { GuideRefusedError } from './xmltv-entities.ts';

/** The host could not read this document the page's way: the page reads it itself. */
export class HostReaderUnsupportedError extends Error {
  constructor(detail: string) {
    super(`The host's guide reader cannot read this guide: ${detail}`);
    this.name = 'HostReaderUnsupportedError';
  }
}

export interface HostGuideOptions {
  userAgent: string;
  maxRedirections?: number;
  connectTimeoutMs?: number;
}

// Yields to the page through a message rather than a timer: nested timers are held back by a
// few ms each, which a long run of short slices would pay every time.
const pendingPauses: (() => void)[] = [];
let pauseChannel: MessageChannel | undefined;
const pause = (): Promise<void> =>
  new Promise((resolve) => {
    if (pauseChannel === undefined) {
      pauseChannel = new MessageChannel();
      pauseChannel.port1.onmessage = () => {
        pendingPauses.shift()?.();
      };
    }
    pendingPauses.push(resolve);
    pauseChannel.port2.postMessage(null);
  });

const MB = 1_000_000;

function progressText(status: { received: number; total: number | null; downloaded: boolean }) {
  if (status.downloaded) return 'Parsing EPG data...';
  if (status.total !== null && status.total > 0) {
    return `Loading EPG... ${Math.min(99, Math.floor((status.received / status.total) * 100))}%`;
  }
  return `Loading EPG... ${(status.received / MB).toFixed(0)} MB`;
}

/**
 * The `size` bytes of a ready load, read in the pieces the host hands over. The first piece shows
 * the host's piece size; the rest are asked for at once, which crosses the byte channel faster
 * than one after another.
 */
export async function readCompact(
  read: (offset: number) => Promise<Uint8Array>,
  size: number,
): Promise<Uint8Array> {
  const bytes = new Uint8Array(size);
  if (size === 0) return bytes;
  const first = await read(0);
  if (first.length === 0 || first.length > size) {
    throw new Error('The host sent the guide data short or long');
  }
  bytes.set(first, 0);
  const offsets: number[] = [];
  for (let offset = first.length; offset < size; offset += first.length) offsets.push(offset);
  await Promise.all(
    offsets.map(async (offset) => {
      const piece = await read(offset);
      if (piece.length !== Math.min(first.length, size - offset)) {
        throw new Error('The host sent the guide data short or long');
      }
      bytes.set(piece, offset);
    }),
  );
  return bytes;
}

/**
 * Downloads and reads a guide in the host, which caches it under `cacheKey`. Fails with the
 * status text for an HTTP error ("EPG download failed: 404"), `GuideRefusedError` for a guide past
 * the entity limits and `HostReaderUnsupportedError` for one the page must read itself.
 */
export async function loadGuideInHost(
  url: string,
  options: HostGuideOptions,
  cacheKey: string,
  onProgress?: (text: string) => void,
): Promise<ProgramsByKey> {
  const loadId = await hostGuide.load({
    url,
    headers: [['User-Agent', options.userAgent]],
    maxRedirections: options.maxRedirections ?? 10,
    connectTimeout: options.connectTimeoutMs ?? 15_000,
    cacheKey,
  });
  try {
    for (;;) {
      const status = await hostGuide.wait(loadId);
      if (status.state === 'loading') {
        onProgress?.(progressText(status));
        continue;
      }
      if (status.state === 'failed') {
        if (status.reason === 'refused') throw new GuideRefusedError(status.message);
        if (status.reason === 'unsupported') throw new HostReaderUnsupportedError(status.message);
        throw new Error(status.message);
      }
      const bytes = await readCompact((offset) => hostGuide.read(loadId, offset), status.bytes);
      return await decodeCompactGuide(bytes, { pause });
    }
  } finally {
    void hostGuide.release(loadId).catch(() => undefined);
  }
}

/**
 * The guide the host cached under `cacheKey`, when `isFresh` accepts the time it was written (ms
 * since the epoch); null when there is none, or none fresh. With `firstSpan`, a large guide may
 * come back holding only the programmes touching that span (see `decodeCompactGuideInStages`),
 * the whole guide following as its `wholeGuideOf`.
 */
export async function readHostGuideCache(
  cacheKey: string,
  isFresh: (writtenAt: number) => boolean,
  firstSpan?: TimeSpan,
): Promise<ProgramsByKey | null> {
  const opened = await hostGuide.openCache(cacheKey);
  if (opened === null) return null;
  try {
    if (!isFresh(opened.writtenAt)) return null;
    const bytes = await readCompact(
      (offset) => hostGuide.read(opened.loadId, offset),
      opened.bytes,
    );
    if (compactGuideWrittenAt(bytes) !== opened.writtenAt) return null;
    if (firstSpan === undefined) return await decodeCompactGuide(bytes, { pause });
    const { first, complete } = decodeCompactGuideInStages(bytes, firstSpan, { pause });
    return complete === null ? first : withGuideExtras(first, { whole: complete });
  } finally {
    void hostGuide.release(opened.loadId).catch(() => undefined);
  }
}
