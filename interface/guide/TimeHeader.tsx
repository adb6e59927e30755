// The sticky time header: the corner cell over the channel column, then a slot every 30 minutes.
// Its slots change only when the grid start moves, once an hour; the label beside the corner
// follows the horizontal scroll, and the corner names the day when the view is on another one.
import { memo, useMemo } from 'react';
import { slotLabelFits } from './grid-model';
import { channelColumnWidth, timeSlots, timeToPixels } from './time-grid';

// Where a label stops when its slot slides under the corner cell: just right of it, as far in
// as the slot's own padding.
const labelStickAt = channelColumnWidth + 8;

export interface TimeHeaderProps {
  epochStart: number;
  epochEnd: number;
  /** Programme area plus channel column. */
  totalWidth: number;
  /** The day the view shows, when it is not today. */
  dayLabel?: string | null;
  /** The time at the programme area's left edge. */
  visibleStart: number;
}

export const TimeHeader = memo(function TimeHeader({
  epochStart,
  epochEnd,
  totalWidth,
  dayLabel = null,
  visibleStart,
}: TimeHeaderProps) {
  const slots = useMemo(() => timeSlots(epochStart, epochEnd), [epochStart, epochEnd]);
  return (
    <div className="time-header" style={{ width: totalWidth }}>
      <div className="time-header-corner" style={{ width: channelColumnWidth }}>
        <span className="time-header-corner-title">Channels</span>
        {dayLabel !== null && <span className="time-header-day">{dayLabel}</span>}
      </div>
      <div className="time-header-slots" style={{ left: channelColumnWidth }}>
        {slots.map((slot) => (
          <div
            key={slot.time}
            className="time-slot"
            data-time={slot.time}
            style={{ left: timeToPixels(slot.time, epochStart) }}
          >
            <span
              className="time-slot-label"
              style={{
                left: labelStickAt,
                visibility: slotLabelFits(slot.time, visibleStart, epochStart)
                  ? undefined
                  : 'hidden',
              }}
            >
              {slot.label}
            </span>
          </div>
        ))}
      </div>
    </div>
  );
});
