// The Reminders tab: followed shows and upcoming reminders, each deletable.
import { useMemo } from 'react';
import { useGuideStore } from '../catalog/use-guide-store';
import {
  removeFollow,
  removeReminder,
  titleMatchKey,
  type Follow,
  type Reminder,
} from '../reminders/reminders';
import type { Channel } from '../sources/channel';

/** Upcoming reminders, soonest first. */
export function upcomingReminders(reminders: readonly Reminder[], now: number): Reminder[] {
  return reminders
    .filter((reminder) => reminder.startTime > now)
    .sort((a, b) => a.startTime - b.startTime);
}

/** Two-digit clock time today; weekday, month and day before it on other days. */
export function reminderStartText(startTime: number, now: number): string {
  const start = new Date(startTime);
  const time = start.toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
  if (start.toDateString() === new Date(now).toDateString()) return time;
  const day = start.toLocaleDateString([], { weekday: 'short', month: 'short', day: 'numeric' });
  return `${day} ${time}`;
}

function channelPrefix(channel: Channel | undefined): string {
  return channel !== undefined && Number.isFinite(channel.number) ? `Ch. ${channel.number} · ` : '';
}

export interface RemindersTabProps {
  reminders: readonly Reminder[];
  follows: readonly Follow[];
  /** When the lists were read. */
  now: number;
  /** Re-reads both lists after a change here. */
  onChanged: () => void;
}

export function RemindersTab({ reminders, follows, now, onChanged }: RemindersTabProps) {
  const allChannels = useGuideStore((state) => state.allChannels);
  const channelsById = useMemo(
    () => new Map(allChannels.map((channel) => [channel.id, channel])),
    [allChannels],
  );
  const upcoming = upcomingReminders(reminders, now);
  const followKeys = new Set(
    follows.map((follow) => `${follow.channelId}\n${titleMatchKey(follow.title)}`),
  );

  return (
    <>
      <h2 className="settings-title">Followed Shows</h2>
      {follows.length === 0 ? (
        <p className="settings-text">
          No followed shows. Click &quot;Follow Show&quot; on a program to automatically get
          reminded whenever it airs on that channel.
        </p>
      ) : (
        <>
          <p className="settings-text">
            Reminders are automatically created for upcoming airings of these shows.
          </p>
          <ul className="settings-item-list" aria-label="Followed shows">
            {follows.map((follow) => (
              <li key={follow.id} className="settings-item">
                <span className="settings-item-text">
                  <span className="settings-row-label">{follow.title}</span>
                  <span className="settings-row-hint">
                    {channelPrefix(channelsById.get(follow.channelId))}
                    {follow.channelName}
                  </span>
                </span>
                <button
                  type="button"
                  className="settings-icon-button"
                  title="Unfollow show"
                  aria-label={`Unfollow ${follow.title}`}
                  onClick={() => {
                    removeFollow(follow.id);
                    onChanged();
                  }}
                >
                  ✕
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
      <h2 className="settings-title">Upcoming Reminders</h2>
      {upcoming.length === 0 ? (
        <p className="settings-text">
          No upcoming reminders. Use &quot;Remind Me&quot; for a one-time reminder, or &quot;Follow
          Show&quot; to be reminded automatically.
        </p>
      ) : (
        <>
          <p className="settings-text">
            You&apos;ll be notified 5 minutes before each show starts.
          </p>
          <ul className="settings-item-list" aria-label="Upcoming reminders">
            {upcoming.map((reminder) => (
              <li key={reminder.id} className="settings-item">
                <span className="settings-item-text">
                  <span className="settings-row-label">
                    {reminder.programTitle}
                    {followKeys.has(
                      `${reminder.channelId}\n${titleMatchKey(reminder.programTitle)}`,
                    ) && <span className="settings-tag">via Follow</span>}
                  </span>
                  <span className="settings-row-hint">
                    {channelPrefix(channelsById.get(reminder.channelId))}
                    {`${reminder.channelName} · ${reminderStartText(reminder.startTime, now)}`}
                  </span>
                </span>
                <button
                  type="button"
                  className="settings-icon-button"
                  title="Cancel reminder"
                  aria-label={`Cancel reminder for ${reminder.programTitle}`}
                  onClick={() => {
                    removeReminder(reminder.id);
                    onChanged();
                  }}
                >
                  ✕
                </button>
              </li>
            ))}
          </ul>
        </>
      )}
    </>
  );
}
