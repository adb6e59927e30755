import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Connection, FreeConnection, M3uConnection, XtreamConnection } from './connection';

import type * as RegistryModule from './connection-registry';

let registry: typeof RegistryModule;

// A fresh module per test: the registry keeps passwords in memory for the page's lifetime.
beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  registry = await import('./connection-registry');
});

afterEach(() => {
  localStorage.clear();
});

const xtream = (id: string, extra: Partial<XtreamConnection> = {}): XtreamConnection => ({
  id,
  type: 'xtream',
  name: `Provider ${id}`,
  createdAt: 1,
  server: 'http://provider.example:8080',
  username: 'viewer',
  password: 'hunter2',
  ...extra,
});

const m3u = (id: string, extra: Partial<M3uConnection> = {}): M3uConnection => ({
  id,
  type: 'm3u',
  name: `Playlist ${id}`,
  createdAt: 2,
  playlistUrl: 'https://lists.example/tv.m3u',
  ...extra,
});

const free = (id: string, extra: Partial<FreeConnection> = {}): FreeConnection => ({
  id,
  type: 'free',
  name: 'Free Channels',
  createdAt: 3,
  countries: ['us', 'gb'],
  ...extra,
});

const storedList = (): unknown => JSON.parse(localStorage.getItem('velomir-connections') ?? 'null');
function storageSnapshot(): Record<string, string | null> {
  const keys = Array.from({ length: localStorage.length }, (_, index) => localStorage.key(index));
  return Object.fromEntries(
    keys.map((key): [string, string | null] => [String(key), localStorage.getItem(String(key))]),
  );
}

const ids = (list: readonly Connection[]) => list.map((record) => record.id);

describe('reading the list', () => {
  it.each([
    ['absent', null],
    ['not JSON', '[{"id":'],
    ['empty text', ''],
  ])('a list that is %s reads as empty', (_, text) => {
    if (text !== null) localStorage.setItem('velomir-connections', text);
    expect(registry.listConnections()).toEqual([]);
    expect(registry.getActiveConnection()).toBeNull();
  });

  it('an active id that names no record gives no active connection and stays', () => {
    registry.saveConnectionList([m3u('a')]);
    registry.setActiveConnectionId('gone');
    expect(registry.getActiveConnection()).toBeNull();
    expect(registry.getActiveConnectionId()).toBe('gone');
  });

  it('an unreadable list is overwritten by the next save', () => {
    localStorage.setItem('velomir-connections', 'oops');
    registry.saveConnection(m3u('a'));
    expect(storedList()).toEqual([m3u('a')]);
  });
});

describe('saveConnection', () => {
  it('appends new records in order and makes the saved one active', () => {
    registry.saveConnection(m3u('a'));
    registry.saveConnection(free('b'));
    expect(ids(registry.listConnections())).toEqual(['a', 'b']);
    expect(registry.getActiveConnection()?.id).toBe('b');
  });

  it('replaces a listed record in place and keeps fields it does not know', () => {
    registry.saveConnection(m3u('a'));
    registry.saveConnection(m3u('b'));
    registry.saveConnection(m3u('c'));
    const stored = { ...m3u('b'), futureField: { kept: true } };
    registry.saveConnection(stored);
    registry.saveConnection({ ...stored, epgUrl: 'https://lists.example/guide.xml' });

    const list = registry.listConnections();
    expect(ids(list)).toEqual(['a', 'b', 'c']);
    expect(list[1]).toEqual({
      ...m3u('b'),
      futureField: { kept: true },
      epgUrl: 'https://lists.example/guide.xml',
    });
    expect(registry.getActiveConnectionId()).toBe('b');
  });

  it('lets a storage failure reach the caller', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    expect(() => {
      registry.saveConnection(m3u('a'));
    }).toThrow(/quota/);
  });
});

describe('deleteConnection', () => {
  const perConnectionBases = [
    'velomir-favorites',
    'velomir-filters',
    'velomir-recently-watched',
    'velomir-reminders',
    'velomir-follows',
    'velomir-notification-history',
  ];

  beforeEach(() => {
    for (const id of ['a', 'b', 'c']) registry.saveConnection(m3u(id));
  });

  it.each([
    { deleted: 'c', activeBefore: 'c', activeAfter: 'a', left: ['a', 'b'] },
    { deleted: 'a', activeBefore: 'a', activeAfter: 'b', left: ['b', 'c'] },
    { deleted: 'b', activeBefore: 'c', activeAfter: 'c', left: ['a', 'c'] },
  ])(
    'deleting $deleted while $activeBefore is active leaves $activeAfter active',
    ({ deleted, activeBefore, activeAfter, left }) => {
      registry.setActiveConnectionId(activeBefore);
      registry.deleteConnection(deleted);
      expect(ids(registry.listConnections())).toEqual(left);
      expect(registry.getActiveConnectionId()).toBe(activeAfter);
    },
  );

  it('removes the active key with the last connection', () => {
    for (const id of ['a', 'b', 'c']) registry.deleteConnection(id);
    expect(registry.listConnections()).toEqual([]);
    expect(localStorage.getItem('velomir-active-connection')).toBeNull();
  });

  it("removes the connection's six lists and nobody else's", () => {
    for (const base of perConnectionBases) {
      for (const key of [base, `${base}-a`, `${base}-b`]) localStorage.setItem(key, '[]');
    }
    registry.deleteConnection('a');
    for (const base of perConnectionBases) {
      expect(localStorage.getItem(`${base}-a`)).toBeNull();
      expect(localStorage.getItem(`${base}-b`)).toBe('[]');
      expect(localStorage.getItem(base)).toBe('[]');
    }
  });
});

describe('perConnectionKey', () => {
  it.each([
    ['velomir-favorites', 'c1', 'velomir-favorites-c1'],
    ['velomir-notification-history', 'c1', 'velomir-notification-history-c1'],
    ['velomir-filters', null, 'velomir-filters'],
  ] as const)('%s for %s is %s', (base, id, key) => {
    expect(registry.perConnectionKey(base, id)).toBe(key);
  });
});

describe('connectionDisplayName', () => {
  it.each<[string, Connection, string]>([
    ['a name of its own', xtream('a', { name: 'Living room' }), 'Living room'],
    ['the default Xtream name', xtream('a', { name: 'Xtream Provider' }), 'provider.example'],
    [
      'an IP server with a path',
      xtream('a', { name: 'Xtream Provider', server: 'https://10.0.0.7:25461/iptv' }),
      '10.0.0.7',
    ],
    ['an unreadable server', xtream('a', { name: '', server: 'not a url' }), 'not a url'],
    ['the default M3U name', m3u('a', { name: 'M3U Playlist' }), 'lists.example'],
    [
      'an unreadable playlist URL',
      m3u('a', { name: 'M3U Playlist', playlistUrl: '/home/me/tv.m3u' }),
      'M3U Playlist',
    ],
    ['free channels', free('a'), 'Free - US, GB'],
    ['free channels named by the user', free('a', { name: 'Abroad' }), 'Abroad'],
    [
      'free channels under another default name',
      free('a', { name: 'M3U Playlist', countries: ['de'] }),
      'Free - DE',
    ],
  ])('%s', (_, connection, shown) => {
    expect(registry.connectionDisplayName(connection)).toBe(shown);
  });
});

describe('migrateLegacyConnection', () => {
  const legacy = m3u('old', { name: 'Home' });

  function seedLegacyLayout(): void {
    localStorage.setItem('velomir-connection', JSON.stringify(legacy));
    localStorage.setItem('velomir-favorites', '["m3u-1"]');
    localStorage.setItem('velomir-reminders', '[{"programId":"p"}]');
    localStorage.setItem('velomir-notification-history', '[{"id":"n"}]');
  }

  it('moves the single connection and its lists into the multi-connection layout', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    seedLegacyLayout();
    registry.migrateLegacyConnection();

    expect(registry.listConnections()).toEqual([legacy]);
    expect(registry.getActiveConnectionId()).toBe('old');
    expect(localStorage.getItem('velomir-favorites-old')).toBe('["m3u-1"]');
    expect(localStorage.getItem('velomir-reminders-old')).toBe('[{"programId":"p"}]');
    expect(localStorage.getItem('velomir-favorites')).toBeNull();
    expect(localStorage.getItem('velomir-reminders')).toBeNull();
    expect(localStorage.getItem('velomir-connection')).toBeNull();
    // History was never part of the single-connection migration.
    expect(localStorage.getItem('velomir-notification-history')).toBe('[{"id":"n"}]');
    expect(localStorage.getItem('velomir-notification-history-old')).toBeNull();
    expect(log).toHaveBeenCalledWith(
      '[Migration] Migrated single connection "Home" to multi-account format',
    );
  });

  it.each(['[]', 'not JSON'])('does nothing when the list already exists as %j', (list) => {
    seedLegacyLayout();
    localStorage.setItem('velomir-connections', list);
    const before = storageSnapshot();
    expect(Object.keys(before)).toHaveLength(5);
    registry.migrateLegacyConnection();
    expect(storageSnapshot()).toEqual(before);
  });

  it('does nothing on empty storage', () => {
    registry.migrateLegacyConnection();
    expect(localStorage.length).toBe(0);
  });

  it('warns on a legacy text that is not JSON and leaves storage as it was', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem('velomir-connection', '{"id":');
    localStorage.setItem('velomir-favorites', '["x"]');
    registry.migrateLegacyConnection();
    expect(warn).toHaveBeenCalledWith(
      '[Migration] Failed to migrate old connection:',
      expect.any(SyntaxError),
    );
    expect(localStorage.getItem('velomir-connection')).toBe('{"id":');
    expect(localStorage.getItem('velomir-favorites')).toBe('["x"]');
    expect(localStorage.getItem('velomir-connections')).toBeNull();
  });

  it('keeps what it wrote before storage refused a write', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    seedLegacyLayout();
    const setItem = Storage.prototype.setItem.bind(localStorage);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation((key, value) => {
      if (key === 'velomir-reminders-old') throw new DOMException('full', 'QuotaExceededError');
      setItem(key, value);
    });
    registry.migrateLegacyConnection();

    expect(warn).toHaveBeenCalledWith(
      '[Migration] Failed to migrate old connection:',
      expect.any(DOMException),
    );
    expect(storedList()).toEqual([legacy]);
    expect(registry.getActiveConnectionId()).toBe('old');
    expect(localStorage.getItem('velomir-favorites-old')).toBe('["m3u-1"]');
    expect(localStorage.getItem('velomir-reminders')).toBe('[{"programId":"p"}]');
    expect(localStorage.getItem('velomir-connection')).not.toBeNull();
  });
});
