import { beforeEach, describe, expect, it, vi } from 'vitest';
import { readCachedGuide } from '../guide-data/guide-cache';
import { StorageKey } from '../sources/connection-registry';
import { productDependencies, readActiveGuideEarly } from './application-dependencies';

vi.mock('../guide-data/guide-cache', async (importOriginal) => ({
  ...(await importOriginal<object>()),
  readCachedGuide: vi.fn(),
}));

const cachedRead = vi.mocked(readCachedGuide);

function storeConnections(ids: string[], active: string | null): void {
  const list = ids.map((id) => ({
    id,
    type: 'm3u',
    name: id,
    createdAt: 1,
    playlistUrl: `http://127.0.0.1:9/${id}.m3u`,
    epgUrl: 'http://127.0.0.1:9/guide.xml',
  }));
  localStorage.setItem(StorageKey.connections, JSON.stringify(list));
  if (active === null) localStorage.removeItem(StorageKey.activeConnection);
  else localStorage.setItem(StorageKey.activeConnection, active);
}

describe('the cached guide read as the page starts', () => {
  beforeEach(() => {
    localStorage.clear();
    cachedRead.mockReset();
    cachedRead.mockImplementation((_progress, connectionId) =>
      Promise.resolve(new Map([[`from ${connectionId ?? ''}`, []]])),
    );
  });

  it('is taken by the first read for the same connection, and read afresh after', async () => {
    storeConnections(['a', 'b'], 'a');
    readActiveGuideEarly();
    expect(cachedRead).toHaveBeenCalledTimes(1);
    expect(cachedRead.mock.calls[0]?.[1]).toBe('a');

    const early = cachedRead.mock.results[0]?.value as Promise<unknown>;
    expect(productDependencies.readCachedGuide('a')).toBe(early);
    expect(cachedRead).toHaveBeenCalledTimes(1);
    // A later connect, to the same connection or another, reads what the cache holds then.
    await productDependencies.readCachedGuide('a');
    expect(cachedRead).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['another connection is connected first', ['a', 'b'], 'a', 'b', 1],
    ['no connection is active', ['a'], null, 'a', 0],
    ['the active connection is not listed', ['a'], 'gone', 'a', 0],
  ])(
    'is not used when %s',
    async (_case, ids: string[], active: string | null, connected: string, earlyReads: number) => {
      storeConnections(ids, active);
      readActiveGuideEarly();
      expect(cachedRead).toHaveBeenCalledTimes(earlyReads);
      await expect(productDependencies.readCachedGuide(connected)).resolves.toEqual(
        new Map([[`from ${connected}`, []]]),
      );
      expect(cachedRead).toHaveBeenCalledTimes(earlyReads + 1);
    },
  );
});
