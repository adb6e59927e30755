// The notification history of the current connection: the 50 newest entries, newest first, in
// local storage. The connection is the one reminders use (setReminderConnection).
import { PerConnectionKey } from '../sources/connection-registry';
import { onReminderConnectionChange } from '../reminders/reminder-connection';
import { createStoredList, type WriteCause } from '../reminders/stored-list';

export const notificationHistoryLimit = 50;

export interface NotificationRecord {
  /** The creation time × 1000 plus a page-wide counter, so entries of one millisecond differ. */
  id: number;
  title: string;
  body: string;
  /** The `id` of the channel the notification is about. */
  channelId?: string;
  channelName?: string;
  timestamp: number;
  /** True once the history panel has been opened after the entry came. */
  seen: boolean;
}

/** What a notification says; the history adds the id, the time and the seen flag. */
export interface NotificationContent {
  title: string;
  body: string;
  channelId?: string | undefined;
  channelName?: string | undefined;
}

const isText = (value: unknown): value is string => typeof value === 'string';

function readRecord(value: unknown): NotificationRecord | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Partial<Record<keyof NotificationRecord, unknown>>;
  if (typeof entry.id !== 'number' || typeof entry.timestamp !== 'number') return null;
  if (!isText(entry.title) || !isText(entry.body)) return null;
  const whole =
    typeof entry.seen === 'boolean' &&
    (entry.channelId === undefined || isText(entry.channelId)) &&
    (entry.channelName === undefined || isText(entry.channelName));
  if (whole) return value as NotificationRecord;
  const record: NotificationRecord = {
    ...value,
    id: entry.id,
    title: entry.title,
    body: entry.body,
    timestamp: entry.timestamp,
    seen: entry.seen === true,
  };
  if (!isText(entry.channelId)) delete record.channelId;
  if (!isText(entry.channelName)) delete record.channelName;
  return record;
}

const history = createStoredList<NotificationRecord>({
  baseKey: PerConnectionKey.notificationHistory,
  logPrefix: '[Notification]',
  noun: 'notification history',
  readEntry: readRecord,
});

// Listeners hear of changes after the current step, never in the middle of a view's drawing.
const changeListeners = new Set<() => void>();
let changeQueued = false;

function changed(): void {
  if (changeQueued) return;
  changeQueued = true;
  queueMicrotask(() => {
    changeQueued = false;
    for (const listener of changeListeners) listener();
  });
}

function write(list: readonly NotificationRecord[], cause: WriteCause): void {
  history.write(list, cause);
  changed();
}

onReminderConnectionChange(changed);

/** Called after every change of the history, and when the connection switches. */
export function onNotificationsChange(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}

// Counts the entries made since the page loaded.
let counter = 0;

export function recordNotification(content: NotificationContent): NotificationRecord {
  const now = Date.now();
  const record: NotificationRecord = {
    id: now * 1000 + (counter % 1000),
    title: content.title,
    body: content.body,
    ...(content.channelId !== undefined ? { channelId: content.channelId } : {}),
    ...(content.channelName !== undefined ? { channelName: content.channelName } : {}),
    timestamp: now,
    seen: false,
  };
  counter += 1;
  write([record, ...history.read()].slice(0, notificationHistoryLimit), 'automatic');
  return record;
}

export function listNotifications(): NotificationRecord[] {
  return [...history.read()];
}

export function markAllSeen(): void {
  const list = history.read();
  if (list.every((record) => record.seen)) return;
  write(
    list.map((record) => (record.seen ? record : { ...record, seen: true })),
    'user',
  );
}

export function unseenCount(): number {
  let count = 0;
  for (const record of history.read()) if (!record.seen) count += 1;
  return count;
}

export function clearNotifications(): void {
  write([], 'user');
}
