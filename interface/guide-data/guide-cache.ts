/**
 * The last parsed guide of each connection. Inside the shell the host reads guides and writes
 * the cache itself, one file per connection (see host-guide.ts); an IndexedDB record, which the
 * page's own readers write, is read once and then removed. Outside the shell the IndexedDB
 * record is the cache. The cache is an optimisation: reads that fail count as no cache and writes
 * that fail are forgotten, silently. Every operation opens its own connection and closes it
 * before it completes.
 */
import { isInsideShell } from '../native/presence';
import {
  guideChannelsOf,
  mergeGuides,
  withGuideExtras,
  type GuideChannelPairs,
  type GuideChannels,
} from './guide-channels.ts';
import { type GuidePairs, type ProgramsByKey } from './guide-programs.ts';
import { type TimeSpan } from './compact-guide.ts';
import { readHostGuideCache } from './host-guide.ts';

const DATABASE_NAME = 'velomir-epg-cache';
const DATABASE_VERSION = 1;
const STORE_NAME = 'epg';

/** A record older than this counts as missing; one exactly this old is still used. */
export const GUIDE_CACHE_LIFETIME_MS = 360 * 60 * 1000;

export interface GuideCacheRecord {
  key: string;
  /** When the record was written, milliseconds since the epoch. */
  timestamp: number;
  data: GuidePairs;
  /** The guide's channel elements; records written before they were kept have none. */
  channels?: GuideChannelPairs;
}

/** The most guides one connection's cache holds. */
export const MAX_CACHED_GUIDES = 16;

/**
 * A connection with several guides caches each under its own key, by its place in the guide
 * list; the first guide's key is the one a single guide has always had.
 */
export function guideCacheKey(connectionId?: string, guideIndex = 0): string {
  const base = connectionId === undefined ? 'programs' : `programs-${connectionId}`;
  return guideIndex === 0 ? base : `${base}-guide-${guideIndex + 1}`;
}

function openGuideDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DATABASE_NAME, DATABASE_VERSION);
    request.onupgradeneeded = () => {
      const database = request.result;
      if (!database.objectStoreNames.contains(STORE_NAME)) {
        database.createObjectStore(STORE_NAME, { keyPath: 'key' });
      }
    };
    request.onsuccess = () => {
      resolve(request.result);
    };
    request.onerror = () => {
      reject(request.error ?? new Error('The guide cache cannot be opened'));
    };
  });
}

function getRecord(database: IDBDatabase, key: string): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const request = database.transaction(STORE_NAME, 'readonly').objectStore(STORE_NAME).get(key);
    request.onsuccess = () => {
      resolve(request.result);
    };
    request.onerror = () => {
      reject(request.error ?? new Error('The guide cache cannot be read'));
    };
  });
}

function putRecord(database: IDBDatabase, record: GuideCacheRecord): Promise<void> {
  return new Promise((resolve, reject) => {
    const transaction = database.transaction(STORE_NAME, 'readwrite');
    const fail = (): void => {
      reject(transaction.error ?? new Error('The guide cache cannot be written'));
    };
    transaction.oncomplete = () => {
      resolve();
    };
    transaction.onerror = fail;
    transaction.onabort = fail;
    transaction.objectStore(STORE_NAME).put(record);
  });
}

function deleteRecord(database: IDBDatabase, key: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const transaction = database.transaction(STORE_NAME, 'readwrite');
    transaction.oncomplete = () => {
      resolve();
    };
    transaction.onerror = transaction.onabort = () => {
      reject(transaction.error ?? new Error('The guide cache cannot be written'));
    };
    transaction.objectStore(STORE_NAME).delete(key);
  });
}

function isGuideCacheRecord(value: unknown): value is GuideCacheRecord {
  if (typeof value !== 'object' || value === null) return false;
  const record = value as Partial<GuideCacheRecord>;
  return typeof record.timestamp === 'number' && Array.isArray(record.data);
}

const isFresh = (writtenAt: number): boolean => Date.now() - writtenAt <= GUIDE_CACHE_LIFETIME_MS;

// The IndexedDB record; inside the shell it is read once and then removed.
async function readDatabaseRecord(
  key: string,
  removeAfter: boolean,
): Promise<ProgramsByKey | null> {
  try {
    const database = await openGuideDatabase();
    let record: unknown;
    try {
      record = await getRecord(database, key);
      if (removeAfter && record !== undefined) await deleteRecord(database, key);
    } finally {
      database.close();
    }
    if (!isGuideCacheRecord(record)) return null;
    if (!isFresh(record.timestamp)) return null;
    const channels: GuideChannels = new Map(Array.isArray(record.channels) ? record.channels : []);
    return withGuideExtras(new Map(record.data), { channels });
  } catch {
    return null;
  }
}

async function readOneGuide(key: string, firstSpan?: TimeSpan): Promise<ProgramsByKey | null> {
  if (!isInsideShell()) return readDatabaseRecord(key, false);
  const [hosted, stored] = await Promise.all([
    readHostGuideCache(key, isFresh, firstSpan).catch(() => null),
    readDatabaseRecord(key, true),
  ]);
  return hosted ?? stored;
}

/**
 * The connection's cached programs, or `null` when there are none younger than the lifetime. A
 * connection with several guides reads each one's cache and merges those it finds in list order.
 * With `firstSpan`, a large guide may come back as the part touching that span, the whole guide
 * following as its `wholeGuideOf`.
 */
export async function readGuideCache(
  connectionId?: string,
  guideCount = 1,
  firstSpan?: TimeSpan,
): Promise<ProgramsByKey | null> {
  const count = Math.min(Math.max(1, guideCount), MAX_CACHED_GUIDES);
  const read = await Promise.all(
    Array.from({ length: count }, (_, index) =>
      readOneGuide(guideCacheKey(connectionId, index), firstSpan),
    ),
  );
  const found = read.filter((guide) => guide !== null);
  return found.length === 0 ? null : mergeGuides(found);
}

/**
 * Replaces the record of the connection's guide at `guideIndex` in its guide list. Completes when
 * the write has finished or failed; never fails.
 */
export async function writeGuideCache(
  programs: ProgramsByKey,
  connectionId?: string,
  guideIndex = 0,
): Promise<void> {
  try {
    const database = await openGuideDatabase();
    try {
      await putRecord(database, {
        key: guideCacheKey(connectionId, guideIndex),
        timestamp: Date.now(),
        data: [...programs],
        channels: [...guideChannelsOf(programs)],
      });
    } finally {
      database.close();
    }
  } catch {
    // The caller goes on with the programs it has.
  }
}

/** `readGuideCache` with progress texts for the loaders. */
export async function readCachedGuide(
  onProgress?: (message: string) => void,
  connectionId?: string,
  guideCount = 1,
  firstSpan?: TimeSpan,
): Promise<ProgramsByKey | null> {
  onProgress?.('Loading cached guide...');
  const programs = await readGuideCache(connectionId, guideCount, firstSpan);
  if (programs) onProgress?.(`Loaded ${programs.size} channels from cache`);
  return programs;
}
