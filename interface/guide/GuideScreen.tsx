// The screen shown once a connection is ready: a bar with the channel count and the guide's
// status above the grid. The filters, search, picker and panels join this bar as they land.
import { useGuideStore } from '../catalog/use-guide-store';
import { getDensity } from './density';
import { GuideBody } from './GuideBody';
import { useMinuteClock } from './use-minute-clock';

export interface GuideScreenProps {
  /** What the guide load is doing, or null when it is idle. */
  epgStatus: string | null;
  onPlay?: (streamUrl: string, channelName: string, channelId: string) => void;
}

export function GuideScreen({ epgStatus, onPlay }: GuideScreenProps) {
  const channelCount = useGuideStore((state) => state.channels.length);
  const now = useMinuteClock();
  return (
    <div className="guide-screen">
      <header className="guide-top-bar">
        <span className="guide-channel-count">{`${channelCount} channels`}</span>
        <span className="guide-top-bar-spacer" />
        {epgStatus !== null && (
          <span className="guide-status" role="status">
            {epgStatus}
          </span>
        )}
      </header>
      <GuideBody now={now} density={getDensity()} {...(onPlay ? { onPlay } : {})} />
    </div>
  );
}
