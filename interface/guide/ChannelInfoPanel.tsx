// The channel info panel: the channel's identity and quality tags, what is on now and next, and
// a way to watch it. The guide screen opens it for a row; the application root opens it over the
// player.
import { useRef } from 'react';
import { groupDisplayName, nameAndTags, tagClassSlug } from '../catalog/channel-names';
import type { Program } from '../guide-data/program';
import type { Channel } from '../sources/channel';
import { programsKey } from '../catalog/guide-shift';
import { ChannelMark } from './ChannelMark';
import {
  channelNumberText,
  channelSchedule,
  minutesLeftText,
  shownChannelName,
  shownTitle,
} from './detail-model';
import { DetailPanel, FavoriteStar, useEscapeToClose } from './DetailPanel';
import { formatTimeRange } from './time-grid';

export interface ChannelInfoPanelProps {
  channel: Channel;
  programsByChannel: ReadonlyMap<string, readonly Program[]>;
  /** Milliseconds: the guide's minute clock, or the exact time over the player. */
  now: number;
  onClose: () => void;
  /** Absent when the channel cannot be played. */
  onPlay?: () => void;
  isFavorite: boolean;
  onToggleFavorite: () => void;
}

export function ChannelInfoPanel({
  channel,
  programsByChannel,
  now,
  onClose,
  onPlay,
  isFavorite,
  onToggleFavorite,
}: ChannelInfoPanelProps) {
  const watchButton = useRef<HTMLButtonElement>(null);
  // Escape closes this panel too: it holds the keyboard focus, so nothing else would.
  useEscapeToClose(onClose);
  const { name, tags } = nameAndTags(channel.name);
  const shownName = shownChannelName(name);
  const rawName = channel.name.trim();
  const number = channelNumberText(channel);
  const category =
    channel.group !== undefined && channel.group !== '' ? groupDisplayName(channel.group) : null;
  const { current, next, progress } = channelSchedule(
    programsByChannel.get(programsKey(channel)),
    now,
  );

  const actions = (
    <button
      ref={watchButton}
      type="button"
      className="watch-button"
      disabled={onPlay === undefined}
      onClick={onPlay}
    >
      {onPlay === undefined ? 'No Stream Available' : 'Watch Channel'}
    </button>
  );

  return (
    <DetailPanel label={shownName} onClose={onClose} initialFocus={watchButton} actions={actions}>
      <div className="channel-info-header">
        <span className="channel-info-logo">
          <ChannelMark channel={channel} />
        </span>
        <div className="channel-info-identity">
          <h2 className="channel-info-name">
            {number !== null && <span className="channel-info-number">{`Ch. ${number}`}</span>}
            {shownName}
          </h2>
          {rawName !== '' && rawName !== name && (
            <div className="channel-info-full-name" title="The name as the provider sends it">
              {rawName}
            </div>
          )}
          {category !== null && <div className="channel-info-category">{category}</div>}
        </div>
        <FavoriteStar isFavorite={isFavorite} onToggle={onToggleFavorite} />
      </div>
      {tags.length > 0 && (
        <div className="channel-info-tags">
          {tags.map((tag) => (
            <span key={tag} className={`channel-tag channel-tag-${tagClassSlug(tag)}`}>
              {tag}
            </span>
          ))}
        </div>
      )}
      <section className="channel-info-section" aria-label="Now Playing">
        <h3 className="channel-info-label">Now Playing</h3>
        {current === null ? (
          <div className="channel-info-none">No guide data available</div>
        ) : (
          <>
            <div className="channel-info-title">{shownTitle(current.title).text}</div>
            <div className="channel-info-time">
              <span>{formatTimeRange(current.startTime, current.endTime)}</span>
              <span>{minutesLeftText(current, now)}</span>
            </div>
            <div className="channel-info-progress" aria-hidden="true">
              <div className="channel-info-progress-fill" style={{ width: `${progress}%` }} />
            </div>
            {current.description !== undefined && current.description !== '' && (
              <p className="channel-info-description">{current.description}</p>
            )}
          </>
        )}
      </section>
      {next !== null && (
        <section className="channel-info-section" aria-label="Up Next">
          <h3 className="channel-info-label">Up Next</h3>
          <div className="channel-info-title">{shownTitle(next.title).text}</div>
          <div className="channel-info-time">
            <span>{formatTimeRange(next.startTime, next.endTime)}</span>
          </div>
        </section>
      )}
    </DetailPanel>
  );
}
