// The guide screen's top bar. Left: the region and category picker, the filter buttons and the
// channel count. Right: the guide status, the channel search, the action buttons (full screen,
// notifications, shortcuts, settings) and "Now". Filters are read from and changed in the guide
// store; which panel is open is the screen's business.
import type { ReactNode, RefObject } from 'react';
import { useGuideStore } from '../catalog/use-guide-store';
import { NotificationBell } from '../notifications/NotificationBell';
import type { PlayChannel } from '../notifications/watch-channel';
import { RegionCategoryPicker } from './RegionCategoryPicker';

export function Icon({ name }: { name: string }) {
  return (
    <svg className="icon" aria-hidden="true" focusable="false">
      <use href={`/icons.svg#${name}`} />
    </svg>
  );
}

export interface GuideTopBarProps {
  epgStatus: string | null;
  isFullscreen: boolean;
  searchOpen: boolean;
  searchInput: RefObject<HTMLInputElement | null>;
  onOpenSearch: () => void;
  /** Clears the search text and closes the field. */
  onCloseSearch: () => void;
  /** Hands the keyboard from the search field to the grid; the field stays open. */
  onLeaveSearch: () => void;
  /** Every filter off, the search cleared and closed. */
  onReset: () => void;
  onToggleFullscreen: () => void;
  onShowShortcuts: () => void;
  onOpenSettings: (tab?: string) => void;
  onNow: () => void;
  onPlay?: PlayChannel;
}

function FilterButton({
  on,
  title,
  onClick,
  children,
}: {
  on: boolean;
  title: string;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      className={on ? 'top-bar-button filter-button is-on' : 'top-bar-button filter-button'}
      title={title}
      aria-pressed={on}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function GuideTopBar({
  epgStatus,
  isFullscreen,
  searchOpen,
  searchInput,
  onOpenSearch,
  onCloseSearch,
  onLeaveSearch,
  onReset,
  onToggleFullscreen,
  onShowShortcuts,
  onOpenSettings,
  onNow,
  onPlay,
}: GuideTopBarProps) {
  const channelCount = useGuideStore((state) => state.channels.length);
  const hasGroups = useGuideStore((state) => state.groups.length > 0);
  const regionCategoryMap = useGuideStore((state) => state.regionCategoryMap);
  const selectedRegion = useGuideStore((state) => state.selectedRegion);
  const selectedCategory = useGuideStore((state) => state.selectedCategory);
  const showFavoritesOnly = useGuideStore((state) => state.showFavoritesOnly);
  const showRecentOnly = useGuideStore((state) => state.showRecentOnly);
  const showWithGuideOnly = useGuideStore((state) => state.showWithGuideOnly);
  const showHDOnly = useGuideStore((state) => state.showHDOnly);
  const searchQuery = useGuideStore((state) => state.searchQuery);
  const setSelectedRegion = useGuideStore((state) => state.setSelectedRegion);
  const setSelectedCategory = useGuideStore((state) => state.setSelectedCategory);
  const setShowFavoritesOnly = useGuideStore((state) => state.setShowFavoritesOnly);
  const setShowRecentOnly = useGuideStore((state) => state.setShowRecentOnly);
  const setShowWithGuideOnly = useGuideStore((state) => state.setShowWithGuideOnly);
  const setShowHDOnly = useGuideStore((state) => state.setShowHDOnly);
  const setSearchQuery = useGuideStore((state) => state.setSearchQuery);

  const anyFilter =
    selectedRegion !== null ||
    showFavoritesOnly ||
    showRecentOnly ||
    showWithGuideOnly ||
    showHDOnly ||
    searchQuery !== '';

  return (
    <header className="guide-top-bar">
      <div className="top-bar-left">
        {hasGroups && (
          <RegionCategoryPicker
            regionCategoryMap={regionCategoryMap}
            selectedRegion={selectedRegion}
            selectedCategory={selectedCategory}
            onSelectRegion={setSelectedRegion}
            onSelectCategory={setSelectedCategory}
          />
        )}
        <div className="filter-group" role="group" aria-label="Filters">
          <FilterButton
            on={showFavoritesOnly}
            title="Show favorites only (V)"
            onClick={() => {
              setShowFavoritesOnly(!showFavoritesOnly);
            }}
          >
            {showFavoritesOnly ? '★' : '☆'} Favorites
          </FilterButton>
          <FilterButton
            on={showRecentOnly}
            title="Show recently watched channels"
            onClick={() => {
              setShowRecentOnly(!showRecentOnly);
            }}
          >
            <Icon name="clock" /> Recent
          </FilterButton>
          <FilterButton
            on={showWithGuideOnly}
            title="Show only channels with guide data (G)"
            onClick={() => {
              setShowWithGuideOnly(!showWithGuideOnly);
            }}
          >
            <Icon name="screen" /> Guide
          </FilterButton>
          <FilterButton
            on={showHDOnly}
            title="Show only HD, FHD, UHD, 4K channels (H)"
            onClick={() => {
              setShowHDOnly(!showHDOnly);
            }}
          >
            HD+
          </FilterButton>
          {anyFilter && (
            <button
              type="button"
              className="top-bar-button reset-button"
              title="Reset all filters (R)"
              onClick={onReset}
            >
              ✕ Reset
            </button>
          )}
        </div>
        <span className="guide-channel-count">{`${channelCount} channels`}</span>
      </div>
      <div className="top-bar-right">
        {epgStatus !== null && (
          <span className="guide-status" role="status">
            {epgStatus}
          </span>
        )}
        {searchOpen ? (
          <div className="guide-search">
            <input
              ref={searchInput}
              className="guide-search-input"
              type="text"
              placeholder="Search channels..."
              aria-label="Search channels"
              spellCheck={false}
              autoComplete="off"
              value={searchQuery}
              onChange={(event) => {
                setSearchQuery(event.target.value);
              }}
              onKeyDown={(event) => {
                if (event.key === 'Escape') {
                  event.preventDefault();
                  // Closing the field is all Escape does here.
                  event.stopPropagation();
                  onCloseSearch();
                } else if (event.key === 'ArrowDown' || event.key === 'Enter') {
                  event.preventDefault();
                  onLeaveSearch();
                }
              }}
            />
            <button
              type="button"
              className="top-bar-icon-button guide-search-close"
              title="Close search"
              aria-label="Close search"
              onClick={onCloseSearch}
            >
              ×
            </button>
          </div>
        ) : (
          <button
            type="button"
            className="top-bar-icon-button"
            title="Search channels (Ctrl+F)"
            aria-label="Search channels"
            onClick={onOpenSearch}
          >
            <Icon name="search" />
          </button>
        )}
        <div className="top-bar-actions">
          <button
            type="button"
            className="top-bar-icon-button"
            title="Toggle fullscreen (F)"
            aria-label="Toggle fullscreen"
            onClick={onToggleFullscreen}
          >
            <Icon name={isFullscreen ? 'fullscreen-exit' : 'fullscreen'} />
          </button>
          <NotificationBell {...(onPlay ? { onPlay } : {})} onOpenSettings={onOpenSettings} />
          <button
            type="button"
            className="top-bar-icon-button"
            title="Keyboard Shortcuts (?)"
            aria-label="Keyboard Shortcuts"
            onClick={onShowShortcuts}
          >
            ?
          </button>
          <button
            type="button"
            className="top-bar-icon-button"
            title="Settings (S)"
            aria-label="Settings"
            onClick={() => {
              onOpenSettings();
            }}
          >
            <Icon name="settings" />
          </button>
        </div>
        <button type="button" className="top-bar-now" title="Scroll to now (N)" onClick={onNow}>
          Now
        </button>
      </div>
    </header>
  );
}
