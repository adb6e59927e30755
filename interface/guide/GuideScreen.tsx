// The screen shown once a connection is ready: the top bar over the guide grid (or the empty
// state), the keyboard handling, and the overlays it hosts, stacked in this order: programme
// detail, channel info, keyboard help, Quick Tune. The settings panel is its own surface: the
// gear button, the S key and the bell ask for it with a document event. The screen owns only
// transient state (which panel is open, whether the search field is open); filters, focus and
// selection live in the guide store, the density in its own module.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { guideStore } from '../catalog/guide-store';
import { useGuideStore } from '../catalog/use-guide-store';
import type { PlayChannel } from '../notifications/watch-channel';
import { listFollows, listReminders } from '../reminders/reminders';
import { useRemindersVersion } from '../reminders/use-reminders-version';
import { openSettingsEvent } from '../shell/application-root';
import { getFullscreen, subscribeFullscreen, toggleFullscreen } from '../shell/fullscreen';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { ChannelInfoPanel } from './ChannelInfoPanel';
import { getDensity, subscribeDensity } from './density';
import { buildMarkKeys, type MarkKeys } from './grid-model';
import { handleGuideKey, type GuideKeyContext } from './guide-keys';
import { GuideBody } from './GuideBody';
import type { GuideGridHandle } from './GuideGrid';
import { GuideTopBar } from './GuideTopBar';
import { ProgramDetail } from './ProgramDetail';
import { QuickTune } from './QuickTune';
import { ShortcutsOverlay } from './ShortcutsOverlay';
import { useMinuteClock } from './use-minute-clock';

// The grid's bell and follow marks, from the reminder and follow lists as they are now.
function listMarkKeys(): MarkKeys {
  return buildMarkKeys(
    listReminders().map((reminder) => reminder.id),
    listFollows(),
  );
}

export interface GuideScreenProps {
  /** What the guide load is doing, or null when it is idle. */
  epgStatus: string | null;
  /** Plays a channel: stream URL, channel name, channel id. */
  onPlay?: PlayChannel;
  /** Plays a past programme of a channel from its archive. */
  onPlayRecording?: (channel: Channel, program: Program) => void;
}

/** Asks the settings panel to open, at `tab` when one is given, else where it opens by itself. */
function requestSettings(tab?: string): void {
  document.dispatchEvent(
    new CustomEvent(openSettingsEvent, { detail: tab === undefined ? {} : { tab } }),
  );
}

export function GuideScreen({ epgStatus, onPlay, onPlayRecording }: GuideScreenProps) {
  const now = useMinuteClock();
  const isFullscreen = useSyncExternalStore(subscribeFullscreen, getFullscreen);
  // Any change of the lists (the detail panel, a guide load, a check) redraws the marks.
  const remindersVersion = useRemindersVersion();
  const [indicatorCounter, setIndicatorCounter] = useState(0);
  const density = useSyncExternalStore(subscribeDensity, getDensity);
  const [infoChannel, setInfoChannel] = useState<Channel | null>(null);
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const [quickTuneVisible, setQuickTuneVisible] = useState(false);

  const selectedProgram = useGuideStore((state) => state.selectedProgram);
  const selectedChannel = useGuideStore((state) => state.selectedChannel);
  const programsByChannel = useGuideStore((state) => state.programsByChannel);
  const favorites = useGuideStore((state) => state.favorites);
  const selectProgram = useGuideStore((state) => state.selectProgram);
  const toggleFavorite = useGuideStore((state) => state.toggleFavorite);

  const grid = useRef<GuideGridHandle>(null);
  const searchInput = useRef<HTMLInputElement>(null);

  const playChannel = useCallback(
    (channel: Channel) => {
      if (onPlay && channel.streamUrl !== '') onPlay(channel.streamUrl, channel.name, channel.id);
    },
    [onPlay],
  );
  const canPlay = (channel: Channel) => onPlay !== undefined && channel.streamUrl !== '';

  const openSearch = useCallback(() => {
    setSearchOpen(true);
    // The field exists after this update is drawn.
    setTimeout(() => searchInput.current?.focus(), 0);
  }, []);
  const closeSearch = useCallback(() => {
    guideStore.getState().setSearchQuery('');
    setSearchOpen(false);
  }, []);
  const leaveSearch = useCallback(() => {
    searchInput.current?.blur();
  }, []);
  const resetFilters = useCallback(() => {
    const store = guideStore.getState();
    store.setSelectedRegion(null);
    store.setSelectedCategory(null);
    store.setShowFavoritesOnly(false);
    store.setShowRecentOnly(false);
    store.setShowWithGuideOnly(false);
    store.setShowHDOnly(false);
    store.setSearchQuery('');
    setSearchOpen(false);
  }, []);
  const scrollToNow = useCallback((smooth: boolean) => {
    grid.current?.scrollToNow(smooth);
  }, []);
  const showFocusedChannelInfo = useCallback(() => {
    const { channels, focusedChannelIndex } = guideStore.getState();
    const channel = channels[focusedChannelIndex];
    if (channel !== undefined) setInfoChannel(channel);
  }, []);
  const closeDetail = useCallback(() => {
    selectProgram(null);
  }, [selectProgram]);
  const closeChannelInfo = useCallback(() => {
    setInfoChannel(null);
  }, []);
  const closeShortcuts = useCallback(() => {
    setShortcutsOpen(false);
  }, []);
  const closeQuickTune = useCallback(() => {
    setQuickTuneVisible(false);
  }, []);
  const chooseQuickTune = useCallback(
    (channel: Channel) => {
      setQuickTuneVisible(false);
      playChannel(channel);
    },
    [playChannel],
  );

  // The keyboard: one window listener for the screen's life, reading the latest callbacks.
  const keyContext = useRef<GuideKeyContext | null>(null);
  useEffect(() => {
    keyContext.current = {
      store: guideStore,
      now: () => now,
      view: () => grid.current?.view() ?? null,
      scrollToNow,
      onQuickTune: () => {
        setQuickTuneVisible(true);
      },
      onOpenSearch: openSearch,
      onToggleFullscreen: () => {
        void toggleFullscreen();
      },
      onChannelInfo: showFocusedChannelInfo,
      onOpenSettings: () => {
        requestSettings();
      },
      onShowShortcuts: () => {
        setShortcutsOpen(true);
      },
      onPlayChannel: playChannel,
    };
  });
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (keyContext.current !== null) handleGuideKey(event, keyContext.current);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
    };
  }, []);

  return (
    <div className="guide-screen">
      <GuideTopBar
        epgStatus={epgStatus}
        isFullscreen={isFullscreen}
        searchOpen={searchOpen}
        searchInput={searchInput}
        onOpenSearch={openSearch}
        onCloseSearch={closeSearch}
        onLeaveSearch={leaveSearch}
        onReset={resetFilters}
        onToggleFullscreen={() => {
          void toggleFullscreen();
        }}
        onShowShortcuts={() => {
          setShortcutsOpen(true);
        }}
        onOpenSettings={requestSettings}
        onNow={() => {
          scrollToNow(true);
        }}
        {...(onPlay ? { onPlay } : {})}
      />
      <GuideBody
        ref={grid}
        now={now}
        density={density}
        listMarkKeys={listMarkKeys}
        marksVersion={remindersVersion + indicatorCounter}
        onChannelInfo={setInfoChannel}
        {...(onPlay ? { onPlay } : {})}
      />
      {selectedProgram !== null && selectedChannel !== null && (
        <ProgramDetail
          // A fresh panel per programme: its reminder and follow flags are read when it opens.
          key={`${selectedChannel.id}\n${selectedProgram.id}`}
          program={selectedProgram}
          channel={selectedChannel}
          now={now}
          onClose={closeDetail}
          {...(canPlay(selectedChannel)
            ? {
                onPlay: () => {
                  playChannel(selectedChannel);
                  selectProgram(null);
                },
              }
            : {})}
          {...(onPlayRecording !== undefined && selectedChannel.catchup !== undefined
            ? {
                onPlayRecording: () => {
                  onPlayRecording(selectedChannel, selectedProgram);
                  selectProgram(null);
                },
              }
            : {})}
          isFavorite={favorites.has(selectedChannel.id)}
          onToggleFavorite={() => {
            toggleFavorite(selectedChannel.id);
          }}
          onChannelInfo={() => {
            setInfoChannel(selectedChannel);
            selectProgram(null);
          }}
          onIndicatorsChanged={() => {
            setIndicatorCounter((count) => count + 1);
          }}
        />
      )}
      {infoChannel !== null && (
        <ChannelInfoPanel
          key={infoChannel.id}
          channel={infoChannel}
          programsByChannel={programsByChannel}
          now={now}
          onClose={closeChannelInfo}
          {...(canPlay(infoChannel)
            ? {
                onPlay: () => {
                  playChannel(infoChannel);
                  setInfoChannel(null);
                },
              }
            : {})}
          isFavorite={favorites.has(infoChannel.id)}
          onToggleFavorite={() => {
            toggleFavorite(infoChannel.id);
          }}
        />
      )}
      {shortcutsOpen && <ShortcutsOverlay onClose={closeShortcuts} />}
      <QuickTune
        visible={quickTuneVisible}
        onChannelSelect={chooseQuickTune}
        onClose={closeQuickTune}
      />
    </div>
  );
}
