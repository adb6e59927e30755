import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listNotifications } from '../notifications/notification-history';
import { setNotificationHook } from '../notifications/notify';
import { checkReminders, startReminderChecks, stopReminderChecks } from './reminder-checks';
import { setReminderConnection } from './reminder-connection';
import { addReminder, listReminders, reminderCheckInterval } from './reminders';

const SECOND = 1_000;
const MINUTE = 60_000;
// Checks run on the half minute from here, like a page started at this moment.
const NOW = Date.UTC(2026, 4, 20, 18, 0);

let connection = 0;
let connectionId = '';
let posted: { title: string; body: string; channelId?: string | undefined }[] = [];
let removeHook: () => void;

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  localStorage.clear();
  connection += 1;
  connectionId = `checks-${connection}`;
  setReminderConnection(connectionId);
  posted = [];
  removeHook = setNotificationHook((notification) => {
    posted.push(notification);
  });
});
afterEach(() => {
  stopReminderChecks();
  removeHook();
  vi.useRealTimers();
});

/** Runs the periodic checks from now until `ms` later. */
async function runChecksFor(ms: number): Promise<void> {
  startReminderChecks();
  await vi.advanceTimersByTimeAsync(ms);
}

describe('checkReminders', () => {
  it.each([
    // starts in, first check that fires it (ms after start of checks), body
    ['20 minutes', 20 * MINUTE, 15 * MINUTE, 'Starting in 5 minutes on Sports One'],
    ['3 minutes', 3 * MINUTE, 0, 'Starting in 3 minutes on Sports One'],
    ['1 minute', 1 * MINUTE, 0, 'Starting in 1 minute on Sports One'],
    [
      '5 minutes and 20 seconds',
      5 * MINUTE + 20 * SECOND,
      30 * SECOND,
      'Starting in 5 minutes on Sports One',
    ],
    // exactly at the lead-time boundary: due at the very check
    ['exactly the lead time', 5 * MINUTE, 0, 'Starting in 5 minutes on Sports One'],
    ['1 minute 10 seconds ago', -(MINUTE + 10 * SECOND), 0, 'Now playing on Sports One'],
    ['29 seconds ago', -29 * SECOND, 0, 'Now playing on Sports One'],
  ])(
    'a reminder for a programme starting in %s fires once, with its body',
    async (_, startsIn, firesAt, body) => {
      addReminder('Derby', 'Sports One', 'm3u-7', NOW + startsIn, NOW + startsIn + 90 * MINUTE);
      if (firesAt > 0) {
        await runChecksFor(firesAt - 1);
        expect(posted).toEqual([]);
      }
      await runChecksFor(firesAt > 0 ? 1 : 0);
      expect(posted).toEqual([
        { title: 'Derby', body, channelId: 'm3u-7', channelName: 'Sports One' },
      ]);
      // Later checks, also after the start, leave it alone.
      await runChecksFor(10 * MINUTE);
      expect(posted).toHaveLength(1);
      expect(listReminders()[0]?.notified).toBe(true);
      expect(console.log).toHaveBeenCalledWith(
        '[Reminders] Triggering notification for "Derby" on Sports One',
      );
      expect(console.log).toHaveBeenCalledWith('[Reminders] Notification sent: Derby');
    },
  );

  it.each([
    ['2 minutes', 2 * MINUTE],
    ['an hour', 60 * MINUTE],
  ])('a reminder first reached %s after its start never fires', async (_, late) => {
    addReminder('Derby', 'Sports One', 'm3u-7', NOW - late, NOW + 90 * MINUTE);
    await runChecksFor(5 * MINUTE);
    expect(posted).toEqual([]);
    expect(listReminders()[0]?.notified).toBe(false);
  });

  it('posts two reminders of one check as two history entries with different ids', async () => {
    addReminder('A', 'One', 'm3u-1', NOW + 2 * MINUTE, NOW + 30 * MINUTE);
    addReminder('B', 'Two', 'm3u-2', NOW + 2 * MINUTE, NOW + 30 * MINUTE);
    await checkReminders();
    expect(posted.map(({ title }) => title)).toEqual(['A', 'B']);
    const [second, first] = listNotifications();
    expect(first?.title).toBe('A');
    expect(second?.title).toBe('B');
    expect(first?.id).not.toBe(second?.id);
  });

  it('marks a reminder whose posting failed, so it is never retried', async () => {
    removeHook();
    removeHook = setNotificationHook(() => {
      throw new Error('toast host gone');
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    addReminder('A', 'One', 'm3u-1', NOW + 2 * MINUTE, NOW + 30 * MINUTE);
    await runChecksFor(2 * MINUTE);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(
      '[Reminders] Failed to send notification:',
      expect.any(Error),
    );
    expect(listReminders()[0]?.notified).toBe(true);
  });

  it('does not fire a reminder again after a restart of the page', async () => {
    addReminder('A', 'One', 'm3u-1', NOW + 2 * MINUTE, NOW + 30 * MINUTE);
    await checkReminders();
    expect(posted).toHaveLength(1);
    // A new page: fresh modules over the same storage.
    vi.resetModules();
    const fresh = {
      connection: await import('./reminder-connection'),
      checks: await import('./reminder-checks'),
      notify: await import('../notifications/notify'),
    };
    fresh.connection.setReminderConnection(connectionId);
    const afterRestart: string[] = [];
    const remove = fresh.notify.setNotificationHook(({ title }) => afterRestart.push(title));
    await fresh.checks.checkReminders();
    remove();
    expect(afterRestart).toEqual([]);
  });

  it('does not fire twice when storage refuses the mark', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    addReminder('A', 'One', 'm3u-1', NOW + 2 * MINUTE, NOW + 30 * MINUTE);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    await runChecksFor(3 * reminderCheckInterval);
    expect(posted).toHaveLength(1);
  });
});

describe('startReminderChecks and stopReminderChecks', () => {
  it('runs one periodic check however often it is started', async () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    startReminderChecks();
    startReminderChecks();
    const atStart = getItem.mock.calls.length;
    await vi.advanceTimersByTimeAsync(reminderCheckInterval);
    expect(getItem.mock.calls.length - atStart).toBe(atStart);
  });

  it('a connection switch stops the old connection’s checks', async () => {
    addReminder('Old connection', 'One', 'm3u-1', NOW + 10 * MINUTE, NOW + 30 * MINUTE);
    startReminderChecks();
    // What the lifecycle does on a switch: stop, point at the new connection, start when ready.
    stopReminderChecks();
    setReminderConnection('another');
    await vi.advanceTimersByTimeAsync(13 * MINUTE);
    expect(posted).toEqual([]);
    startReminderChecks();
    await vi.advanceTimersByTimeAsync(reminderCheckInterval);
    expect(posted).toEqual([]);
    // Back on the first connection after the window closed: the reminder never fires.
    stopReminderChecks();
    setReminderConnection(connectionId);
    startReminderChecks();
    await vi.advanceTimersByTimeAsync(reminderCheckInterval);
    expect(posted).toEqual([]);
  });
});
