// The programme detail: its time, progress and description, and what the user can do with it:
// watch the channel, be reminded of this airing (only before it starts), follow the show on
// this channel. The reminder and follow flags are read once when the panel opens and then
// changed only by its own buttons.
import { useRef, useState } from 'react';
import { displayName } from '../catalog/channel-names';
import { useGuideStore } from '../catalog/use-guide-store';
import type { Program } from '../guide-data/program';
import {
  addFollow,
  addReminder,
  createRemindersForTitle,
  hasReminder,
  isFollowed,
  listFollows,
  removeFollow,
  removeReminder,
  reminderId,
  titleMatchKey,
} from '../reminders/reminders';
import { archiveAvailability } from '../sources/catchup-urls';
import type { Channel } from '../sources/channel';
import { programsKey } from '../catalog/guide-shift';
import {
  channelNumberText,
  durationMinutes,
  isAiring,
  isFuture,
  shownChannelName,
  shownTitle,
} from './detail-model';
import { DetailPanel, FavoriteStar, useEscapeToClose } from './DetailPanel';
import { genreColor } from './genre-color';
import { formatTimeRange, programProgress } from './time-grid';

export interface ProgramDetailProps {
  program: Program;
  channel: Channel;
  /** The guide's minute clock. */
  now: number;
  onClose: () => void;
  /** Absent when the channel cannot be played. */
  onPlay?: () => void;
  /** Plays this programme from the channel's archive; absent when the archive cannot be used. */
  onPlayRecording?: () => void;
  isFavorite: boolean;
  onToggleFavorite: () => void;
  onChannelInfo?: () => void;
  /** Told after each change of a reminder or a follow, so the grid's marks follow at once. */
  onIndicatorsChanged?: () => void;
}

export function ProgramDetail({
  program,
  channel,
  now,
  onClose,
  onPlay,
  onPlayRecording,
  isFavorite,
  onToggleFavorite,
  onChannelInfo,
  onIndicatorsChanged,
}: ProgramDetailProps) {
  const programsByChannel = useGuideStore((state) => state.programsByChannel);
  const [reminderSet, setReminderSet] = useState(() => hasReminder(channel.id, program.startTime));
  const [following, setFollowing] = useState(() => isFollowed(program.title, channel.id));
  const watchButton = useRef<HTMLButtonElement>(null);
  useEscapeToClose(onClose);

  const airing = isAiring(program, now);
  const future = isFuture(program, now);
  const hasCategory = program.category !== undefined && program.category !== '';
  const colour = genreColor(hasCategory ? program.category : channel.group);
  const number = channelNumberText(channel);
  const title = shownTitle(program.title);
  const ended = program.endTime <= now;
  const archive = archiveAvailability(channel, program, now);
  const fromArchive = archive === 'available' ? onPlayRecording : undefined;
  const archiveDays = channel.catchup?.days ?? 0;

  const toggleReminder = () => {
    if (reminderSet) {
      removeReminder(reminderId(channel.id, program.startTime));
      setReminderSet(false);
    } else {
      addReminder(program.title, channel.name, channel.id, program.startTime, program.endTime);
      setReminderSet(true);
    }
    onIndicatorsChanged?.();
  };

  const toggleFollow = () => {
    if (following) {
      const wanted = program.title.toLowerCase();
      const follow = listFollows().find(
        (entry) => entry.title.toLowerCase() === wanted && entry.channelId === channel.id,
      );
      // Stored titles keep their spacing; the store's own matching trims both sides.
      const match =
        follow ??
        listFollows().find(
          (entry) =>
            titleMatchKey(entry.title) === titleMatchKey(program.title) &&
            entry.channelId === channel.id,
        );
      if (match !== undefined) removeFollow(match.id);
      setFollowing(false);
      if (future && !hasReminder(channel.id, program.startTime)) setReminderSet(false);
    } else {
      addFollow(program.title, channel.id, channel.name);
      const count = createRemindersForTitle(
        program.title,
        channel.id,
        channel.name,
        programsByChannel.get(programsKey(channel)) ?? [],
      );
      if (count > 0) {
        console.log(`[Follow] Immediately created ${count} reminders for "${program.title}"`);
        if (future && hasReminder(channel.id, program.startTime)) setReminderSet(true);
      }
      setFollowing(true);
    }
    onIndicatorsChanged?.();
  };

  // An ended programme in the archive is played from there first; live is the second choice.
  const archiveFirst = ended && fromArchive !== undefined;
  const actions = (
    <>
      {archiveFirst ? (
        <button ref={watchButton} type="button" className="watch-button" onClick={fromArchive}>
          ▶ Play from Archive
        </button>
      ) : (
        <button
          ref={watchButton}
          type="button"
          className="watch-button"
          disabled={onPlay === undefined}
          onClick={onPlay}
        >
          {onPlay === undefined ? 'No Stream Available' : 'Watch Now'}
        </button>
      )}
      {ended && archive === 'expired' && (
        <p className="detail-archive-note">
          {`Not available from the archive: the channel keeps only the last ${archiveDays} ${archiveDays === 1 ? 'day' : 'days'}.`}
        </p>
      )}
      <div className="detail-action-row">
        {!ended && fromArchive !== undefined && (
          <button type="button" className="detail-toggle" onClick={fromArchive}>
            ⏮ Watch from Start
          </button>
        )}
        {archiveFirst && onPlay !== undefined && (
          <button type="button" className="detail-toggle" onClick={onPlay}>
            Watch Live
          </button>
        )}
        {future && (
          <button
            type="button"
            className={reminderSet ? 'detail-toggle is-on' : 'detail-toggle'}
            aria-pressed={reminderSet}
            title={
              reminderSet ? 'Cancel this reminder' : 'Get notified 5 minutes before this airing'
            }
            onClick={toggleReminder}
          >
            {reminderSet ? '🔔 Reminder Set' : '🔕 Remind Me'}
          </button>
        )}
        <button
          type="button"
          className={following ? 'detail-toggle is-on' : 'detail-toggle'}
          aria-pressed={following}
          title={
            following
              ? 'Stop following this show'
              : 'Get notified whenever this show airs on this channel'
          }
          onClick={toggleFollow}
        >
          {following ? '📺 Following' : '📺 Follow Show'}
        </button>
      </div>
    </>
  );

  return (
    <DetailPanel
      label={title.text}
      accent={colour}
      onClose={onClose}
      initialFocus={watchButton}
      actions={actions}
    >
      {(airing || hasCategory) && (
        <div className="detail-badges">
          {airing && <span className="badge-live">LIVE</span>}
          {hasCategory && (
            <span className="badge-category" style={{ background: colour }}>
              {program.category}
            </span>
          )}
        </div>
      )}
      <h2 className={title.placeholder ? 'detail-title is-placeholder' : 'detail-title'}>
        {title.text}
      </h2>
      <div className="detail-channel-line">
        {number !== null && <span className="detail-channel-number">{`Ch. ${number}`}</span>}
        <span className="detail-channel-name">{shownChannelName(displayName(channel.name))}</span>
        {onChannelInfo !== undefined && (
          <button
            type="button"
            className="detail-icon-button"
            title="Channel info"
            aria-label="Channel info"
            onClick={onChannelInfo}
          >
            ℹ
          </button>
        )}
        <FavoriteStar isFavorite={isFavorite} onToggle={onToggleFavorite} />
      </div>
      <div className="detail-time">
        <span>{formatTimeRange(program.startTime, program.endTime)}</span>
        <span>{`${durationMinutes(program)} min`}</span>
      </div>
      {airing && (
        <div className="detail-progress" aria-hidden="true">
          <div
            className="detail-progress-fill"
            style={{ width: `${programProgress(program, now)}%` }}
          />
        </div>
      )}
      {program.description !== undefined && program.description !== '' && (
        <p className="detail-description">{program.description}</p>
      )}
    </DetailPanel>
  );
}
