// One channel's row: the programmes overlapping the visible window, or the no-data block when
// the channel has no programmes at all. A channel whose programmes all lie outside the window
// shows an empty stretch, not the no-data block.
import { memo, useCallback } from 'react';
import type { Program } from '../guide-data/program';
import { archiveAvailability } from '../sources/catchup-urls';
import type { Channel } from '../sources/channel';
import { layoutRow } from './grid-model';
import { NoGuideDataBlock } from './NoGuideDataBlock';
import { ProgramBlock } from './ProgramBlock';
import { channelColumnWidth, timeToPixels } from './time-grid';

export interface GuideRowProps {
  channel: Channel;
  programs: readonly Program[] | undefined;
  epochStart: number;
  now: number;
  visibleStart: number;
  visibleEnd: number;
  focusedProgramId: string | null;
  focusedChannelIndex: number;
  channelIndex: number;
  /** Position in the content, header included. */
  top: number;
  height: number;
  /** Programme area only. */
  width: number;
  reminderKeys: ReadonlySet<string>;
  followedKeys: ReadonlySet<string>;
  onProgramSelect: (program: Program, channel: Channel) => void;
  onProgramFocus: (channelIndex: number, programId: string) => void;
  onPlayChannel: (channel: Channel) => void;
}

export const GuideRow = memo(function GuideRow({
  channel,
  programs,
  epochStart,
  now,
  visibleStart,
  visibleEnd,
  focusedProgramId,
  focusedChannelIndex,
  channelIndex,
  top,
  height,
  width,
  reminderKeys,
  followedKeys,
  onProgramSelect,
  onProgramFocus,
  onPlayChannel,
}: GuideRowProps) {
  const isFocusedRow = channelIndex === focusedChannelIndex;
  const handleProgramClick = useCallback(
    (program: Program) => {
      onProgramFocus(channelIndex, program.id);
      onProgramSelect(program, channel);
    },
    [channel, channelIndex, onProgramFocus, onProgramSelect],
  );
  const handlePlay = useCallback(() => {
    onPlayChannel(channel);
  }, [channel, onPlayChannel]);

  const blocks = layoutRow({
    channelId: channel.id,
    programs,
    gridStart: epochStart,
    now,
    visibleStart,
    visibleEnd,
    focusedProgramId: isFocusedRow ? focusedProgramId : null,
    reminderKeys,
    followedKeys,
  });
  const visibleLeftPx = timeToPixels(visibleStart, epochStart);

  return (
    <div
      className="guide-row"
      data-row-index={channelIndex}
      style={{ top, height, left: channelColumnWidth, width }}
    >
      {blocks === null ? (
        <NoGuideDataBlock
          leftPx={visibleLeftPx}
          widthPx={timeToPixels(visibleEnd, epochStart) - visibleLeftPx}
          hasStream={channel.streamUrl !== ''}
          isFocused={isFocusedRow}
          onClick={handlePlay}
        />
      ) : (
        blocks.map((block) => (
          <ProgramBlock
            key={block.program.id}
            program={block.program}
            offsetPx={block.offsetPx}
            widthPx={block.widthPx}
            isNowPlaying={block.isNowPlaying}
            isFocused={block.isFocused}
            visibleLeftPx={visibleLeftPx}
            channelGroup={channel.group}
            hasReminder={block.hasReminder}
            isFollowed={block.isFollowed}
            isRecorded={
              block.program.endTime <= now &&
              archiveAvailability(channel, block.program, now) === 'available'
            }
            onClick={handleProgramClick}
          />
        ))
      )}
    </div>
  );
});
