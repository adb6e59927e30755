import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createGuideStore } from '../catalog/guide-store';
import { withGuideExtras } from '../guide-data/guide-channels';
import type { Program } from '../guide-data/program';
import type { Channel, ProgramsByGuideKey } from '../sources/channel';
import type { Connection, M3uConnection, XtreamConnection } from '../sources/connection';
import { PasswordUnavailableError } from '../sources/load-source';
import {
  createApplicationController,
  guideRefreshIntervalMs,
  type ReminderHooks,
  type RootDependencies,
} from './application-root';

const NOW = Date.UTC(2026, 11, 15, 12, 0);

function m3u(id: string): M3uConnection {
  return {
    id,
    type: 'm3u',
    name: `Playlist ${id}`,
    createdAt: 1,
    playlistUrl: `http://127.0.0.1:9/${id}.m3u`,
  };
}

function channel(id: string, name = id): Channel {
  return { id, name, streamUrl: `http://127.0.0.1:9/${id}.m3u8`, number: 1 };
}

function programs(key: string, title: string): ProgramsByGuideKey {
  const program: Program = {
    id: `${key}-0`,
    channelId: key,
    title,
    startTime: NOW - 1_800_000,
    endTime: NOW + 1_800_000,
  };
  return new Map([[key, [program]]]);
}

/** A deferred promise, for loads that finish when the test says. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

function setup(saved: Connection[] = [], active: string | null = null) {
  let connections = [...saved];
  let activeId = active;
  const guideStore = createGuideStore();
  const dependencies = {
    listConnections: () => [...connections],
    getActiveConnection: () => connections.find(({ id }) => id === activeId) ?? null,
    setActiveConnectionId: vi.fn((id: string) => {
      activeId = id;
    }),
    saveConnection: vi.fn((connection: Connection) => {
      connections = [...connections.filter(({ id }) => id !== connection.id), connection];
      activeId = connection.id;
    }),
    deleteConnection: vi.fn((id: string) => {
      connections = connections.filter((connection) => connection.id !== id);
      if (activeId === id) activeId = connections[0]?.id ?? null;
    }),
    loadChannels: vi.fn((connection: Connection, _signal?: AbortSignal) =>
      Promise.resolve({
        data: { channels: [channel(`${connection.id}-a`)], programs: new Map() },
        activeConnection: connection,
      }),
    ),
    loadGuide: vi.fn<RootDependencies['loadGuide']>(() => Promise.resolve(null)),
    readCachedGuide: vi.fn<RootDependencies['readCachedGuide']>(() => Promise.resolve(null)),
    guideStore,
    setRecentListConnection: vi.fn(),
    addRecentChannel: vi.fn(),
    reminders: {
      setReminderConnection: vi.fn(),
      startReminderChecks: vi.fn(),
      stopReminderChecks: vi.fn(),
      createRemindersFromFollows: vi.fn<ReminderHooks['createRemindersFromFollows']>(() => 0),
      alignReminderShifts: vi.fn<ReminderHooks['alignReminderShifts']>(),
    },
    checkForUpdate: vi.fn(() => Promise.resolve<string | null>(null)),
  } satisfies RootDependencies;
  const events = new EventTarget();
  const controller = createApplicationController(dependencies, events);
  return {
    controller,
    dependencies,
    events,
    guide: () => guideStore.getState(),
    root: () => controller.state.getState(),
    connections: () => connections,
    activeId: () => activeId,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('start-up', () => {
  it('opens the wizard without connecting when nothing is saved', () => {
    const app = setup();
    app.controller.start();
    expect(app.root().phase).toBe('onboarding');
    expect(app.dependencies.loadChannels).not.toHaveBeenCalled();
  });

  it('connects to the active connection, then loads its guide', async () => {
    const app = setup([m3u('a')], 'a');
    app.dependencies.loadGuide.mockResolvedValue(programs('a-a', 'News'));
    app.controller.start();
    expect(app.root().phase).toBe('loading');
    await vi.waitFor(() => {
      expect(app.guide().epgLoaded).toBe(true);
    });
    expect(app.root()).toMatchObject({ phase: 'ready', guideStatus: null });
    expect(app.guide().allChannels.map(({ id }) => id)).toEqual(['a-a']);
    expect(app.dependencies.reminders.startReminderChecks).toHaveBeenCalled();
  });

  it('announces an available update once, five seconds after start', async () => {
    const app = setup();
    app.dependencies.checkForUpdate.mockResolvedValue('0.6.0');
    const versions: unknown[] = [];
    app.events.addEventListener('velomir-update-available', (event) => {
      versions.push((event as CustomEvent<{ version: string }>).detail.version);
    });
    app.controller.start();
    await vi.advanceTimersByTimeAsync(4_999);
    expect(app.dependencies.checkForUpdate).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(versions).toEqual(['0.6.0']);
    expect(app.dependencies.checkForUpdate).toHaveBeenCalledTimes(1);
  });
});

describe('a start that cannot open the saved connection', () => {
  it.each([
    {
      case: 'a refused connection',
      error: new Error('Could not connect to the server (connection refused)'),
      reason: 'Could not connect to the server (connection refused)',
      needsPassword: false,
    },
    {
      case: 'an unreadable saved password',
      error: new PasswordUnavailableError(),
      reason: 'The saved password could not be read from the keyring; enter it again to connect.',
      needsPassword: true,
    },
  ])('tells the wizard which connection failed and why: $case', async (test) => {
    const app = setup([m3u('a')], 'a');
    app.dependencies.loadChannels.mockRejectedValue(test.error);
    app.controller.start();
    await vi.waitFor(() => {
      expect(app.root().phase).toBe('onboarding');
    });
    expect(app.root().startFailure).toEqual({
      connectionName: 'Playlist a',
      reason: test.reason,
      needsPassword: test.needsPassword,
    });
    expect(app.root().isAddingConnection).toBe(false);
  });

  it('lets the loading screen be cancelled, and drops the load when it ends later', async () => {
    const app = setup([m3u('a')], 'a');
    const load = deferred<Awaited<ReturnType<RootDependencies['loadChannels']>>>();
    app.dependencies.loadChannels.mockReturnValue(load.promise);
    app.controller.start();
    expect(app.root()).toMatchObject({ phase: 'loading', connectingTo: 'Playlist a' });
    app.controller.cancelConnect();
    expect(app.root()).toMatchObject({
      phase: 'onboarding',
      connectingTo: null,
      startFailure: { connectionName: 'Playlist a', reason: 'Connecting was cancelled' },
    });
    const signal = app.dependencies.loadChannels.mock.calls[0]?.[1];
    expect(signal?.aborted).toBe(true);

    load.resolve({
      data: { channels: [channel('late')], programs: new Map() },
      activeConnection: m3u('a'),
    });
    await vi.advanceTimersByTimeAsync(0);
    expect(app.root().phase).toBe('onboarding');
    expect(app.guide().allChannels).toEqual([]);
  });

  it('tries again with the typed password, which is saved once the load works', async () => {
    const saved: XtreamConnection = {
      id: 'x',
      type: 'xtream',
      name: 'Provider',
      createdAt: 1,
      server: 'http://127.0.0.1:9',
      username: 'viewer',
    } as XtreamConnection;
    const app = setup([saved], 'x');
    app.dependencies.loadChannels.mockRejectedValueOnce(new PasswordUnavailableError());
    app.controller.start();
    await vi.waitFor(() => {
      expect(app.root().startFailure?.needsPassword).toBe(true);
    });
    app.controller.retryConnect('typed');
    await vi.waitFor(() => {
      expect(app.root().phase).toBe('ready');
    });
    expect(app.dependencies.loadChannels.mock.calls[1]?.[0]).toMatchObject({ password: 'typed' });
    expect(app.dependencies.saveConnection).toHaveBeenCalledWith(
      expect.objectContaining({ password: 'typed' }),
    );
    expect(app.root().startFailure).toBeNull();
  });
});

describe('connect', () => {
  it('opens the first-use wizard on failure and keeps the connection saved and active', async () => {
    const app = setup([m3u('a')], 'a');
    app.dependencies.loadChannels.mockRejectedValue(new Error('Failed to download playlist: 500'));
    await app.controller.connect(m3u('a'));
    expect(app.root()).toMatchObject({ phase: 'onboarding', isAddingConnection: false });
    expect(app.connections().map(({ id }) => id)).toEqual(['a']);
    expect(app.activeId()).toBe('a');
    expect(console.warn).toHaveBeenCalledWith('Connection failed:', expect.any(Error));
  });

  it('shows cached programs at once, saves what the source returned and refreshes', async () => {
    const app = setup([m3u('a')], 'a');
    const withGuide: M3uConnection = { ...m3u('a'), epgUrl: 'http://127.0.0.1:9/guide.xml' };
    app.dependencies.loadChannels.mockResolvedValue({
      data: { channels: [channel('a-a')], programs: new Map() },
      activeConnection: withGuide,
    });
    app.dependencies.readCachedGuide.mockResolvedValue(programs('a-a', 'Cached'));
    const download = deferred<ProgramsByGuideKey | null>();
    app.dependencies.loadGuide.mockImplementation((_connection, onProgress) => {
      onProgress?.('Downloading EPG data...');
      return download.promise;
    });
    await app.controller.connect(m3u('a'));
    expect(app.root()).toMatchObject({ phase: 'ready', guideStatus: 'Refreshing guide data...' });
    expect(app.guide().programsByChannel.get('a-a')?.[0]?.title).toBe('Cached');
    expect(app.dependencies.saveConnection).toHaveBeenCalledWith(withGuide);
    expect(app.dependencies.loadGuide).toHaveBeenCalledWith(withGuide, expect.any(Function));

    download.reject(new Error('EPG download failed: 404'));
    await vi.waitFor(() => {
      expect(app.root().guideStatus).toBe('EPG refresh failed — using cached data');
    });
    expect(app.guide().programsByChannel.get('a-a')?.[0]?.title).toBe('Cached');
    await vi.advanceTimersByTimeAsync(8_000);
    expect(app.root().guideStatus).toBeNull();
  });

  it('makes a cached guide shown in part whole, unless a refresh replaced it first', async () => {
    const title = (app: ReturnType<typeof setup>) =>
      app.guide().programsByChannel.get('a-a')?.[0]?.title;
    for (const refreshFirst of [false, true]) {
      const app = setup([m3u('a')], 'a');
      app.dependencies.loadChannels.mockResolvedValue({
        data: { channels: [channel('a-a')], programs: new Map() },
        activeConnection: m3u('a'),
      });
      const whole = deferred<ProgramsByGuideKey>();
      const refresh = deferred<ProgramsByGuideKey | null>();
      app.dependencies.readCachedGuide.mockResolvedValue(
        withGuideExtras(programs('a-a', 'Part'), { whole: whole.promise }),
      );
      app.dependencies.loadGuide.mockReturnValue(refresh.promise);
      await app.controller.connect(m3u('a'));
      expect(title(app)).toBe('Part');

      if (refreshFirst) {
        refresh.resolve(programs('a-a', 'Fresh'));
        await vi.waitFor(() => {
          expect(title(app)).toBe('Fresh');
        });
      }
      whole.resolve(programs('a-a', 'Whole'));
      await vi.advanceTimersByTimeAsync(0);
      expect(title(app)).toBe(refreshFirst ? 'Fresh' : 'Whole');
      app.controller.stop();
    }
  });

  it('shows the guide failure in the source’s words for eight seconds', async () => {
    const app = setup([m3u('a')], 'a');
    app.dependencies.loadGuide.mockRejectedValue(new Error('EPG download failed: 404'));
    await app.controller.connect(m3u('a'));
    // Settles the rejected load without moving the clock (vi.waitFor would).
    await vi.advanceTimersByTimeAsync(0);
    expect(app.root().guideStatus).toBe('EPG load failed: EPG download failed: 404');
    await vi.advanceTimersByTimeAsync(7_999);
    expect(app.root().guideStatus).toBe('EPG load failed: EPG download failed: 404');
    await vi.advanceTimersByTimeAsync(1);
    expect(app.root().guideStatus).toBeNull();
  });

  it('drops a guide load that ends after the connection was switched', async () => {
    const app = setup([m3u('a'), m3u('b')], 'a');
    const slow = deferred<ProgramsByGuideKey | null>();
    app.dependencies.loadGuide.mockImplementation((connection, onProgress) => {
      if (connection.id !== 'a') return Promise.resolve(null);
      onProgress?.('Downloading EPG data...');
      return slow.promise.then((result) => {
        onProgress?.('Parsing EPG data...');
        return result;
      });
    });
    await app.controller.connect(m3u('a'));
    expect(app.root().guideStatus).toBe('Downloading EPG data...');
    app.controller.switchAccount('b');
    await vi.waitFor(() => {
      expect(app.root()).toMatchObject({ phase: 'ready', guideStatus: null });
    });

    slow.resolve(programs('a-a', 'Stale'));
    await vi.advanceTimersByTimeAsync(0);
    expect(app.root().guideStatus).toBeNull();
    expect(app.guide().allChannels.map(({ id }) => id)).toEqual(['b-a']);
    expect(app.guide().programsByChannel.size).toBe(0);
    expect(app.guide().epgLoaded).toBe(false);
  });

  it('refreshes the guide every four hours while the guide is shown', async () => {
    const app = setup([m3u('a')], 'a');
    await app.controller.connect(m3u('a'));
    expect(app.dependencies.loadGuide).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(guideRefreshIntervalMs);
    expect(app.dependencies.loadGuide).toHaveBeenCalledTimes(2);
    app.controller.addConnection();
    await vi.advanceTimersByTimeAsync(guideRefreshIntervalMs * 2);
    expect(app.dependencies.loadGuide).toHaveBeenCalledTimes(2);
  });

  it('logs reminders made from followed shows after a guide load', async () => {
    const app = setup([m3u('a')], 'a');
    const guide = programs('a-a', 'News');
    app.dependencies.loadGuide.mockResolvedValue(guide);
    app.dependencies.reminders.createRemindersFromFollows.mockReturnValue(2);
    await app.controller.connect(m3u('a'));
    await vi.waitFor(() => {
      expect(console.log).toHaveBeenCalledWith('Auto-created 2 reminders from followed shows');
    });
    expect(app.dependencies.reminders.createRemindersFromFollows).toHaveBeenCalledWith(
      guide,
      new Map([['a-a', { id: 'a-a', name: 'a-a' }]]),
    );
  });
});

describe('guide time offset', () => {
  const HOUR = 3_600_000;

  it('opens each connection with its own offset; follows and reminders work on the moved times', async () => {
    const shifted: M3uConnection = { ...m3u('a'), guideOffsetHours: 1.5 };
    const app = setup([shifted, m3u('b')], 'a');
    app.dependencies.loadGuide.mockResolvedValue(programs('a-a', 'News'));
    await app.controller.connect(shifted);
    await vi.waitFor(() => {
      expect(app.dependencies.reminders.createRemindersFromFollows).toHaveBeenCalled();
    });
    expect(app.guide().guideOffsetHours).toBe(1.5);
    const [followed] = app.dependencies.reminders.createRemindersFromFollows.mock.calls[0]!;
    expect(followed.get('a-a')?.[0]?.startTime).toBe(NOW - HOUR / 2 + 1.5 * HOUR);
    const shiftOf = app.dependencies.reminders.alignReminderShifts.mock.lastCall![0];
    expect([shiftOf('a-a'), shiftOf('elsewhere')]).toEqual([1.5 * HOUR, undefined]);

    app.guide().setGuideOffset(-1);
    const moved = app.dependencies.reminders.alignReminderShifts.mock.lastCall![0];
    expect(moved('a-a')).toBe(-HOUR);

    await app.controller.connect(m3u('b'));
    expect(app.guide().guideOffsetHours).toBe(0);
  });
});

describe('onboarding', () => {
  it('turns the with-guide filter on when the wizard brought programs', () => {
    const app = setup();
    app.controller.addConnection();
    app.controller.completeOnboarding(m3u('n'), {
      channels: [channel('n-a')],
      programs: programs('n-a', 'News'),
    });
    expect(app.root()).toMatchObject({ phase: 'ready', isAddingConnection: false });
    expect(app.guide().showWithGuideOnly).toBe(true);
    expect(app.activeId()).toBe('n');
    expect(app.dependencies.loadGuide).not.toHaveBeenCalled();
  });

  it('returns to the active connection when adding is cancelled', async () => {
    const app = setup([m3u('a')], 'a');
    app.controller.addConnection();
    expect(app.root()).toMatchObject({ phase: 'onboarding', isAddingConnection: true });
    app.controller.cancelAddConnection();
    await vi.waitFor(() => {
      expect(app.root().phase).toBe('ready');
    });
    expect(app.root().isAddingConnection).toBe(false);
  });
});

describe('removing connections', () => {
  it('keeps the guide when a hidden one goes, reconnects when the shown one goes', async () => {
    const app = setup([m3u('a'), m3u('b'), m3u('c')], 'a');
    await app.controller.connect(m3u('a'));
    app.controller.removeConnection('c');
    expect(app.dependencies.loadChannels).toHaveBeenCalledTimes(1);
    expect(app.guide().allChannels.map(({ id }) => id)).toEqual(['a-a']);

    app.controller.removeConnection('a');
    await vi.waitFor(() => {
      expect(app.guide().allChannels.map(({ id }) => id)).toEqual(['b-a']);
    });
    expect(app.root().phase).toBe('ready');
  });

  it('empties the guide and opens the wizard when the last one goes', async () => {
    const app = setup([m3u('a')], 'a');
    await app.controller.connect(m3u('a'));
    app.controller.removeConnection('a');
    expect(app.root()).toMatchObject({ phase: 'onboarding', isAddingConnection: false });
    expect(app.guide().allChannels).toEqual([]);
    expect(app.dependencies.reminders.stopReminderChecks).toHaveBeenCalledTimes(2);
  });
});

describe('the player', () => {
  it('records every play but does not restart the playing channel', () => {
    const app = setup();
    app.controller.playChannel('http://s/1.m3u8', 'One', 'c1');
    app.controller.playChannel('http://s/other.m3u8', 'One', 'c1');
    expect(app.root().playerTarget).toEqual({
      url: 'http://s/1.m3u8',
      channelName: 'One',
      channelId: 'c1',
    });
    expect(app.dependencies.addRecentChannel.mock.calls).toEqual([['c1'], ['c1']]);
    app.controller.playChannel('http://s/2.m3u8', 'Two', 'c2');
    expect(app.root().playerTarget?.channelId).toBe('c2');
    app.controller.closePlayer();
    expect(app.root().playerTarget).toBeNull();
  });

  it('plays a past programme from the archive, and the channel again goes back to live', () => {
    const app = setup();
    const channel = {
      id: 'c1',
      name: 'One',
      streamUrl: 'http://s/live/u/p/1.m3u8',
      number: 1,
      catchup: { kind: 'xtream' as const, days: 2 },
    };
    const start = Date.now() - 3_600_000;
    const program = {
      id: 'c1-1',
      channelId: 'c1',
      title: 'News',
      startTime: start,
      endTime: start + 1_800_000,
    };
    app.controller.playRecording(channel, program);
    expect(app.root().playerTarget).toMatchObject({
      channelId: 'c1',
      url: expect.stringContaining('http://s/timeshift/u/p/30/') as unknown,
      recording: { title: 'News', startTime: start, endTime: start + 1_800_000 },
    });
    app.controller.playChannel(channel.streamUrl, channel.name, channel.id);
    expect(app.root().playerTarget).toEqual({
      url: channel.streamUrl,
      channelName: 'One',
      channelId: 'c1',
    });

    // No archive address: the player stays as it was and the status line says why.
    app.controller.playRecording({ ...channel, catchup: { kind: 'append', days: 2 } }, program);
    expect(app.root().playerTarget?.recording).toBeUndefined();
    expect(app.root().guideStatus).toBe(
      'Cannot play from the archive: This channel has no archive address',
    );
  });

  it("gives the player the channel's request headers, whatever opened it", () => {
    const app = setup();
    const headers = { 'User-Agent': 'Box/1' };
    app.guide().setEPGData({
      channels: [{ ...channel('h'), requestHeaders: headers }, channel('plain')],
      programs: new Map(),
    });
    app.controller.playChannel('http://s/h.m3u8', 'H', 'h');
    expect(app.root().playerTarget?.requestHeaders).toEqual(headers);
    app.controller.switchChannel(channel('plain'));
    expect(app.root().playerTarget).not.toHaveProperty('requestHeaders');
  });

  it('opens channel info only for a channel still in the list', async () => {
    const app = setup([m3u('a')], 'a');
    await app.controller.connect(m3u('a'));
    app.controller.playChannel('http://s/gone.m3u8', 'Gone', 'gone');
    app.controller.showChannelInfo();
    expect(app.root().infoChannel).toBeNull();
    app.controller.closePlayer();
    app.controller.playChannel('http://s/a.m3u8', 'A', 'a-a');
    app.controller.showChannelInfo();
    expect(app.root().infoChannel?.id).toBe('a-a');
  });

  it('asks for the settings tab through a document event', () => {
    const app = setup();
    const tabs: unknown[] = [];
    app.events.addEventListener('velomir-open-settings', (event) => {
      tabs.push((event as CustomEvent<{ tab: string }>).detail.tab);
    });
    app.controller.openSettings('reminders');
    expect(tabs).toEqual(['reminders']);
  });
});
