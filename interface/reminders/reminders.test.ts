import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Program } from '../guide-data/program';
import { isReminderDue } from './reminder-checks';
import { setReminderConnection } from './reminder-connection';
import {
  addFollow,
  alignReminderShifts,
  addReminder,
  createRemindersForTitle,
  createRemindersFromFollows,
  hasReminder,
  isFollowed,
  listFollows,
  listReminders,
  onRemindersChange,
  removeFollow,
  removeReminder,
  reminderId,
  type FollowChannel,
  type Reminder,
} from './reminders';

const MINUTE = 60_000;
const NOW = Date.UTC(2026, 4, 20, 18, 0);

// Each test works on a connection of its own, so no in-memory copy carries over.
let connection = 0;
let connectionId = '';
beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  localStorage.clear();
  connection += 1;
  connectionId = `test-${connection}`;
  setReminderConnection(connectionId);
});
afterEach(() => {
  vi.useRealTimers();
});

const storedReminders = (): Reminder[] =>
  JSON.parse(localStorage.getItem(`velomir-reminders-${connectionId}`) ?? 'null') as Reminder[];

function program(key: string, title: string, startsIn: number, minutes = 30): Program {
  const startTime = NOW + startsIn * MINUTE;
  return {
    id: `${key}-${startTime}`,
    channelId: key,
    title,
    startTime,
    endTime: startTime + minutes * MINUTE,
  };
}

describe('reminders', () => {
  it('keeps one record per airing; a second add returns it untouched', () => {
    const first = addReminder('News', 'News HD', 'm3u-news', NOW + 20 * MINUTE, NOW + 50 * MINUTE);
    const second = addReminder(
      'Other title',
      'News HD',
      'm3u-news',
      NOW + 20 * MINUTE,
      NOW + 50 * MINUTE,
      60_000,
    );
    expect(second).toEqual(first);
    expect(first).toEqual({
      id: `m3u-news-${NOW + 20 * MINUTE}`,
      programTitle: 'News',
      channelName: 'News HD',
      channelId: 'm3u-news',
      startTime: NOW + 20 * MINUTE,
      endTime: NOW + 50 * MINUTE,
      leadTime: 300_000,
      notified: false,
    });
    expect(storedReminders()).toEqual([first]);
    expect(hasReminder('m3u-news', NOW + 20 * MINUTE)).toBe(true);
    removeReminder(first.id);
    expect(hasReminder('m3u-news', NOW + 20 * MINUTE)).toBe(false);
    expect(storedReminders()).toEqual([]);
  });

  it.each([
    ['ended 59 minutes ago', -59, true],
    ['ended 61 minutes ago', -61, false],
    ['ends later', 30, true],
  ])('a reminder whose programme %s is listed: %s', (_, endsIn, listed) => {
    addReminder('Old', 'Ch', 'ch', NOW - 3 * 60 * MINUTE, NOW + endsIn * MINUTE);
    expect(listReminders().length).toBe(listed ? 1 : 0);
    expect(storedReminders().length).toBe(listed ? 1 : 0);
  });

  it('uses the unsuffixed keys while no connection is set, and each connection its own', () => {
    setReminderConnection(null);
    addReminder('Bare', 'Ch', 'ch', NOW + MINUTE, NOW + 2 * MINUTE);
    expect(localStorage.getItem('velomir-reminders')).toContain('Bare');
    setReminderConnection('a');
    addFollow('Show A', 'ch', 'Ch');
    setReminderConnection('b');
    expect(listReminders()).toEqual([]);
    expect(listFollows()).toEqual([]);
    setReminderConnection('a');
    expect(listFollows().map(({ title }) => title)).toEqual(['Show A']);
  });
});

describe('follows', () => {
  it('makes an id of the creation time and four characters; matches titles case-insensitively', () => {
    const follow = addFollow('  The Late Show ', 'ch', 'Channel');
    expect(follow.id).toMatch(new RegExp(`^follow-${NOW}-[0-9a-z]{4}$`));
    expect(follow.title).toBe('  The Late Show ');
    // The given title is trimmed, the stored one is not: a stored title with spaces never
    // matches through addFollow or isFollowed.
    expect(isFollowed('the late show', 'ch')).toBe(false);
    expect(isFollowed('  THE LATE SHOW ', 'other')).toBe(false);
    const plain = addFollow('Late News', 'ch', 'Channel');
    expect(addFollow('  LATE NEWS  ', 'ch', 'Channel')).toEqual(plain);
    expect(isFollowed('late news ', 'ch')).toBe(true);
    expect(listFollows()).toHaveLength(2);
  });

  it('creates reminders at once only for airings still to come, never twice', () => {
    const programs = [
      program('key', 'Quiz Night', -10),
      program('key', 'quiz night ', 0),
      program('key', 'Quiz Night', 30),
      program('key', 'Movie', 60),
      program('key', 'QUIZ NIGHT', 120),
    ];
    addFollow('Quiz Night', 'm3u-1', 'One');
    expect(createRemindersForTitle('Quiz Night', 'm3u-1', 'One', programs)).toBe(2);
    expect(createRemindersForTitle('Quiz Night', 'm3u-1', 'One', programs)).toBe(0);
    expect(
      storedReminders().map(({ programTitle, startTime }) => [programTitle, startTime]),
    ).toEqual([
      ['Quiz Night', NOW + 30 * MINUTE],
      ['QUIZ NIGHT', NOW + 120 * MINUTE],
    ]);
  });

  it('removing a follow takes its unfired future reminders on its channel only', () => {
    const follow = addFollow('Match', 'a', 'A');
    addReminder('Match', 'A', 'a', NOW + 30 * MINUTE, NOW + 90 * MINUTE);
    addReminder('match ', 'A', 'a', NOW + 60 * MINUTE, NOW + 90 * MINUTE);
    addReminder('Match', 'A', 'a', NOW - 5 * MINUTE, NOW + 90 * MINUTE); // already started
    addReminder('Match', 'B', 'b', NOW + 30 * MINUTE, NOW + 90 * MINUTE); // other channel
    addReminder('Other', 'A', 'a', NOW + 40 * MINUTE, NOW + 90 * MINUTE); // other title
    const fired = addReminder('Match', 'A', 'a', NOW + 2 * MINUTE, NOW + 90 * MINUTE);
    localStorage.setItem(
      `velomir-reminders-${connectionId}`,
      JSON.stringify(
        storedReminders().map((reminder) =>
          reminder.id === fired.id ? { ...reminder, notified: true } : reminder,
        ),
      ),
    );
    removeFollow(follow.id);
    expect(listFollows()).toEqual([]);
    expect(
      listReminders().map(({ channelId, programTitle, startTime }) => [
        channelId,
        programTitle,
        (startTime - NOW) / MINUTE,
      ]),
    ).toEqual([
      ['a', 'Match', -5],
      ['b', 'Match', 30],
      ['a', 'Other', 40],
      ['a', 'Match', 2],
    ]);
  });
});

describe('createRemindersFromFollows', () => {
  const lookup = new Map<string, FollowChannel>([
    ['epg.one', { id: 'm3u-1', name: 'One (lookup name)' }],
    ['m3u-2', { id: 'm3u-2', name: 'Two' }],
  ]);

  it('makes reminders for the future airings of followed titles, in the follows’ order', () => {
    addFollow('Cartoons', 'm3u-2', 'Two');
    addFollow('News', 'm3u-1', 'One');
    addFollow('Gone Channel Show', 'm3u-9', 'Nine');
    const programs = new Map([
      [
        'epg.one',
        [
          program('epg.one', 'News', -5),
          program('epg.one', 'news', 25),
          program('epg.one', 'News', 85),
        ],
      ],
      ['m3u-2', [program('m3u-2', 'Cartoons', 10), program('m3u-2', 'Drama', 40)]],
      ['m3u-9', [program('m3u-9', 'Gone Channel Show', 10)]],
    ]);
    expect(createRemindersFromFollows(programs, lookup)).toBe(3);
    expect(
      storedReminders().map(({ id, programTitle, channelName }) => [id, programTitle, channelName]),
    ).toEqual([
      [reminderId('m3u-2', NOW + 10 * MINUTE), 'Cartoons', 'Two'],
      [reminderId('m3u-1', NOW + 25 * MINUTE), 'news', 'One'],
      [reminderId('m3u-1', NOW + 85 * MINUTE), 'News', 'One'],
    ]);
  });

  it('never duplicates an airing and leaves an existing reminder as it is', () => {
    addFollow('News', 'm3u-1', 'One');
    const byHand = addReminder(
      'News',
      'Hand',
      'm3u-1',
      NOW + 25 * MINUTE,
      NOW + 55 * MINUTE,
      60_000,
    );
    const programs = new Map([
      ['epg.one', [program('epg.one', 'News', 25), program('epg.one', 'News', 85)]],
    ]);
    expect(createRemindersFromFollows(programs, lookup)).toBe(1);
    // A later refresh with one more airing adds only that one.
    programs.set('epg.one', [...(programs.get('epg.one') ?? []), program('epg.one', 'News', 145)]);
    expect(createRemindersFromFollows(programs, lookup)).toBe(1);
    expect(createRemindersFromFollows(programs, lookup)).toBe(0);
    const stored = storedReminders();
    expect(stored).toHaveLength(3);
    expect(stored[0]).toEqual(byHand);
  });

  it('reads nothing else without follows', () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    expect(createRemindersFromFollows(new Map(), lookup)).toBe(0);
    expect(getItem.mock.calls.map(([key]) => key)).toEqual([`velomir-follows-${connectionId}`]);
  });
});

describe('stored lists that cannot be read or written', () => {
  const key = () => `velomir-reminders-${connectionId}`;

  it.each([
    ['text that is not JSON', '{not json'],
    ['JSON of another layout', '{"version":2,"items":[]}'],
  ])('%s reads as empty and is kept until the user changes something', (_, text) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    localStorage.setItem(key(), text);
    localStorage.setItem(
      `velomir-follows-${connectionId}`,
      JSON.stringify([
        {
          id: 'follow-1-abcd',
          title: 'News',
          channelId: 'm3u-1',
          channelName: 'One',
          createdAt: 1,
        },
      ]),
    );
    expect(listReminders()).toEqual([]);
    expect(warn).toHaveBeenCalledWith(
      expect.stringContaining('[Reminders] The stored reminders could not be read'),
    );
    // Automatic work keeps its result in memory only.
    const programs = new Map([['m3u-1', [program('m3u-1', 'News', 30)]]]);
    expect(
      createRemindersFromFollows(programs, new Map([['m3u-1', { id: 'm3u-1', name: 'One' }]])),
    ).toBe(1);
    expect(localStorage.getItem(key())).toBe(text);
    expect(hasReminder('m3u-1', NOW + 30 * MINUTE)).toBe(true);
    // The user's own change saves the list, with what the automatic work made.
    addReminder('Film', 'One', 'm3u-1', NOW + 60 * MINUTE, NOW + 90 * MINUTE);
    expect(storedReminders().map(({ programTitle }) => programTitle)).toEqual(['News', 'Film']);
  });

  it('keeps entries of an unknown shape and writes them back', () => {
    const foreign = { kind: 'series-reminder', seriesId: 7 };
    localStorage.setItem(key(), JSON.stringify([foreign]));
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const reminder = addReminder('Film', 'One', 'm3u-1', NOW + 60 * MINUTE, NOW + 90 * MINUTE);
    expect(listReminders()).toEqual([reminder]);
    expect(JSON.parse(localStorage.getItem(key()) ?? '')).toEqual([reminder, foreign]);
  });

  it('a full storage loses nothing in memory and logs a warning', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const setItem = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    });
    const reminder = addReminder('Film', 'One', 'm3u-1', NOW + 60 * MINUTE, NOW + 90 * MINUTE);
    const follow = addFollow('Film', 'm3u-1', 'One');
    expect(warn).toHaveBeenCalledWith(
      '[Reminders] Could not save the reminders:',
      expect.any(DOMException),
    );
    expect(warn).toHaveBeenCalledWith(
      '[Follow] Could not save the follows:',
      expect.any(DOMException),
    );
    expect(listReminders()).toEqual([reminder]);
    expect(listFollows()).toEqual([follow]);
    // Switching away and back keeps the unsaved lists; once storage takes writes again they land.
    setReminderConnection('elsewhere');
    setReminderConnection(connectionId);
    expect(listFollows()).toEqual([follow]);
    setItem.mockRestore();
    addReminder('Later', 'One', 'm3u-1', NOW + 120 * MINUTE, NOW + 150 * MINUTE);
    expect(storedReminders().map(({ programTitle }) => programTitle)).toEqual(['Film', 'Later']);
  });
});

describe('change signal', () => {
  it('tells listeners once after a step of changes', async () => {
    const listener = vi.fn();
    const unsubscribe = onRemindersChange(listener);
    addReminder('A', 'One', 'm3u-1', NOW + MINUTE, NOW + 2 * MINUTE);
    addFollow('A', 'm3u-1', 'One');
    expect(listener).not.toHaveBeenCalled();
    await Promise.resolve();
    expect(listener).toHaveBeenCalledTimes(1);
    unsubscribe();
  });
});

describe('reminders on shifted guide times', () => {
  const HOUR = 60 * MINUTE;
  // m3u-1 is moved by its shift and the offset; m3u-2 is not moved; m3u-9 is not listed.
  const shifts = (one: number) => (channelId: string) => ({ 'm3u-1': one, 'm3u-2': 0 })[channelId];
  afterEach(() => {
    alignReminderShifts(() => undefined);
  });

  it('takes the shift of the times it is made from, and moves with it when it changes', () => {
    alignReminderShifts(shifts(HOUR));
    // Made from the moved guide: the guide says 19:00, the channel shows it at 20:00.
    const moved = addReminder('News', 'One', 'm3u-1', NOW + 2 * HOUR, NOW + 3 * HOUR);
    addReminder('Film', 'Two', 'm3u-2', NOW + HOUR, NOW + 2 * HOUR);
    addReminder('Gone', 'Nine', 'm3u-9', NOW + HOUR, NOW + 2 * HOUR);
    addFollow('Cartoons', 'm3u-1', 'One');
    createRemindersFromFollows(
      new Map([['one', [program('one', 'Cartoons', 240)]]]),
      new Map([['one', { id: 'm3u-1', name: 'One' }]]),
    );
    expect(storedReminders().map((entry) => entry.guideShiftMs)).toEqual([
      HOUR,
      undefined,
      undefined,
      HOUR,
    ]);

    // The offset goes half an hour earlier: m3u-1's reminders follow, the others stay.
    alignReminderShifts(shifts(HOUR / 2));
    const after = storedReminders();
    expect(after.map(({ id, startTime, endTime }) => [id, startTime, endTime])).toEqual([
      [reminderId('m3u-1', NOW + 1.5 * HOUR), NOW + 1.5 * HOUR, NOW + 2.5 * HOUR],
      [reminderId('m3u-2', NOW + HOUR), NOW + HOUR, NOW + 2 * HOUR],
      [reminderId('m3u-9', NOW + HOUR), NOW + HOUR, NOW + 2 * HOUR],
      [reminderId('m3u-1', NOW + 3.5 * HOUR), NOW + 3.5 * HOUR, NOW + 4 * HOUR],
    ]);
    expect(after[0]).toMatchObject({ programTitle: 'News', guideShiftMs: HOUR / 2 });
    expect(hasReminder('m3u-1', moved.startTime)).toBe(false);
    // It fires by the moved time.
    expect(isReminderDue(after[0]!, NOW + 1.5 * HOUR - 4 * MINUTE)).toBe(true);
    expect(isReminderDue(after[0]!, NOW + 2 * HOUR - 4 * MINUTE)).toBe(false);

    // Back to the guide's own times, and the field goes.
    alignReminderShifts(shifts(0));
    expect(storedReminders()[0]).toEqual({
      ...moved,
      id: reminderId('m3u-1', NOW + HOUR),
      startTime: NOW + HOUR,
      endTime: NOW + 2 * HOUR,
      guideShiftMs: undefined,
    });
  });

  it('moves a reminder kept from before shifts by the whole shift, and keeps the first of two that meet', () => {
    const made = (startTime: number, shift?: number) => ({
      id: reminderId('m3u-1', startTime),
      programTitle: 'News',
      channelName: 'One',
      channelId: 'm3u-1',
      startTime,
      endTime: startTime + HOUR,
      leadTime: 300_000,
      notified: false,
      ...(shift === undefined ? {} : { guideShiftMs: shift }),
    });
    // The same airing twice: once from before the channel was shifted, once from after.
    localStorage.setItem(
      `velomir-reminders-${connectionId}`,
      JSON.stringify([made(NOW + HOUR), made(NOW, -HOUR)]),
    );
    alignReminderShifts(shifts(-HOUR));
    expect(storedReminders()).toEqual([made(NOW, -HOUR)]);
    const untouched = localStorage.getItem(`velomir-reminders-${connectionId}`);
    alignReminderShifts(shifts(-HOUR));
    expect(localStorage.getItem(`velomir-reminders-${connectionId}`)).toBe(untouched);
  });
});
