// One programme in a row: placed by its start, never narrower than 40 px, its left border in the
// genre's colour, its title kept in view when the programme began left of the view.
import { memo, useContext } from 'react';
import type { Program } from '../guide-data/program';
import { genreColor } from './genre-color';
import { GridTooltipsContext } from './GridTooltips';
import { drawnWidth, titleIndent } from './grid-model';

export interface ProgramBlockProps {
  program: Program;
  offsetPx: number;
  widthPx: number;
  isNowPlaying: boolean;
  isFocused: boolean;
  /** The x of the view's left edge in the programme area. */
  visibleLeftPx: number;
  /** The channel's raw group: the colour's source when the programme has no category. */
  channelGroup: string | undefined;
  hasReminder: boolean;
  isFollowed: boolean;
  /** Ended, and the channel's archive still holds it. */
  isRecorded?: boolean;
  onClick: (program: Program) => void;
}

function ProgramBlockView({
  program,
  offsetPx,
  widthPx,
  isNowPlaying,
  isFocused,
  visibleLeftPx,
  channelGroup,
  hasReminder,
  isFollowed,
  isRecorded = false,
  onClick,
}: ProgramBlockProps) {
  const tooltips = useContext(GridTooltipsContext);
  let className = 'program-block';
  if (isNowPlaying) className += ' is-now';
  if (isFocused) className += ' is-focused';
  const mark = hasReminder ? '🔔' : isFollowed ? '📺' : null;
  const indent = titleIndent(visibleLeftPx, offsetPx);
  const genre =
    program.category !== undefined && program.category !== '' ? program.category : channelGroup;
  return (
    <button
      type="button"
      className={className}
      data-program-id={program.id}
      title={tooltips ? program.title : undefined}
      style={{
        left: offsetPx,
        width: drawnWidth(widthPx),
        borderLeftColor: genreColor(genre),
      }}
      onClick={() => {
        onClick(program);
      }}
    >
      <span className="program-title" style={indent > 0 ? { marginLeft: indent } : undefined}>
        {mark === null ? null : <span className="program-mark">{mark}</span>}
        {program.title}
      </span>
      {isRecorded ? (
        <span className="program-archive-mark" title="In the archive" aria-label="In the archive">
          ↺
        </span>
      ) : null}
    </button>
  );
}

// Horizontal scrolling changes the view's left edge every frame, but only the block it cuts
// through has to move its title; the others keep their drawing.
function sameBlock(previous: ProgramBlockProps, next: ProgramBlockProps): boolean {
  return (
    previous.program === next.program &&
    previous.offsetPx === next.offsetPx &&
    previous.widthPx === next.widthPx &&
    previous.isNowPlaying === next.isNowPlaying &&
    previous.isFocused === next.isFocused &&
    previous.channelGroup === next.channelGroup &&
    previous.hasReminder === next.hasReminder &&
    previous.isFollowed === next.isFollowed &&
    previous.isRecorded === next.isRecorded &&
    previous.onClick === next.onClick &&
    titleIndent(previous.visibleLeftPx, previous.offsetPx) ===
      titleIndent(next.visibleLeftPx, next.offsetPx)
  );
}

export const ProgramBlock = memo(ProgramBlockView, sameBlock);
