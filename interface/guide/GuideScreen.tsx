// The screen shown once a connection is ready: a bar with the channel count and the guide's
// status above the grid, and the notification bell at its right end. The filters, search, picker
// and panels join this bar as they land.
import { useGuideStore } from '../catalog/use-guide-store';
import { NotificationBell } from '../notifications/NotificationBell';
import { listFollows, listReminders } from '../reminders/reminders';
import { useRemindersVersion } from '../reminders/use-reminders-version';
import { getDensity } from './density';
import { GuideBody } from './GuideBody';
import { buildMarkKeys, type MarkKeys } from './grid-model';
import { useMinuteClock } from './use-minute-clock';

// The grid's bell and follow marks, from the reminder and follow lists as they are now.
function listMarkKeys(): MarkKeys {
  return buildMarkKeys(
    listReminders().map((reminder) => reminder.id),
    listFollows(),
  );
}

export interface GuideScreenProps {
  /** What the guide load is doing, or null when it is idle. */
  epgStatus: string | null;
  onPlay?: (streamUrl: string, channelName: string, channelId: string) => void;
  /** Opens the settings at a tab. */
  onOpenSettings?: (tab: string) => void;
}

export function GuideScreen({ epgStatus, onPlay, onOpenSettings }: GuideScreenProps) {
  const channelCount = useGuideStore((state) => state.channels.length);
  const now = useMinuteClock();
  // Any change of the lists (the detail panel, a guide load, a check) redraws the marks.
  const marksVersion = useRemindersVersion();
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
        <NotificationBell
          {...(onPlay ? { onPlay } : {})}
          {...(onOpenSettings ? { onOpenSettings } : {})}
        />
      </header>
      <GuideBody
        now={now}
        density={getDensity()}
        listMarkKeys={listMarkKeys}
        marksVersion={marksVersion}
        {...(onPlay ? { onPlay } : {})}
      />
    </div>
  );
}
