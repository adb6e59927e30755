// The periodic reminder check: every 30 seconds, each unfired reminder whose time has come is
// posted once through the notification centre and marked, in one write. A reminder whose window
// passed while no check ran (the program was closed, another connection was shown) never fires;
// `listReminders` prunes it an hour after its programme ends.
import { notify } from '../notifications/notify';
import {
  markRemindersNotified,
  readReminders,
  reminderCheckInterval,
  reminderFiringWindow,
  type Reminder,
} from './reminders';

const MINUTE = 60_000;

/** The notification's second line, `now` being the time of the check. */
export function reminderBody(reminder: Reminder, now: number): string {
  // Math.round takes a half up, as the text wants.
  const minutes = Math.max(0, Math.round((reminder.startTime - now) / MINUTE));
  if (minutes === 0) return `Now playing on ${reminder.channelName}`;
  return `Starting in ${minutes} minute${minutes === 1 ? '' : 's'} on ${reminder.channelName}`;
}

export function isReminderDue(reminder: Reminder, now: number): boolean {
  return (
    !reminder.notified &&
    now >= reminder.startTime - reminder.leadTime &&
    now < reminder.startTime + reminderFiringWindow
  );
}

// Asynchronous in form only: the whole check runs in one step, so nothing interleaves with it.
// eslint-disable-next-line @typescript-eslint/require-await
export async function checkReminders(): Promise<void> {
  const now = Date.now();
  const fired = new Set<string>();
  for (const reminder of readReminders()) {
    if (!isReminderDue(reminder, now)) continue;
    console.log(
      `[Reminders] Triggering notification for "${reminder.programTitle}" on ${reminder.channelName}`,
    );
    try {
      notify(
        reminder.programTitle,
        reminderBody(reminder, now),
        reminder.channelId,
        reminder.channelName,
      );
      console.log(`[Reminders] Notification sent: ${reminder.programTitle}`);
    } catch (error) {
      console.warn('[Reminders] Failed to send notification:', error);
    }
    // Marked whether or not posting worked: a reminder is never tried twice.
    fired.add(reminder.id);
  }
  markRemindersNotified(fired);
}

let checkTimer: ReturnType<typeof setInterval> | undefined;

function runCheck(): void {
  checkReminders().catch((error: unknown) => {
    console.warn('[Reminders] Check failed:', error);
  });
}

/** Checks at once and then every 30 seconds; does nothing while checks already run. */
export function startReminderChecks(): void {
  if (checkTimer !== undefined) return;
  checkTimer = setInterval(runCheck, reminderCheckInterval);
  runCheck();
}

export function stopReminderChecks(): void {
  clearInterval(checkTimer);
  checkTimer = undefined;
}
