// The mini guide: a strip along the player's bottom edge with five channel rows on a time line of
// three and a half hours, and the focused channel's detail beside them. The arrows browse it, Enter
// switches to the focused channel, and it closes itself after ten seconds without keys or clicks.
// It stays mounted while the player is open; hidden, it takes no pointer, keys or focus.
import { memo, useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { displayName, groupDisplayName, nameAndTags } from '../catalog/channel-names';
import { useGuideStore } from '../catalog/use-guide-store';
import type { Program } from '../guide-data/program';
import { ChannelLogo } from '../guide/ChannelLogo';
import { genreColor } from '../guide/genre-color';
import { formatClockTime, programProgress, timeToPixels } from '../guide/time-grid';
import { archiveAvailability } from '../sources/catchup-urls';
import { type Channel, type ProgramsByGuideKey } from '../sources/channel';
import { programsKey } from '../catalog/guide-shift';
import {
  currentProgramIndex,
  durationMinutes,
  genreSource,
  layoutMiniRow,
  miniGuideChannels,
  miniGuideIdleMs,
  miniGuideWindow,
  programMiddle,
  programTiming,
  shiftForStep,
  shortTimeRange,
  shownRowRange,
  timeMarks,
  type TimeWindow,
} from './mini-guide-model';

export interface MiniGuideProps {
  currentChannelId: string;
  onChannelSelect: (channel: Channel) => void;
  /** Enter on a programme that has ended and is in the channel's archive plays it from there. */
  onProgramSelect?: (channel: Channel, program: Program) => void;
  onClose: () => void;
  visible: boolean;
}

/** Ended, and still in the channel's archive: Enter plays it from there. */
function isRecorded(channel: Channel, program: Program | undefined, now: number): boolean {
  return (
    program !== undefined &&
    program.endTime <= now &&
    archiveAvailability(channel, program, now) === 'available'
  );
}

/** What Enter does on the focused programme, in words. */
function actionText(channel: Channel, program: Program | undefined, now: number, playing: boolean) {
  if (program !== undefined && program.endTime <= now) {
    const availability = archiveAvailability(channel, program, now);
    if (availability === 'available') return 'Press Enter to watch from the archive';
    if (availability === 'expired') return 'No longer in the archive';
  }
  return playing ? '● Watching' : 'Press Enter to watch';
}

interface Browse {
  focusedRow: number;
  focusedProgram: number | null;
  /** The time that picks the focused programme when the row changes; none stands for `openedAt`. */
  referenceTime: number | null;
  /** Taken when the guide is shown; it stands for now while the guide is open. */
  openedAt: number;
  windowShift: number;
}

const noPrograms: readonly Program[] = [];

function programsOf(
  programsByChannel: ProgramsByGuideKey,
  channel: Channel | undefined,
): readonly Program[] {
  return channel === undefined
    ? noPrograms
    : (programsByChannel.get(programsKey(channel)) ?? noPrograms);
}

function clockRange(program: Program): string {
  return `${formatClockTime(program.startTime)} – ${formatClockTime(program.endTime)}`;
}

const TimeMarks = memo(function TimeMarks({
  timeWindow,
  openedAt,
}: {
  timeWindow: TimeWindow;
  openedAt: number;
}) {
  const marks = useMemo(() => timeMarks(timeWindow, openedAt), [timeWindow, openedAt]);
  const nowLeft = timeToPixels(openedAt, timeWindow.start);
  const width = timeToPixels(timeWindow.end, timeWindow.start);
  return (
    <div className="mini-guide-time-header">
      <div className="mini-guide-corner" />
      <div className="mini-guide-time-track" style={{ width }}>
        {marks.map((mark) => (
          <span
            key={mark.time}
            className={mark.isNow ? 'mini-guide-mark is-now' : 'mini-guide-mark'}
            style={{ left: mark.left }}
          >
            {mark.label}
          </span>
        ))}
        {nowLeft >= 0 && nowLeft <= width ? (
          <div className="mini-guide-now-line" style={{ left: nowLeft }} />
        ) : null}
      </div>
    </div>
  );
});

interface RowProps {
  channel: Channel;
  rowIndex: number;
  programs: readonly Program[];
  timeWindow: TimeWindow;
  openedAt: number;
  isFocused: boolean;
  isPlaying: boolean;
  isFavorite: boolean;
  focusedProgram: number | null;
  onFocusRow: (rowIndex: number) => void;
  onChoose: (channel: Channel) => void;
}

function MiniGuideRow({
  channel,
  rowIndex,
  programs,
  timeWindow,
  openedAt,
  isFocused,
  isPlaying,
  isFavorite,
  focusedProgram,
  onFocusRow,
  onChoose,
}: RowProps) {
  const stripWidth = timeToPixels(timeWindow.end, timeWindow.start);
  const blocks = layoutMiniRow(programs, timeWindow, stripWidth);
  const focused = isFocused && focusedProgram !== null ? programs[focusedProgram] : undefined;
  const nowLeft = timeToPixels(openedAt, timeWindow.start);
  let className = 'mini-guide-row';
  if (isFocused) className += ' is-focused';
  if (isPlaying) className += ' is-playing';
  return (
    <div
      className={className}
      data-row-index={rowIndex}
      onClick={() => {
        onFocusRow(rowIndex);
      }}
      onDoubleClick={() => {
        if (!isPlaying) onChoose(channel);
      }}
    >
      <div className="mini-guide-channel">
        {isFavorite ? <span className="mini-guide-star">★</span> : null}
        {channel.logo ? <ChannelLogo src={channel.logo} /> : null}
        <span className="mini-guide-channel-name">{displayName(channel.name)}</span>
      </div>
      <div className="mini-guide-strip" style={{ width: stripWidth }}>
        {blocks.length === 0 ? (
          <span className="mini-guide-no-data">No guide data</span>
        ) : (
          blocks.map(({ program, left, width }) => {
            let blockClass = 'mini-guide-program';
            if (program.startTime <= openedAt && openedAt < program.endTime)
              blockClass += ' is-now';
            if (program === focused) blockClass += ' is-focused';
            return (
              <div
                key={program.id}
                className={blockClass}
                data-program-id={program.id}
                title={`${program.title}\n${shortTimeRange(program)}`}
                style={{
                  left,
                  width,
                  borderLeftColor: genreColor(genreSource(program, channel)),
                }}
              >
                <span className="mini-guide-program-title">{program.title}</span>
              </div>
            );
          })
        )}
        {nowLeft >= 0 && nowLeft <= stripWidth ? (
          <div className="mini-guide-now-marker" style={{ left: nowLeft }} />
        ) : null}
      </div>
    </div>
  );
}

function MiniGuideDetail({
  channel,
  programs,
  focusedProgram,
  openedAt,
  isPlaying,
  canPlayRecordings,
}: {
  channel: Channel;
  programs: readonly Program[];
  focusedProgram: number | null;
  openedAt: number;
  isPlaying: boolean;
  canPlayRecordings: boolean;
}) {
  const program = focusedProgram === null ? undefined : programs[focusedProgram];
  const next = focusedProgram === null ? undefined : programs[focusedProgram + 1];
  const timing = program === undefined ? 'NOW' : programTiming(program, openedAt);
  const color = genreColor(genreSource(program, channel));
  return (
    <div className="mini-guide-detail" style={{ borderLeftColor: color }}>
      <div className="mini-guide-detail-channel">
        {channel.logo ? <ChannelLogo src={channel.logo} /> : null}
        <div className="mini-guide-detail-channel-text">
          <span className="mini-guide-detail-name">{nameAndTags(channel.name).name}</span>
          <span className="mini-guide-detail-meta">
            {channel.number > 0 ? <span>{`Ch. ${channel.number}`}</span> : null}
            {channel.group ? <span>{groupDisplayName(channel.group)}</span> : null}
          </span>
        </div>
      </div>
      <div className="mini-guide-detail-program">
        <span className="mini-guide-detail-label">{timing}</span>
        {program === undefined ? (
          <span className="mini-guide-detail-empty">No guide data</span>
        ) : (
          <>
            <span className="mini-guide-detail-title">{program.title}</span>
            <span className="mini-guide-detail-time">
              {clockRange(program)}
              <span className="mini-guide-detail-duration">{`${durationMinutes(program)}min`}</span>
            </span>
            {timing === 'NOW' ? (
              <div className="mini-guide-detail-progress">
                <div
                  className="mini-guide-detail-progress-fill"
                  style={{ width: `${programProgress(program, openedAt)}%`, background: color }}
                />
              </div>
            ) : null}
            {program.description ? (
              <p className="mini-guide-detail-description">{program.description}</p>
            ) : null}
          </>
        )}
      </div>
      {next !== undefined ? (
        <div className="mini-guide-detail-next">
          <span className="mini-guide-detail-label">NEXT</span>
          <span className="mini-guide-detail-next-title">{next.title}</span>
          <span className="mini-guide-detail-time">{clockRange(next)}</span>
        </div>
      ) : null}
      <div
        className={isPlaying ? 'mini-guide-detail-action is-playing' : 'mini-guide-detail-action'}
      >
        {canPlayRecordings
          ? actionText(channel, program, openedAt, isPlaying)
          : isPlaying
            ? '● Watching'
            : 'Press Enter to watch'}
      </div>
    </div>
  );
}

export function MiniGuide({
  currentChannelId,
  onChannelSelect,
  onProgramSelect,
  onClose,
  visible,
}: MiniGuideProps) {
  const allChannels = useGuideStore((state) => state.allChannels);
  const channelsNoSearch = useGuideStore((state) => state.channelsNoSearch);
  const programsByChannel = useGuideStore((state) => state.programsByChannel);
  const favorites = useGuideStore((state) => state.favorites);

  const { channels, currentIndex } = useMemo(
    () => miniGuideChannels(allChannels, channelsNoSearch, currentChannelId),
    [allChannels, channelsNoSearch, currentChannelId],
  );

  const [browse, setBrowse] = useState<Browse>(() => ({
    focusedRow: currentIndex,
    focusedProgram: null,
    referenceTime: null,
    openedAt: Date.now(),
    windowShift: 0,
  }));
  const rootRef = useRef<HTMLDivElement>(null);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const onCloseRef = useRef(onClose);
  useEffect(() => {
    onCloseRef.current = onClose;
  }, [onClose]);

  const restartCloseTimer = useCallback(() => {
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(() => {
      onCloseRef.current();
    }, miniGuideIdleMs);
  }, []);

  // Shown, and again whenever the list, the playing channel's place in it or the guide changes
  // while shown: back to the playing channel at the current time.
  useEffect(() => {
    if (!visible) return;
    const openedAt = Date.now();
    restartCloseTimer();
    // The opening moment is the clock's, read when the guide shows, so this cannot happen while
    // drawing.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setBrowse({
      focusedRow: currentIndex,
      focusedProgram: currentProgramIndex(
        programsOf(programsByChannel, channels[currentIndex]),
        openedAt,
      ),
      referenceTime: openedAt,
      openedAt,
      windowShift: 0,
    });
    rootRef.current?.focus({ preventScroll: true });
  }, [visible, channels, currentIndex, programsByChannel, restartCloseTimer]);

  useEffect(() => {
    if (visible) return;
    clearTimeout(closeTimer.current);
  }, [visible]);
  useEffect(
    () => () => {
      clearTimeout(closeTimer.current);
    },
    [],
  );

  const timeWindow = useMemo(
    () => miniGuideWindow(browse.openedAt, browse.windowShift),
    [browse.openedAt, browse.windowShift],
  );

  const focusRow = useCallback(
    (row: number) => {
      setBrowse((current) => ({
        ...current,
        focusedRow: row,
        focusedProgram: currentProgramIndex(
          programsOf(programsByChannel, channels[row]),
          current.referenceTime ?? current.openedAt,
        ),
      }));
    },
    [channels, programsByChannel],
  );

  const stepProgram = (direction: 'left' | 'right') => {
    const programs = programsOf(programsByChannel, channels[browse.focusedRow]);
    const index = browse.focusedProgram;
    if (index === null) return;
    const target = direction === 'left' ? index - 1 : index + 1;
    const program = programs[target];
    if (program === undefined) return;
    const middle = programMiddle(program);
    setBrowse((current) => ({
      ...current,
      focusedProgram: target,
      referenceTime: middle,
      windowShift: shiftForStep(current.openedAt, current.windowShift, middle, direction),
    }));
  };

  const choose = useCallback(
    (channel: Channel | undefined) => {
      if (channel !== undefined && channel.id !== currentChannelId) onChannelSelect(channel);
    },
    [currentChannelId, onChannelSelect],
  );

  const handleKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (!visible) return;
    restartCloseTimer();
    switch (event.key) {
      case 'ArrowUp':
        focusRow(Math.max(0, browse.focusedRow - 1));
        break;
      case 'ArrowDown':
        focusRow(Math.min(channels.length - 1, browse.focusedRow + 1));
        break;
      case 'ArrowLeft':
        stepProgram('left');
        break;
      case 'ArrowRight':
        stepProgram('right');
        break;
      case 'Enter': {
        const channel = channels[browse.focusedRow];
        const programs = programsOf(programsByChannel, channel);
        const program =
          browse.focusedProgram === null ? undefined : programs[browse.focusedProgram];
        if (
          onProgramSelect !== undefined &&
          channel !== undefined &&
          isRecorded(channel, program, browse.openedAt) &&
          program !== undefined
        ) {
          onProgramSelect(channel, program);
        } else {
          choose(channel);
        }
        break;
      }
      case 'Escape':
      case 'g':
      case 'G':
        onClose();
        break;
      default:
        return;
    }
    event.preventDefault();
    event.stopPropagation();
  };

  const handleRowClick = useCallback(
    (row: number) => {
      restartCloseTimer();
      focusRow(row);
    },
    [focusRow, restartCloseTimer],
  );

  const { first, count } = shownRowRange(browse.focusedRow, channels.length);
  const focusedChannel = channels[browse.focusedRow];

  return (
    <div
      ref={rootRef}
      className={visible ? 'mini-guide-overlay is-visible' : 'mini-guide-overlay'}
      data-testid="mini-guide"
      role="dialog"
      aria-label="Mini guide"
      aria-hidden={!visible}
      inert={!visible}
      tabIndex={-1}
      onKeyDown={handleKeyDown}
    >
      <div className="mini-guide-body">
        <div className="mini-guide-grid">
          <TimeMarks timeWindow={timeWindow} openedAt={browse.openedAt} />
          {channels.slice(first, first + count).map((channel, offset) => {
            const rowIndex = first + offset;
            return (
              <MiniGuideRow
                key={channel.id}
                channel={channel}
                rowIndex={rowIndex}
                programs={programsOf(programsByChannel, channel)}
                timeWindow={timeWindow}
                openedAt={browse.openedAt}
                isFocused={rowIndex === browse.focusedRow}
                isPlaying={channel.id === currentChannelId}
                isFavorite={favorites.has(channel.id)}
                focusedProgram={browse.focusedProgram}
                onFocusRow={handleRowClick}
                onChoose={choose}
              />
            );
          })}
        </div>
        {focusedChannel !== undefined ? (
          <MiniGuideDetail
            channel={focusedChannel}
            programs={programsOf(programsByChannel, focusedChannel)}
            focusedProgram={browse.focusedProgram}
            openedAt={browse.openedAt}
            isPlaying={focusedChannel.id === currentChannelId}
            canPlayRecordings={onProgramSelect !== undefined}
          />
        ) : null}
      </div>
      <div className="mini-guide-hints">
        <span>↑↓ Channels</span>
        <span>←→ Programs</span>
        <span>Enter Switch</span>
        <span>G / Esc Close</span>
      </div>
    </div>
  );
}
