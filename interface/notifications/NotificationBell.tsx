// The bell in the guide screen's top bar: a badge with the number of history entries not yet
// seen, and a panel listing the history. Opening the panel marks everything seen; the entries
// that were new are drawn highlighted that one time.
import { useCallback, useEffect, useRef, useState } from 'react';
import { guideStore } from '../catalog/guide-store';
import { useGuideStore } from '../catalog/use-guide-store';
import {
  clearNotifications,
  listNotifications,
  markAllSeen,
  onNotificationsChange,
  unseenCount,
  type NotificationRecord,
} from './notification-history';
import { relativeTime } from './relative-time';
import { playableChannel, watchChannel, type PlayChannel } from './watch-channel';

export const unseenRefreshInterval = 5_000;
/** The length of the bell's shake in the stylesheet. */
const bellShakeMs = 500;
const updateTitlePrefix = 'Update Available:';

export interface NotificationBellProps {
  onPlay?: PlayChannel;
  /** Opens the settings at a tab ("about" for an update). */
  onOpenSettings?: (tab: string) => void;
}

interface OpenPanel {
  entries: NotificationRecord[];
  /** When the panel was drawn: the ages are not refreshed while it stays open. */
  drawnAt: number;
}

export function NotificationBell({ onPlay, onOpenSettings }: NotificationBellProps) {
  const [count, setCount] = useState(unseenCount);
  const [panel, setPanel] = useState<OpenPanel | null>(null);
  const [shaking, setShaking] = useState(false);
  const channels = useGuideStore((state) => state.allChannels);
  const wrapper = useRef<HTMLDivElement>(null);
  const shownCount = useRef(count);

  useEffect(() => {
    const refresh = () => {
      const unseen = unseenCount();
      // One shake whenever unseen entries appear.
      if (unseen > shownCount.current) setShaking(true);
      shownCount.current = unseen;
      setCount(unseen);
    };
    refresh();
    const timer = setInterval(refresh, unseenRefreshInterval);
    const unsubscribe = onNotificationsChange(refresh);
    return () => {
      clearInterval(timer);
      unsubscribe();
    };
  }, []);

  useEffect(() => {
    if (!shaking) return;
    const timer = setTimeout(() => {
      setShaking(false);
    }, bellShakeMs);
    return () => {
      clearTimeout(timer);
    };
  }, [shaking]);

  const close = useCallback(() => {
    setPanel(null);
  }, []);

  const toggle = () => {
    if (panel !== null) {
      close();
      return;
    }
    // Read before marking, so the entries new since the last opening are still drawn as new.
    const entries = listNotifications();
    markAllSeen();
    shownCount.current = 0;
    setCount(0);
    setPanel({ entries, drawnAt: Date.now() });
  };

  const isOpen = panel !== null;
  useEffect(() => {
    if (!isOpen) return;
    const onPointerDown = (event: MouseEvent) => {
      if (!wrapper.current?.contains(event.target as Node)) close();
    };
    // Capturing: Escape closes the panel and goes no further.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      close();
    };
    document.addEventListener('mousedown', onPointerDown);
    document.addEventListener('keydown', onKeyDown, true);
    return () => {
      document.removeEventListener('mousedown', onPointerDown);
      document.removeEventListener('keydown', onKeyDown, true);
    };
  }, [isOpen, close]);

  const clearAll = () => {
    clearNotifications();
    setPanel((open) => (open === null ? null : { ...open, entries: [] }));
  };

  const watch = (entry: NotificationRecord) => {
    if (!onPlay || entry.channelId === undefined) return;
    const loaded = guideStore.getState().allChannels;
    if (watchChannel(loaded, entry.channelId, onPlay, '[NotificationBell]')) close();
  };

  const openUpdate = () => {
    onOpenSettings?.('about');
    close();
  };

  const label = count > 0 ? `Notifications, ${count} unseen` : 'Notifications';
  return (
    <div className="notification-bell" ref={wrapper}>
      <button
        type="button"
        className="notification-bell-button"
        aria-label={label}
        title="Notifications"
        aria-haspopup="dialog"
        aria-expanded={isOpen}
        onClick={toggle}
      >
        <span
          className={shaking ? 'notification-bell-icon shaking' : 'notification-bell-icon'}
          aria-hidden="true"
        >
          🔔
        </span>
        {count > 0 && (
          <span className="notification-badge" aria-hidden="true">
            {count}
          </span>
        )}
      </button>
      {panel !== null && (
        <div className="notification-panel" role="dialog" aria-label="Notifications">
          <div className="notification-panel-header">
            <span className="notification-panel-title">Notifications</span>
            {panel.entries.length > 0 && (
              <button type="button" className="notification-clear" onClick={clearAll}>
                Clear all
              </button>
            )}
          </div>
          {panel.entries.length === 0 ? (
            <div className="notification-empty">No notifications yet</div>
          ) : (
            <ul className="notification-list">
              {panel.entries.map((entry) => {
                const canWatch =
                  onPlay !== undefined && playableChannel(channels, entry.channelId) !== undefined;
                const isUpdate =
                  onOpenSettings !== undefined && entry.title.startsWith(updateTitlePrefix);
                return (
                  <li
                    key={entry.id}
                    className={
                      entry.seen ? 'notification-entry' : 'notification-entry notification-unseen'
                    }
                  >
                    <div className="notification-entry-text">
                      <div className="notification-entry-title" title={entry.title}>
                        {entry.title}
                      </div>
                      <div className="notification-entry-body">{entry.body}</div>
                      <div className="notification-entry-age">
                        {relativeTime(entry.timestamp, panel.drawnAt)}
                      </div>
                    </div>
                    {canWatch && (
                      <button
                        type="button"
                        className="notification-entry-action"
                        onClick={() => {
                          watch(entry);
                        }}
                      >
                        Watch
                      </button>
                    )}
                    {isUpdate && (
                      <button
                        type="button"
                        className="notification-entry-action"
                        onClick={openUpdate}
                      >
                        Update
                      </button>
                    )}
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
