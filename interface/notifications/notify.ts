/// <reference types="vite/client" />
// Posting a notification: it goes into the history and, while the toast host is shown, to the
// screen. The host's system notification service is never used: every notice stays in the window.
import { recordNotification, type NotificationContent } from './notification-history';

/** Shows a new notification at once; the toast host is the one hook while it is shown. */
export type NotificationHook = (notification: NotificationContent) => void;

let currentHook: NotificationHook | null = null;

export function notify(
  title: string,
  body: string,
  channelId?: string,
  channelName?: string,
): void {
  const content: NotificationContent = { title, body, channelId, channelName };
  recordNotification(content);
  if (currentHook === null) console.log(`[Notification] ${title}: ${body}`);
  else currentHook(content);
}

interface TestToastGlobal {
  __testToast?: (title?: string, body?: string) => void;
}

/** Makes the hook current; the operation returned takes it away again (if still current). */
export function setNotificationHook(hook: NotificationHook): () => void {
  currentHook = hook;
  // A development aid: shows a toast from the console without touching the history.
  if (import.meta.env.MODE !== 'production') {
    (globalThis as TestToastGlobal).__testToast = (title, body) => {
      currentHook?.({
        title: title ?? 'NHL Hockey',
        body: body ?? 'Starting in 5 minutes on Sportsnet West',
        channelId: 'test',
        channelName: 'Test Channel',
      });
    };
  }
  return () => {
    if (currentHook === hook) currentHook = null;
  };
}
