// The guide screen's body: the grid over the store's filtered channels, or, with no channel to
// show, the empty state that explains why. It reads the store field by field and changes it only
// through the store's actions; playing a channel and opening its info go out to the screen.
import { useCallback, useMemo, type Ref } from 'react';
import { useGuideStore } from '../catalog/use-guide-store';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { getRowHeight, type Density } from './density';
import { emptyStateKind, filterKey, noMarkKeys, type MarkKeys } from './grid-model';
import { GuideEmptyState } from './GuideEmptyState';
import { GuideGrid, type GuideGridHandle } from './GuideGrid';

export interface GuideBodyProps {
  /** The minute clock's value (`useMinuteClock`). */
  now: number;
  /** The density in use; a change re-measures the rows and starts a fresh view. */
  density: Density;
  /**
   * The reminder and follow marks, asked for again each time `now` or `marksVersion` changes.
   * Without it no programme carries a mark.
   */
  listMarkKeys?: (now: number) => MarkKeys;
  /** Increased when the user changed a reminder or a follow. */
  marksVersion?: number;
  /** Plays a channel; not called for a channel without a stream. */
  onPlay?: (streamUrl: string, channelName: string, channelId: string) => void;
  /** Opens the channel info panel. */
  onChannelInfo?: (channel: Channel) => void;
  /** Replaces the store's `selectProgram` as the action of a programme click. */
  onProgramSelect?: (program: Program, channel: Channel) => void;
  ref?: Ref<GuideGridHandle> | undefined;
}

export function GuideBody({
  now,
  density,
  listMarkKeys,
  marksVersion = 0,
  onPlay,
  onChannelInfo,
  onProgramSelect,
  ref,
}: GuideBodyProps) {
  const channels = useGuideStore((state) => state.channels);
  const programsByChannel = useGuideStore((state) => state.programsByChannel);
  const focusedChannelIndex = useGuideStore((state) => state.focusedChannelIndex);
  const focusedProgramId = useGuideStore((state) => state.focusedProgramId);
  const favorites = useGuideStore((state) => state.favorites);
  const epgLoaded = useGuideStore((state) => state.epgLoaded);
  const selectedRegion = useGuideStore((state) => state.selectedRegion);
  const selectedCategory = useGuideStore((state) => state.selectedCategory);
  const showFavoritesOnly = useGuideStore((state) => state.showFavoritesOnly);
  const showRecentOnly = useGuideStore((state) => state.showRecentOnly);
  const showWithGuideOnly = useGuideStore((state) => state.showWithGuideOnly);
  const showHDOnly = useGuideStore((state) => state.showHDOnly);
  const searchQuery = useGuideStore((state) => state.searchQuery);
  const toggleFavorite = useGuideStore((state) => state.toggleFavorite);
  const setFocus = useGuideStore((state) => state.setFocus);
  const selectProgram = useGuideStore((state) => state.selectProgram);
  const setShowFavoritesOnly = useGuideStore((state) => state.setShowFavoritesOnly);

  const { reminderKeys, followedKeys } = useMemo(
    () => (listMarkKeys ? listMarkKeys(now) : noMarkKeys),
    // The version is part of the key: the lists changed although nothing here did.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [listMarkKeys, now, marksVersion],
  );

  // The process-wide level, which the settings set before they report the new `density`.
  const rowHeight = getRowHeight();

  const handleChannelClick = useCallback(
    (channel: Channel) => {
      onChannelInfo?.(channel);
    },
    [onChannelInfo],
  );
  const handlePlayChannel = useCallback(
    (channel: Channel) => {
      if (onPlay && channel.streamUrl !== '') onPlay(channel.streamUrl, channel.name, channel.id);
    },
    [onPlay],
  );
  const showAllChannels = useCallback(() => {
    setShowFavoritesOnly(false);
  }, [setShowFavoritesOnly]);

  const viewKey = filterKey({
    selectedRegion,
    selectedCategory,
    showFavoritesOnly,
    showRecentOnly,
    showWithGuideOnly,
    showHDOnly,
    searchQuery,
    density,
  });

  return (
    <div className="guide-body">
      {channels.length === 0 ? (
        <GuideEmptyState
          kind={emptyStateKind({ epgLoaded, showFavoritesOnly, showWithGuideOnly })}
          onShowAllChannels={showAllChannels}
        />
      ) : (
        <GuideGrid
          key={viewKey}
          ref={ref}
          channels={channels}
          programsByChannel={programsByChannel}
          now={now}
          rowHeight={rowHeight}
          focusedChannelIndex={focusedChannelIndex}
          focusedProgramId={focusedProgramId}
          favorites={favorites}
          reminderKeys={reminderKeys}
          followedKeys={followedKeys}
          onToggleFavorite={toggleFavorite}
          onChannelClick={handleChannelClick}
          onProgramFocus={setFocus}
          onProgramSelect={onProgramSelect ?? selectProgram}
          onPlayChannel={handlePlayChannel}
        />
      )}
    </div>
  );
}
