// The red line at the current time, over every other part of the grid, with a drop-shaped handle
// at its top. It moves with the minute clock, not continuously.
import { memo } from 'react';
import { channelColumnWidth, timeToPixels } from './time-grid';

export interface NowLineProps {
  epochStart: number;
  now: number;
  totalHeight: number;
}

export const NowLine = memo(function NowLine({ epochStart, now, totalHeight }: NowLineProps) {
  return (
    <div
      className="now-line"
      aria-hidden="true"
      style={{ left: channelColumnWidth + timeToPixels(now, epochStart), height: totalHeight }}
    >
      <div className="now-line-handle" />
    </div>
  );
});
