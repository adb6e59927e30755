// The sticky channel column: for each drawn row the favourite star, the logo, the display name
// and a line with the group and the quality tags. Items answer the pointer but stay out of the
// tab order; the keyboard moves through the grid by its own handler.
import type { VirtualItem } from '@tanstack/react-virtual';
import { memo, useContext } from 'react';
import { displayName, groupDisplayName, nameAndTags, tagClassSlug } from '../catalog/channel-names';
import type { Channel } from '../sources/channel';
import { ChannelMark } from './ChannelMark';
import { channelNumberText, fullNameTitle } from './detail-model';
import { GridTooltipsContext } from './GridTooltips';
import { channelColumnWidth, timeHeaderHeight } from './time-grid';

export interface ChannelColumnProps {
  channels: readonly Channel[];
  virtualRows: readonly VirtualItem[];
  /** Height of the whole content, header included. */
  totalHeight: number;
  focusedChannelIndex: number;
  favorites: ReadonlySet<string>;
  onToggleFavorite: (channelId: string) => void;
  onChannelClick: (channel: Channel) => void;
}

export const ChannelColumn = memo(function ChannelColumn({
  channels,
  virtualRows,
  totalHeight,
  focusedChannelIndex,
  favorites,
  onToggleFavorite,
  onChannelClick,
}: ChannelColumnProps) {
  return (
    <div
      className="channel-column"
      style={{ width: channelColumnWidth, height: totalHeight - timeHeaderHeight }}
    >
      {virtualRows.map((row) => {
        const channel = channels[row.index];
        if (channel === undefined) return null;
        return (
          <ChannelItem
            key={channel.id}
            channel={channel}
            index={row.index}
            top={row.start - timeHeaderHeight}
            height={row.size}
            isFocused={row.index === focusedChannelIndex}
            isFavorite={favorites.has(channel.id)}
            onToggleFavorite={onToggleFavorite}
            onChannelClick={onChannelClick}
          />
        );
      })}
    </div>
  );
});

interface ChannelItemProps {
  channel: Channel;
  index: number;
  top: number;
  height: number;
  isFocused: boolean;
  isFavorite: boolean;
  onToggleFavorite: (channelId: string) => void;
  onChannelClick: (channel: Channel) => void;
}

const ChannelItem = memo(function ChannelItem({
  channel,
  index,
  top,
  height,
  isFocused,
  isFavorite,
  onToggleFavorite,
  onChannelClick,
}: ChannelItemProps) {
  const tooltips = useContext(GridTooltipsContext);
  const { tags } = nameAndTags(channel.name);
  const shownName = displayName(channel.name);
  const number = channelNumberText(channel);
  return (
    <div
      className={isFocused ? 'channel-item is-focused' : 'channel-item'}
      title={tooltips ? fullNameTitle(channel.name, shownName) : undefined}
      data-row-index={index}
      data-channel-id={channel.id}
      role="button"
      tabIndex={-1}
      style={{ top, height }}
      onClick={() => {
        onChannelClick(channel);
      }}
    >
      <button
        type="button"
        className={isFavorite ? 'channel-star is-favorite' : 'channel-star'}
        tabIndex={-1}
        title={tooltips ? (isFavorite ? 'Remove from favorites' : 'Add to favorites') : undefined}
        onClick={(event) => {
          event.stopPropagation();
          onToggleFavorite(channel.id);
        }}
      >
        {isFavorite ? '★' : '☆'}
      </button>
      <ChannelMark channel={channel} />
      <div className="channel-text">
        <div className="channel-name">{shownName}</div>
        {channel.group || tags.length > 0 || number !== null ? (
          <div className="channel-meta">
            {number !== null ? <span className="channel-number">{number}</span> : null}
            {channel.group ? (
              <span className="channel-group">{groupDisplayName(channel.group)}</span>
            ) : null}
            {tags.map((tag) => (
              <span key={tag} className={`channel-tag-inline channel-tag-${tagClassSlug(tag)}`}>
                {tag}
              </span>
            ))}
          </div>
        ) : null}
      </div>
    </div>
  );
});
