/**
 * The last parsed guide of each connection. Inside the shell the host reads guides and writes
 * the cache itself, one file per connection (see host-guide.ts); an IndexedDB record, which the
 * page's own readers write, is read once and then removed. Outside the shell the IndexedDB
 * record is the cache. The cache is an optimisation: reads that fail count as no cache and writes
 * that fail are forgotten, silently. Every operation opens its own connection and closes it
 * before it completes.
 */
import { isInsideShell } from '../native/presence';
import { type GuidePairs, type ProgramsByKey } from './guide-programs.ts';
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
}

export function guideCacheKey(connectionId?: string): string {
  return connectionId === undefined ? 'programs' : `programs-${connectionId}`;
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
    return new Map(record.data);
  } catch {
    return null;
  }
}

/** The connection's cached programs, or `null` when there are none younger than the lifetime. */
export async function readGuideCache(connectionId?: string): Promise<ProgramsByKey | null> {
  const key = guideCacheKey(connectionId);
  if (!isInsideShell()) return readDatabaseRecord(key, false);
  const [hosted, stored] = await Promise.all([
    readHostGuideCache(key, isFresh).catch(() => null),
    readDatabaseRecord(key, true),
  ]);
  return hosted ?? stored;
}

/** Replaces the connection's record. Completes when the write has finished or failed; never fails. */
export async function writeGuideCache(
  programs: ProgramsByKey,
  connectionId?: string,
): Promise<void> {
  try {
    const database = await openGuideDatabase();
    try {
      await putRecord(database, {
        key: guideCacheKey(connectionId),
        timestamp: Date.now(),
        data: [...programs],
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
): Promise<ProgramsByKey | null> {
  onProgress?.('Loading cached guide...');
  const programs = await readGuideCache(connectionId);
  if (programs) onProgress?.(`Loaded ${programs.size} channels from cache`);
  return programs;
}
