import { IDBFactory, IDBObjectStore } from 'fake-indexeddb';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  guideCacheKey,
  readCachedGuide,
  readGuideCache,
  writeGuideCache,
  type GuideCacheRecord,
} from './guide-cache.ts';
import { guideChannelsOf, withGuideExtras } from './guide-channels.ts';
import { type ProgramsByKey } from './guide-programs.ts';
import { type Program } from './program.ts';

const HOUR = 3_600_000;
const WRITTEN_AT = Date.UTC(2024, 2, 15, 12);

function program(channelId: string, title: string, startTime: number): Program {
  return {
    id: `${channelId}-${startTime}`,
    channelId,
    title,
    startTime,
    endTime: startTime + HOUR,
  };
}

const guide = (title: string): ProgramsByKey =>
  new Map([
    ['zeta', [program('zeta', title, WRITTEN_AT)]],
    [
      'alpha',
      [{ ...program('alpha', 'Film', WRITTEN_AT), description: 'Long', category: 'Movie' }],
    ],
  ]);

function at(time: number): void {
  vi.spyOn(Date, 'now').mockReturnValue(time);
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open('velomir-epg-cache', 1);
    request.onsuccess = () => {
      resolve(request.result);
    };
    request.onerror = () => {
      reject(new Error('open failed'));
    };
  });
}

// Deleting is blocked while any connection is still open.
function deleteDatabase(): Promise<'deleted' | 'blocked'> {
  return new Promise((resolve) => {
    const request = indexedDB.deleteDatabase('velomir-epg-cache');
    request.onblocked = () => {
      resolve('blocked');
    };
    request.onsuccess = () => {
      resolve('deleted');
    };
  });
}

beforeEach(() => {
  vi.stubGlobal('indexedDB', new IDBFactory());
});

describe('guideCacheKey', () => {
  it.each([
    [undefined, 0, 'programs'],
    ['c-1', 0, 'programs-c-1'],
    ['c-1', 2, 'programs-c-1-guide-3'],
  ])('for %s, guide %i, is %s', (connectionId, index, key) => {
    expect(guideCacheKey(connectionId, index)).toBe(key);
  });
});

describe('guide cache', () => {
  it('stores one record per connection with its pairs in map order', async () => {
    at(WRITTEN_AT);
    await writeGuideCache(guide('News'), 'c-1');
    const database = await openDatabase();
    const record = await new Promise<GuideCacheRecord>((resolve) => {
      const request = database.transaction('epg').objectStore('epg').get('programs-c-1');
      request.onsuccess = () => {
        resolve(request.result as GuideCacheRecord);
      };
    });
    database.close();
    expect(record).toEqual({
      key: 'programs-c-1',
      timestamp: WRITTEN_AT,
      data: [...guide('News')],
      channels: [],
    });
  });

  it('keeps each guide of a list apart and reads them merged in list order', async () => {
    at(WRITTEN_AT);
    const second = withGuideExtras(new Map([['zeta', [program('zeta', 'Second', WRITTEN_AT)]]]), {
      channels: new Map([
        ['zeta', ['Zeta Two']],
        ['beta', ['Beta']],
      ]),
    });
    const first = withGuideExtras(guide('First'), { channels: new Map([['zeta', ['Zeta']]]) });
    // Written out of order: the place in the list decides, not the order of arrival.
    await writeGuideCache(second, 'c-1', 1);
    await writeGuideCache(first, 'c-1', 0);

    const merged = await readGuideCache('c-1', 2);
    expect(merged?.get('zeta')?.[0]?.title).toBe('First');
    expect([...(merged?.keys() ?? [])]).toEqual(['zeta', 'alpha']);
    expect([...guideChannelsOf(merged ?? new Map())]).toEqual([
      ['zeta', ['Zeta']],
      ['beta', ['Beta']],
    ]);
    // A single-guide read sees the first guide only, as before several guides existed.
    expect((await readGuideCache('c-1'))?.get('zeta')?.[0]?.title).toBe('First');
    // A missing guide leaves the others.
    expect((await readGuideCache('c-2', 2)) === null).toBe(true);
  });

  it.each([
    ['5 hours old', 5 * HOUR, true],
    ['exactly 360 minutes old', 360 * 60_000, true],
    ['1 ms over 360 minutes old', 360 * 60_000 + 1, false],
    ['7 hours old', 7 * HOUR, false],
  ])('a record %s is used: %s', async (_case, age, used) => {
    at(WRITTEN_AT);
    await writeGuideCache(guide('News'), 'c-1');
    at(WRITTEN_AT + age);
    const programs = await readGuideCache('c-1');
    if (used) {
      expect(programs).toEqual(guide('News'));
      expect([...(programs?.keys() ?? [])]).toEqual(['zeta', 'alpha']);
    } else {
      expect(programs).toBeNull();
    }
  });

  it('keeps connections apart and replaces only the written one', async () => {
    at(WRITTEN_AT);
    await writeGuideCache(guide('A'), 'c-a');
    await writeGuideCache(guide('B'), 'c-b');
    await writeGuideCache(guide('A2'), 'c-a');
    expect(await readGuideCache('c-a')).toEqual(guide('A2'));
    expect(await readGuideCache('c-b')).toEqual(guide('B'));
    expect(await readGuideCache()).toBeNull();
    expect(await readGuideCache('c-unknown')).toBeNull();
  });

  it('leaves no connection open after any operation', async () => {
    at(WRITTEN_AT);
    await writeGuideCache(guide('News'), 'c-1');
    await readGuideCache('c-1');
    await readCachedGuide(undefined, 'c-2');
    expect(await deleteDatabase()).toBe('deleted');
  });

  it.each([
    [
      'open throws',
      () => {
        vi.stubGlobal('indexedDB', {
          open: () => {
            throw new DOMException('denied', 'SecurityError');
          },
        });
      },
    ],
    [
      'storage is missing',
      () => {
        vi.stubGlobal('indexedDB', undefined);
      },
    ],
    [
      'the open request fails',
      () => {
        vi.stubGlobal('indexedDB', {
          open: () => {
            const request = {} as IDBOpenDBRequest;
            setTimeout(() => {
              request.onerror?.call(request, new Event('error'));
            }, 0);
            return request;
          },
        });
      },
    ],
  ])('treats a database where %s as empty, quietly', async (_case, breakDatabase) => {
    breakDatabase();
    const progress: string[] = [];
    await expect(writeGuideCache(guide('News'), 'c-1')).resolves.toBeUndefined();
    expect(await readGuideCache('c-1')).toBeNull();
    expect(await readCachedGuide((text) => progress.push(text), 'c-1')).toBeNull();
    expect(progress).toEqual(['Loading cached guide...']);
  });

  it.each([
    [
      'put throws',
      function put(): IDBRequest {
        throw new DOMException('full', 'QuotaExceededError');
      },
    ],
    [
      'the transaction aborts',
      function put(this: IDBObjectStore): IDBRequest {
        this.transaction.abort();
        return {} as IDBRequest;
      },
    ],
  ])('completes a refused write quietly when %s', async (_case, refuse) => {
    at(WRITTEN_AT);
    await writeGuideCache(guide('Old'), 'c-1');
    const put = vi.spyOn(IDBObjectStore.prototype, 'put').mockImplementation(refuse);
    await expect(writeGuideCache(guide('New'), 'c-1')).resolves.toBeUndefined();
    put.mockRestore();
    expect(await readGuideCache('c-1')).toEqual(guide('Old'));
    expect(await deleteDatabase()).toBe('deleted');
  });
});

describe('readCachedGuide', () => {
  it('reports loading and the number of guide keys found', async () => {
    at(WRITTEN_AT);
    await writeGuideCache(guide('News'));
    const progress: string[] = [];
    const programs = await readCachedGuide((text) => progress.push(text));
    expect(programs).toEqual(guide('News'));
    expect(progress).toEqual(['Loading cached guide...', 'Loaded 2 channels from cache']);
  });

  it('reports only loading when nothing is cached', async () => {
    const progress: string[] = [];
    expect(await readCachedGuide((text) => progress.push(text), 'c-1')).toBeNull();
    expect(progress).toEqual(['Loading cached guide...']);
  });

  it('works without a progress callback', async () => {
    at(WRITTEN_AT);
    await writeGuideCache(guide('News'), 'c-1');
    expect(await readCachedGuide(undefined, 'c-1')).toEqual(guide('News'));
  });
});
