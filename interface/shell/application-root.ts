// The application's root logic: which screen is shown, which connection the interface works on,
// and the loads that fill the guide. The view (ApplicationRoot.tsx) only draws this state and
// forwards the views' calls to the handlers here.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { GuideStore } from '../catalog/guide-store';
import { channelShiftMs, connectionOffsetHours, programsKey } from '../catalog/guide-shift';
import { guideFailuresOf, wholeGuideOf } from '../guide-data/guide-channels';
import type { Program } from '../guide-data/program';
import { errorMessage } from '../native/error-message';
import {
  type Channel,
  type GuideData,
  type LoadChannelsResult,
  type ProgramsByGuideKey,
  type ProgressCallback,
} from '../sources/channel';
import type { Connection } from '../sources/connection';
import type { RequestHeaders } from '../sources/request-headers';
import { connectionDisplayName } from '../sources/connection-registry';
import { archiveUrl } from '../sources/catchup-urls';
import { PasswordUnavailableError } from '../sources/load-source';
import { guideLoadedStatus } from './guide-status';

export type Phase = 'splash' | 'loading' | 'onboarding' | 'ready';

/** The past programme a player target plays from the channel's archive. */
export interface RecordingTarget {
  title: string;
  startTime: number;
  endTime: number;
}

export interface PlayerTarget {
  url: string;
  channelName: string;
  channelId: string;
  /** Set when the target is a programme from the archive rather than the live stream. */
  recording?: RecordingTarget;
  /** The channel's own stream request headers, when its playlist asks for some. */
  requestHeaders?: RequestHeaders;
}

/** Why the saved connection did not open at start, for the wizard's first screen. */
export interface StartFailure {
  /** The name the connection is listed under. */
  connectionName: string;
  /** In plain words. */
  reason: string;
  /** The saved password could not be read: trying again needs it typed. */
  needsPassword: boolean;
}

export const CONNECT_CANCELLED = 'Connecting was cancelled';

export interface RootState {
  phase: Phase;
  isAddingConnection: boolean;
  guideStatus: string | null;
  playerTarget: PlayerTarget | null;
  infoChannel: Channel | null;
  /** While `loading`: the name of the connection being opened. */
  connectingTo: string | null;
  startFailure: StartFailure | null;
}

/** A followed show's channel, as reminders need it. */
export interface FollowLookupEntry {
  id: string;
  name: string;
}

/** Reminders and follows; they switch with the connection and run only while the guide is shown. */
export interface ReminderHooks {
  setReminderConnection: (connectionId: string) => void;
  startReminderChecks: () => void;
  stopReminderChecks: () => void;
  createRemindersFromFollows: (
    programs: ReadonlyMap<string, Program[]>,
    channels: ReadonlyMap<string, FollowLookupEntry>,
  ) => number;
  /** Moves reminders to their channels' guide time shifts (milliseconds; undefined: unknown). */
  alignReminderShifts: (shiftOf: (channelId: string) => number | undefined) => void;
}

/** Everything the root reaches outside itself, so tests can stand in for any of it. */
export interface RootDependencies {
  listConnections: () => Connection[];
  getActiveConnection: () => Connection | null;
  setActiveConnectionId: (connectionId: string) => void;
  saveConnection: (connection: Connection) => void;
  deleteConnection: (connectionId: string) => void;
  loadChannels: (connection: Connection, signal?: AbortSignal) => Promise<LoadChannelsResult>;
  loadGuide: (
    connection: Connection,
    onProgress?: ProgressCallback,
  ) => Promise<ProgramsByGuideKey | null>;
  /**
   * The connection's cached guide, or null. It may hold only the programmes the first screen
   * needs, the whole guide following as its `wholeGuideOf`.
   */
  readCachedGuide: (connectionId: string) => Promise<ProgramsByGuideKey | null>;
  guideStore: StoreApi<GuideStore>;
  setRecentListConnection: (connectionId: string) => void;
  addRecentChannel: (channelId: string) => void;
  reminders: ReminderHooks;
  /** The available version, or null when there is none or the check failed. */
  checkForUpdate: () => Promise<string | null>;
}

export const updateCheckDelayMs = 5_000;
export const guideStatusClearMs = 8_000;
export const guideRefreshIntervalMs = 14_400_000;

export const updateAvailableEvent = 'velomir-update-available';
export const openSettingsEvent = 'velomir-open-settings';

export interface ApplicationController {
  state: StoreApi<RootState>;
  /** Runs once, right after the first drawing. */
  start: () => void;
  /** Cancels the root's timers; the view calls it when it is torn down. */
  stop: () => void;
  connect: (connection: Connection) => Promise<void>;
  /** The loading screen's way out: the load is dropped and the wizard says so. */
  cancelConnect: () => void;
  /** "Try Again" after a failed start; `password` when the saved one could not be read. */
  retryConnect: (password?: string) => void;
  startGuideLoad: (connection: Connection, refresh: boolean) => Promise<void>;
  completeOnboarding: (connection: Connection, data: GuideData) => void;
  cancelAddConnection: () => void;
  addConnection: () => void;
  switchAccount: (connectionId: string) => void;
  removeConnection: (connectionId: string) => void;
  playChannel: (url: string, channelName: string, channelId: string) => void;
  /** Plays a past programme of the channel from its archive. */
  playRecording: (channel: Channel, program: Program) => void;
  /** From a recording back to the live stream of its channel. */
  watchLive: () => void;
  switchChannel: (channel: Channel) => void;
  closePlayer: () => void;
  showChannelInfo: () => void;
  closeChannelInfo: () => void;
  toggleFavoriteOfPlayer: () => void;
  openSettings: (tab: string) => void;
}

export function createApplicationController(
  dependencies: RootDependencies,
  events: EventTarget = document,
): ApplicationController {
  const state = createStore<RootState>(() => ({
    phase: 'splash',
    isAddingConnection: false,
    guideStatus: null,
    playerTarget: null,
    infoChannel: null,
    connectingTo: null,
    startFailure: null,
  }));
  let loadGeneration = 0;
  /** The connect under way, while `loading`. */
  let connecting: { connection: Connection; load: AbortController } | null = null;
  let started = false;
  let updateChecked = false;
  let currentConnection: Connection | null = null;
  let updateTimer: ReturnType<typeof setTimeout> | undefined;
  let statusTimer: ReturnType<typeof setTimeout> | undefined;
  let refreshTimer: ReturnType<typeof setInterval> | undefined;
  const guide = () => dependencies.guideStore.getState();

  // The refresh timer exists exactly while the guide is shown, so every connect starts a fresh
  // period.
  function setPhase(phase: Phase): void {
    state.setState({ phase });
    if (phase === 'ready' && refreshTimer === undefined) {
      refreshTimer = setInterval(() => {
        if (currentConnection === null) return;
        console.log('[EPG] Auto-refreshing guide data...');
        void controller.startGuideLoad(currentConnection, true);
      }, guideRefreshIntervalMs);
    } else if (phase !== 'ready' && refreshTimer !== undefined) {
      clearInterval(refreshTimer);
      refreshTimer = undefined;
    }
  }

  function clearGuideStatusLater(): void {
    statusTimer = setTimeout(() => {
      statusTimer = undefined;
      state.setState({ guideStatus: null });
    }, guideStatusClearMs);
  }

  function setGuideStatus(guideStatus: string | null): void {
    clearTimeout(statusTimer);
    statusTimer = undefined;
    state.setState({ guideStatus });
  }

  function setConnectionContext(connection: Connection): void {
    dependencies.setRecentListConnection(connection.id);
    dependencies.reminders.setReminderConnection(connection.id);
    guide().switchConnection(connection.id);
    guide().setGuideOffset(connectionOffsetHours(connection));
  }

  // Reminders keep to the guide's moved times: realigned whenever the channels or the offset
  // change, the channel table built only if a reminder asks.
  function alignReminders(channels: readonly Channel[], offsetHours: number): void {
    let byId: Map<string, Channel> | undefined;
    dependencies.reminders.alignReminderShifts((channelId) => {
      byId ??= new Map(channels.map((channel) => [channel.id, channel]));
      const channel = byId.get(channelId);
      return channel === undefined ? undefined : channelShiftMs(channel, offsetHours);
    });
  }
  dependencies.guideStore.subscribe((next, previous) => {
    if (
      next.allChannels !== previous.allChannels ||
      next.guideOffsetHours !== previous.guideOffsetHours
    ) {
      alignReminders(next.allChannels, next.guideOffsetHours);
    }
  });

  // The Part's flow stays (the first-use wizard, the connection kept), but the wizard now says
  // which connection failed and why, so a failed start does not look like lost data.
  function failStart(connection: Connection, reason: string, needsPassword = false): void {
    connecting = null;
    state.setState({
      connectingTo: null,
      startFailure: { connectionName: connectionDisplayName(connection), reason, needsPassword },
    });
    setPhase('onboarding');
  }

  // A cached guide shown in part is made whole once the rest is decoded, unless something newer
  // (a refresh, another connection) has replaced it by then.
  function completeCachedGuide(cached: ProgramsByGuideKey, generation: number): void {
    const whole = wholeGuideOf(cached);
    if (whole === null) return;
    const shown = guide().guidePrograms;
    whole.then(
      (programs) => {
        if (generation === loadGeneration && guide().guidePrograms === shown) {
          guide().mergeEPG(programs);
        }
      },
      (error: unknown) => {
        console.warn('The cached guide could not be completed:', error);
      },
    );
  }

  // From the programmes as shown, so that the reminders take the moved times.
  function createRemindersFromFollows(): void {
    const { allChannels, programsByChannel } = guide();
    const lookup = new Map<string, FollowLookupEntry>();
    for (const channel of allChannels) {
      lookup.set(programsKey(channel), { id: channel.id, name: channel.name });
    }
    const count = dependencies.reminders.createRemindersFromFollows(programsByChannel, lookup);
    if (count > 0) console.log(`Auto-created ${count} reminders from followed shows`);
  }

  const controller: ApplicationController = {
    state,

    start() {
      // React may mount the root twice in development: a second start only re-arms a cancelled
      // update timer.
      if (!updateChecked && updateTimer === undefined) {
        updateTimer = setTimeout(() => {
          updateTimer = undefined;
          updateChecked = true;
          void dependencies.checkForUpdate().then((version) => {
            if (version === null) return;
            console.log(`[Updater] Update available: v${version}`);
            events.dispatchEvent(new CustomEvent(updateAvailableEvent, { detail: { version } }));
          });
        }, updateCheckDelayMs);
      }
      if (started) return;
      started = true;
      // The legacy migration and the saved theme ran before the first drawing (startup.ts).
      const active = dependencies.getActiveConnection();
      if (active === null) setPhase('onboarding');
      else void controller.connect(active);
    },

    stop() {
      clearTimeout(updateTimer);
      clearTimeout(statusTimer);
      clearInterval(refreshTimer);
      updateTimer = statusTimer = refreshTimer = undefined;
    },

    async connect(connection) {
      loadGeneration += 1;
      const generation = loadGeneration;
      connecting?.load.abort();
      const load = new AbortController();
      connecting = { connection, load };
      state.setState({
        connectingTo: connectionDisplayName(connection),
        startFailure: null,
      });
      setPhase('loading');
      dependencies.reminders.stopReminderChecks();
      state.setState({ playerTarget: null, infoChannel: null });
      setConnectionContext(connection);
      // Active before anything loads: a connection that fails to load is tried again next start.
      dependencies.setActiveConnectionId(connection.id);
      let activeConnection: Connection;
      let refresh: boolean;
      // The cached guide is read while the channels download: the same result, sooner on screen.
      const cachedGuide = dependencies.readCachedGuide(connection.id);
      cachedGuide.catch(() => undefined);
      try {
        const loaded = await dependencies.loadChannels(connection, load.signal);
        activeConnection = loaded.activeConnection;
        const cached = await cachedGuide;
        // Cancelled, or replaced by a newer connect: nothing of this one may land.
        if (generation !== loadGeneration) return;
        refresh = cached !== null;
        const data: GuideData =
          cached === null ? loaded.data : { channels: loaded.data.channels, programs: cached };
        guide().setEPGData(data);
        if (cached !== null) completeCachedGuide(cached, generation);
        dependencies.saveConnection(activeConnection);
      } catch (error) {
        if (generation !== loadGeneration) return;
        console.warn('Connection failed:', error);
        failStart(
          connection,
          errorMessage(error, 'Connection failed'),
          error instanceof PasswordUnavailableError,
        );
        return;
      }
      connecting = null;
      state.setState({ connectingTo: null });
      currentConnection = activeConnection;
      setPhase('ready');
      dependencies.reminders.startReminderChecks();
      void controller.startGuideLoad(activeConnection, refresh);
    },

    cancelConnect() {
      if (connecting === null) return;
      const { connection, load } = connecting;
      loadGeneration += 1;
      load.abort();
      console.warn('Connection failed:', CONNECT_CANCELLED);
      failStart(connection, CONNECT_CANCELLED);
    },

    retryConnect(password) {
      const active = dependencies.getActiveConnection();
      if (active === null) return;
      // A typed password goes with the record, and is saved with it once the load works.
      const connection =
        password !== undefined && active.type === 'xtream' ? { ...active, password } : active;
      void controller.connect(connection);
    },

    async startGuideLoad(connection, refresh) {
      const generation = loadGeneration;
      // A load started by an older connect may still report progress; only the newest owns the status.
      const current = () => generation === loadGeneration;
      setGuideStatus(refresh ? 'Refreshing guide data...' : 'Loading EPG...');
      try {
        // A refresh keeps saying so while it runs: the guide on screen is the cached one, and the
        // loader's first step would otherwise replace the text before it is ever drawn.
        const programs = await dependencies.loadGuide(connection, (text) => {
          if (current() && !refresh) setGuideStatus(text);
        });
        if (!current()) return;
        if (programs === null) {
          setGuideStatus(null);
          return;
        }
        guide().mergeEPG(programs);
        // The store's map holds the programmes found by name too, under their channels' keys.
        createRemindersFromFollows();
        const finished = guideLoadedStatus(
          programs.size,
          guideFailuresOf(programs),
          guide().channelsMatchedByName,
        );
        setGuideStatus(finished);
        if (finished !== null) clearGuideStatusLater();
      } catch (error) {
        if (!current()) return;
        const message = errorMessage(error);
        console.warn('EPG load failed:', message, error);
        setGuideStatus(
          refresh ? 'EPG refresh failed — using cached data' : `EPG load failed: ${message}`,
        );
        clearGuideStatusLater();
      }
    },

    completeOnboarding(connection, data) {
      loadGeneration += 1;
      dependencies.saveConnection(connection);
      currentConnection = connection;
      setConnectionContext(connection);
      guide().setEPGData(data);
      state.setState({ isAddingConnection: false, startFailure: null });
      setPhase('ready');
      dependencies.reminders.startReminderChecks();
      if (data.programs.size > 0) guide().setShowWithGuideOnly(true);
    },

    cancelAddConnection() {
      state.setState({ isAddingConnection: false });
      const active = dependencies.getActiveConnection();
      if (active === null) setPhase('onboarding');
      else void controller.connect(active);
    },

    addConnection() {
      state.setState({ isAddingConnection: true });
      setPhase('onboarding');
    },

    switchAccount(connectionId) {
      const connection = dependencies.listConnections().find(({ id }) => id === connectionId);
      if (connection !== undefined) void controller.connect(connection);
    },

    removeConnection(connectionId) {
      dependencies.deleteConnection(connectionId);
      const remaining = dependencies.listConnections();
      const [first] = remaining;
      if (first === undefined) {
        dependencies.reminders.stopReminderChecks();
        currentConnection = null;
        guide().setEPGData({ channels: [], programs: new Map() });
        state.setState({ isAddingConnection: false });
        setPhase('onboarding');
      } else if (currentConnection?.id === connectionId) {
        void controller.connect(first);
      }
    },

    playChannel(url, channelName, channelId) {
      dependencies.addRecentChannel(channelId);
      // The same live channel again (a toast's "Watch Now", say) keeps the running player; from
      // a recording of it, the channel goes back to live.
      const playing = state.getState().playerTarget;
      if (playing?.channelId === channelId && playing.recording === undefined) return;
      // Whatever opened the player, the channel's headers go with its stream.
      const { requestHeaders } =
        guide().allChannels.find((channel) => channel.id === channelId) ?? {};
      state.setState({
        playerTarget: {
          url,
          channelName,
          channelId,
          ...(requestHeaders === undefined ? {} : { requestHeaders }),
        },
      });
    },

    playRecording(channel, program) {
      let url: string;
      try {
        url = archiveUrl(channel, program, Date.now());
      } catch (error) {
        const message = errorMessage(error);
        console.warn('[Archive] No archive address:', message);
        setGuideStatus(`Cannot play from the archive: ${message}`);
        statusTimer = setTimeout(() => {
          statusTimer = undefined;
          state.setState({ guideStatus: null });
        }, guideStatusClearMs);
        return;
      }
      dependencies.addRecentChannel(channel.id);
      const { title, startTime, endTime } = program;
      state.setState({
        playerTarget: {
          url,
          channelName: channel.name,
          channelId: channel.id,
          recording: { title, startTime, endTime },
          ...(channel.requestHeaders === undefined
            ? {}
            : { requestHeaders: channel.requestHeaders }),
        },
      });
    },

    switchChannel(channel) {
      if (channel.streamUrl !== '')
        controller.playChannel(channel.streamUrl, channel.name, channel.id);
    },

    watchLive() {
      const target = state.getState().playerTarget;
      if (target?.recording === undefined) return;
      const channel = guide().allChannels.find(({ id }) => id === target.channelId);
      if (channel !== undefined && channel.streamUrl !== '') controller.switchChannel(channel);
      else state.setState({ playerTarget: null });
    },

    closePlayer() {
      state.setState({ playerTarget: null });
    },

    showChannelInfo() {
      const target = state.getState().playerTarget;
      if (target === null) return;
      const channel = guide().allChannels.find(({ id }) => id === target.channelId);
      if (channel !== undefined) state.setState({ infoChannel: channel });
    },

    closeChannelInfo() {
      state.setState({ infoChannel: null });
      requestAnimationFrame(() => {
        document.querySelector<HTMLElement>('.player-overlay')?.focus();
      });
    },

    toggleFavoriteOfPlayer() {
      const target = state.getState().playerTarget;
      if (target !== null) guide().toggleFavorite(target.channelId);
    },

    openSettings(tab) {
      events.dispatchEvent(new CustomEvent(openSettingsEvent, { detail: { tab } }));
    },
  };
  return controller;
}
