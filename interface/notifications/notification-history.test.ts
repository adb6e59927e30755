import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setReminderConnection } from '../reminders/reminder-connection';
import {
  clearNotifications,
  listNotifications,
  markAllSeen,
  notificationHistoryLimit,
  recordNotification,
  unseenCount,
  type NotificationRecord,
} from './notification-history';
import { notify, setNotificationHook } from './notify';
import { relativeTime } from './relative-time';

const NOW = Date.UTC(2026, 4, 20, 18, 0);
const MINUTE = 60_000;

let connection = 0;
let connectionId = '';
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  connection += 1;
  connectionId = `history-${connection}`;
  setReminderConnection(connectionId);
});
afterEach(() => {
  vi.useRealTimers();
});

const key = () => `velomir-notification-history-${connectionId}`;
const stored = (): NotificationRecord[] =>
  JSON.parse(localStorage.getItem(key()) ?? 'null') as NotificationRecord[];

describe('the history', () => {
  it('gives entries of one millisecond different ids, newest first', () => {
    const first = recordNotification({
      title: 'A',
      body: 'a',
      channelId: 'm3u-1',
      channelName: 'One',
    });
    const second = recordNotification({ title: 'B', body: 'b' });
    expect(second.id).not.toBe(first.id);
    expect(Math.floor(first.id / 1000)).toBe(NOW);
    expect(Math.floor(second.id / 1000)).toBe(NOW);
    expect(second.id - first.id).toBe(1);
    expect(stored()).toEqual([
      { id: second.id, title: 'B', body: 'b', timestamp: NOW, seen: false },
      {
        id: first.id,
        title: 'A',
        body: 'a',
        channelId: 'm3u-1',
        channelName: 'One',
        timestamp: NOW,
        seen: false,
      },
    ]);
  });

  it('holds the 50 newest entries', () => {
    for (let index = 1; index <= notificationHistoryLimit + 1; index++) {
      recordNotification({ title: `N${index}`, body: '' });
    }
    const titles = listNotifications().map(({ title }) => title);
    expect(titles).toHaveLength(50);
    expect(titles[0]).toBe('N51');
    expect(titles.at(-1)).toBe('N2');
    expect(stored()).toHaveLength(50);
  });

  it('counts the unseen entries; marking writes only when something changes', () => {
    recordNotification({ title: 'A', body: '' });
    recordNotification({ title: 'B', body: '' });
    expect(unseenCount()).toBe(2);
    markAllSeen();
    expect(unseenCount()).toBe(0);
    recordNotification({ title: 'C', body: '' });
    expect(unseenCount()).toBe(1);
    expect(listNotifications().map(({ seen }) => seen)).toEqual([false, true, true]);
    markAllSeen();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    markAllSeen();
    expect(setItem).not.toHaveBeenCalled();
    clearNotifications();
    expect(stored()).toEqual([]);
    expect(unseenCount()).toBe(0);
  });

  it('each connection has its own history', () => {
    recordNotification({ title: 'Here', body: '' });
    setReminderConnection('other-history');
    expect(listNotifications()).toEqual([]);
    setReminderConnection(connectionId);
    expect(listNotifications().map(({ title }) => title)).toEqual(['Here']);
  });

  it('an unreadable history reads as empty and stays stored until the user changes something', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem(key(), '[{"id": 1, broken');
    recordNotification({ title: 'New', body: '' });
    expect(warn).toHaveBeenCalledWith(
      expect.stringContaining('[Notification] The stored notification history could not be read'),
    );
    expect(unseenCount()).toBe(1);
    expect(localStorage.getItem(key())).toBe('[{"id": 1, broken');
    markAllSeen();
    expect(stored().map(({ title, seen }) => [title, seen])).toEqual([['New', true]]);
  });

  it('a full storage keeps the entries in memory and logs a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    recordNotification({ title: 'A', body: '' });
    recordNotification({ title: 'B', body: '' });
    expect(listNotifications().map(({ title }) => title)).toEqual(['B', 'A']);
    expect(warn).toHaveBeenCalledWith(
      '[Notification] Could not save the notification history:',
      expect.any(DOMException),
    );
  });
});

describe('notify', () => {
  it('records and hands the notification to the hook; without one it logs the line', () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    notify('Quiz', 'Starting in 5 minutes on One', 'm3u-1', 'One');
    expect(log).toHaveBeenCalledWith('[Notification] Quiz: Starting in 5 minutes on One');
    const shown: unknown[] = [];
    const remove = setNotificationHook((notification) => shown.push(notification));
    notify('Film', 'Now playing on Two', 'm3u-2', 'Two');
    expect(shown).toEqual([
      { title: 'Film', body: 'Now playing on Two', channelId: 'm3u-2', channelName: 'Two' },
    ]);
    expect(log).toHaveBeenCalledTimes(1);
    remove();
    expect(listNotifications().map(({ title }) => title)).toEqual(['Film', 'Quiz']);
  });

  it('a removed hook that was replaced leaves the newer one in place', () => {
    const shown: string[] = [];
    const removeOld = setNotificationHook(() => shown.push('old'));
    const removeNew = setNotificationHook(() => shown.push('new'));
    removeOld();
    notify('A', 'a');
    removeNew();
    expect(shown).toEqual(['new']);
  });

  it('offers the development toast, which records nothing', () => {
    const shown: unknown[] = [];
    const remove = setNotificationHook((notification) => shown.push(notification));
    (globalThis as { __testToast?: () => void }).__testToast?.();
    remove();
    expect(shown).toEqual([
      {
        title: 'NHL Hockey',
        body: 'Starting in 5 minutes on Sportsnet West',
        channelId: 'test',
        channelName: 'Test Channel',
      },
    ]);
    expect(listNotifications()).toEqual([]);
  });
});

describe('relativeTime', () => {
  it.each([
    [59 / 60, 'Just now'],
    [61 / 60, '1m ago'],
    [59, '59m ago'],
    [60, '1h ago'],
    [23 * 60 + 59, '23h ago'],
    [25 * 60, '1d ago'],
    [72 * 60, '3d ago'],
  ])('an entry %f minutes old reads "%s"', (minutes, text) => {
    expect(relativeTime(NOW - minutes * MINUTE, NOW)).toBe(text);
  });
});
