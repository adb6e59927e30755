// Stands in for the programmes of a channel the guide knows nothing about, across the view, and
// still lets the user start the channel.
import { memo } from 'react';

export interface NoGuideDataBlockProps {
  leftPx: number;
  widthPx: number;
  hasStream: boolean;
  isFocused: boolean;
  onClick: () => void;
}

export const NoGuideDataBlock = memo(function NoGuideDataBlock({
  leftPx,
  widthPx,
  hasStream,
  isFocused,
  onClick,
}: NoGuideDataBlockProps) {
  let className = 'no-guide-data';
  if (!hasStream) className += ' is-unplayable';
  if (isFocused) className += ' is-focused';
  return (
    <button
      type="button"
      className={className}
      style={{ left: leftPx, width: widthPx }}
      onClick={onClick}
    >
      {hasStream ? 'No Guide Data — Watch Channel' : 'No Guide Data'}
    </button>
  );
});
