// Reminders (one airing) and follows (one title on one channel), stored per connection. Every
// operation reads the list, changes it and writes it back in one step on the page thread, so a
// periodic check and a user action never interleave inside one operation. Times are
// milliseconds since the epoch.
import type { Program } from '../guide-data/program';
import { PerConnectionKey } from '../sources/connection-registry';
import { onReminderConnectionChange } from './reminder-connection';
import { createStoredList, type WriteCause } from './stored-list';

/** How long before its start a reminder is due, unless the caller chose otherwise. */
export const reminderLeadTime = 300_000;
export const reminderCheckInterval = 30_000;
/** A reminder first reached this long after its start is too late to announce. */
export const reminderFiringWindow = 120_000;
/** Reminders are listed until this long after their programme ended. */
export const reminderPruneAge = 3_600_000;

export interface Reminder {
  /** `reminderId` of the channel and the start time. */
  id: string;
  programTitle: string;
  channelName: string;
  /** The channel's `id`, not its guide key. */
  channelId: string;
  startTime: number;
  endTime: number;
  leadTime: number;
  /** True once the reminder fired, or its firing was attempted. */
  notified: boolean;
  /**
   * How far the channel's guide times were moved (its time shift and the connection's offset)
   * when these times were taken, in milliseconds; absent for none.
   */
  guideShiftMs?: number;
}

export interface Follow {
  /** `follow-`, the creation time, `-` and four random characters. */
  id: string;
  /** As the user followed it: case and spacing unchanged. */
  title: string;
  channelId: string;
  channelName: string;
  createdAt: number;
}

/** A channel as `createRemindersFromFollows` looks it up by guide key. */
export interface FollowChannel {
  id: string;
  name: string;
}

export function reminderId(channelId: string, startTime: number): string {
  return `${channelId}-${startTime}`;
}

/** A channel's guide time shift in milliseconds; undefined for a channel not in the list. */
export type ChannelShiftLookup = (channelId: string) => number | undefined;

// The shifts of the channels shown now: the programmes a reminder is made from carry them.
let currentShiftOf: ChannelShiftLookup = () => undefined;

/** The shift a reminder of the channel made now is taken with, as the record holds it. */
function shiftField(channelId: string): Pick<Reminder, 'guideShiftMs'> {
  const shift = currentShiftOf(channelId) ?? 0;
  return shift === 0 ? {} : { guideShiftMs: shift };
}

function takenShift(reminder: Reminder): number {
  return isTime(reminder.guideShiftMs) ? reminder.guideShiftMs : 0;
}

const isText = (value: unknown): value is string => typeof value === 'string';
const isTime = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);

function readReminder(value: unknown): Reminder | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Partial<Record<keyof Reminder, unknown>>;
  if (!isText(entry.channelId) || !isTime(entry.startTime) || !isTime(entry.endTime)) return null;
  const id = reminderId(entry.channelId, entry.startTime);
  // The stored object itself when it is whole (the usual case: no copy on every read); fields a
  // newer version adds ride along untouched either way.
  if (
    entry.id === id &&
    isText(entry.programTitle) &&
    isText(entry.channelName) &&
    isTime(entry.leadTime) &&
    typeof entry.notified === 'boolean'
  ) {
    return value as Reminder;
  }
  return {
    ...value,
    id,
    programTitle: isText(entry.programTitle) ? entry.programTitle : '',
    channelName: isText(entry.channelName) ? entry.channelName : '',
    channelId: entry.channelId,
    startTime: entry.startTime,
    endTime: entry.endTime,
    leadTime: isTime(entry.leadTime) ? entry.leadTime : reminderLeadTime,
    notified: entry.notified === true,
  };
}

function readFollow(value: unknown): Follow | null {
  if (typeof value !== 'object' || value === null) return null;
  const entry = value as Partial<Record<keyof Follow, unknown>>;
  if (!isText(entry.id) || !isText(entry.title) || !isText(entry.channelId)) return null;
  return {
    ...value,
    id: entry.id,
    title: entry.title,
    channelId: entry.channelId,
    channelName: isText(entry.channelName) ? entry.channelName : '',
    createdAt: isTime(entry.createdAt) ? entry.createdAt : 0,
  };
}

const reminderList = createStoredList<Reminder>({
  baseKey: PerConnectionKey.reminders,
  logPrefix: '[Reminders]',
  noun: 'reminders',
  readEntry: readReminder,
});

const followList = createStoredList<Follow>({
  baseKey: PerConnectionKey.follows,
  logPrefix: '[Follow]',
  noun: 'follows',
  readEntry: readFollow,
});

// Views that mark programmes (the guide grid) redraw when either list changes or the
// connection switches. They hear of it after the current step: a view that lists reminders while
// it draws may prune some, and must not be told so in the middle of drawing.
const changeListeners = new Set<() => void>();
let changeCount = 0;
let changeQueued = false;

function changed(): void {
  if (changeQueued) return;
  changeQueued = true;
  queueMicrotask(() => {
    changeQueued = false;
    changeCount += 1;
    for (const listener of changeListeners) listener();
  });
}

onReminderConnectionChange(changed);

/** Called after every change of the reminders or follows of the current connection. */
export function onRemindersChange(listener: () => void): () => void {
  changeListeners.add(listener);
  return () => {
    changeListeners.delete(listener);
  };
}

/** Rises with every change; a view's cue to list again. */
export function remindersVersion(): number {
  return changeCount;
}

function writeReminders(list: readonly Reminder[], cause: WriteCause): void {
  reminderList.write(list, cause);
  changed();
}

function writeFollows(list: readonly Follow[], cause: WriteCause): void {
  followList.write(list, cause);
  changed();
}

/** The lower-cased, trimmed form that follows and programmes are matched by. */
export function titleMatchKey(title: string): string {
  return title.toLowerCase().trim();
}

export function addReminder(
  programTitle: string,
  channelName: string,
  channelId: string,
  startTime: number,
  endTime: number,
  leadTime: number = reminderLeadTime,
): Reminder {
  const list = reminderList.read();
  const id = reminderId(channelId, startTime);
  const existing = list.find((reminder) => reminder.id === id);
  if (existing !== undefined) return existing;
  const reminder: Reminder = {
    id,
    programTitle,
    channelName,
    channelId,
    startTime,
    endTime,
    leadTime,
    notified: false,
    ...shiftField(channelId),
  };
  writeReminders([...list, reminder], 'user');
  return reminder;
}

export function removeReminder(id: string): void {
  writeReminders(
    reminderList.read().filter((reminder) => reminder.id !== id),
    'user',
  );
}

export function hasReminder(channelId: string, startTime: number): boolean {
  const id = reminderId(channelId, startTime);
  return reminderList.read().some((reminder) => reminder.id === id);
}

/** The reminders, less those whose programme ended more than an hour ago. */
export function listReminders(): Reminder[] {
  const list = reminderList.read();
  const oldestEnd = Date.now() - reminderPruneAge;
  const kept = list.filter((reminder) => reminder.endTime > oldestEnd);
  if (kept.length !== list.length) writeReminders(kept, 'automatic');
  return kept;
}

const idCharacters = '0123456789abcdefghijklmnopqrstuvwxyz';

function followId(createdAt: number): string {
  let suffix = '';
  for (let index = 0; index < 4; index++) {
    suffix += idCharacters[Math.floor(Math.random() * idCharacters.length)] ?? '0';
  }
  return `follow-${createdAt}-${suffix}`;
}

// A follow is found by the given title trimmed and lower-cased against the stored title
// lower-cased only: the stored one keeps the spacing the user followed it with.
function findFollow(list: readonly Follow[], title: string, channelId: string): Follow | undefined {
  const wanted = titleMatchKey(title);
  return list.find(
    (follow) => follow.channelId === channelId && follow.title.toLowerCase() === wanted,
  );
}

export function addFollow(title: string, channelId: string, channelName: string): Follow {
  const list = followList.read();
  const existing = findFollow(list, title, channelId);
  if (existing !== undefined) return existing;
  const createdAt = Date.now();
  const follow: Follow = { id: followId(createdAt), title, channelId, channelName, createdAt };
  writeFollows([...list, follow], 'user');
  return follow;
}

/** Also takes away the show's reminders on that channel that are still to come and unfired. */
export function removeFollow(id: string): void {
  const follows = followList.read();
  const follow = follows.find((entry) => entry.id === id);
  if (follow !== undefined) {
    const title = titleMatchKey(follow.title);
    const now = Date.now();
    const reminders = reminderList.read();
    const kept = reminders.filter(
      (reminder) =>
        reminder.channelId !== follow.channelId ||
        titleMatchKey(reminder.programTitle) !== title ||
        reminder.startTime <= now ||
        reminder.notified,
    );
    if (kept.length !== reminders.length) writeReminders(kept, 'user');
  }
  writeFollows(
    follows.filter((entry) => entry.id !== id),
    'user',
  );
}

export function isFollowed(title: string, channelId: string): boolean {
  return findFollow(followList.read(), title, channelId) !== undefined;
}

export function listFollows(): Follow[] {
  return [...followList.read()];
}

/** The index of the first programme starting after `time`; programmes are ordered by start. */
function firstStartingAfter(programs: readonly Program[], time: number): number {
  let low = 0;
  let high = programs.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if ((programs[middle]?.startTime ?? Infinity) > time) high = middle;
    else low = middle + 1;
  }
  return low;
}

function newReminder(program: Program, channelId: string, channelName: string): Reminder {
  return {
    id: reminderId(channelId, program.startTime),
    programTitle: program.title,
    channelName,
    channelId,
    startTime: program.startTime,
    endTime: program.endTime,
    leadTime: reminderLeadTime,
    notified: false,
    ...shiftField(channelId),
  };
}

/**
 * Appends a reminder for every future airing of the title among the programmes that has none
 * yet; returns how many it made. The detail panel calls it right after the user follows a show.
 */
export function createRemindersForTitle(
  title: string,
  channelId: string,
  channelName: string,
  programs: readonly Program[],
): number {
  const list = reminderList.read();
  const ids = new Set(list.map((reminder) => reminder.id));
  const wanted = titleMatchKey(title);
  const now = Date.now();
  const added: Reminder[] = [];
  for (const program of programs) {
    if (program.startTime <= now || titleMatchKey(program.title) !== wanted) continue;
    const id = reminderId(channelId, program.startTime);
    if (ids.has(id)) continue;
    added.push(newReminder(program, channelId, channelName));
    ids.add(id);
  }
  if (added.length > 0) writeReminders([...list, ...added], 'user');
  return added.length;
}

/**
 * After a guide load: a reminder for every future airing of every followed title on its channel,
 * unless that airing has one already (which is then left as it is). Returns how many it made.
 */
export function createRemindersFromFollows(
  programsByGuideKey: ReadonlyMap<string, readonly Program[]>,
  channelsByGuideKey: ReadonlyMap<string, FollowChannel>,
): number {
  const follows = followList.read();
  if (follows.length === 0) return 0;
  const list = reminderList.read();
  const ids = new Set(list.map((reminder) => reminder.id));
  const guideKeyOf = new Map<string, string>();
  for (const [key, channel] of channelsByGuideKey) guideKeyOf.set(channel.id, key);

  // Each channel's future programmes are scanned once, whatever the number of its follows: the
  // airings are grouped by matched title, then handed out in the follows' order.
  const wantedTitles = new Map<string, Set<string>>();
  for (const follow of follows) {
    const key = guideKeyOf.get(follow.channelId);
    if (key === undefined) continue;
    let titles = wantedTitles.get(key);
    if (titles === undefined) wantedTitles.set(key, (titles = new Set()));
    titles.add(titleMatchKey(follow.title));
  }
  const now = Date.now();
  const airings = new Map<string, Map<string, Program[]>>();
  for (const [key, titles] of wantedTitles) {
    const programs = programsByGuideKey.get(key);
    if (programs === undefined) continue;
    const byTitle = new Map<string, Program[]>();
    for (let index = firstStartingAfter(programs, now); index < programs.length; index++) {
      const program = programs[index];
      if (program === undefined || program.startTime <= now) continue;
      const title = titleMatchKey(program.title);
      if (!titles.has(title)) continue;
      const found = byTitle.get(title);
      if (found === undefined) byTitle.set(title, [program]);
      else found.push(program);
    }
    airings.set(key, byTitle);
  }

  const added: Reminder[] = [];
  for (const follow of follows) {
    const key = guideKeyOf.get(follow.channelId);
    if (key === undefined) continue;
    const programs = airings.get(key)?.get(titleMatchKey(follow.title));
    if (programs === undefined) continue;
    for (const program of programs) {
      const id = reminderId(follow.channelId, program.startTime);
      if (ids.has(id)) continue;
      added.push(newReminder(program, follow.channelId, follow.channelName));
      ids.add(id);
    }
  }
  if (added.length > 0) writeReminders([...list, ...added], 'automatic');
  return added.length;
}

/**
 * Keeps the reminders on the guide's moved times. Each reminder of a listed channel whose shift
 * changed since its times were taken moves by the difference, in one write; reminders made later
 * take the shifts given here. Called whenever the channels or the connection's offset change.
 * Should two reminders land on one airing, the first is kept.
 */
export function alignReminderShifts(shiftOf: ChannelShiftLookup): void {
  currentShiftOf = shiftOf;
  const list = reminderList.read();
  if (list.length === 0) return;
  const ids = new Set<string>();
  const aligned: Reminder[] = [];
  let changedAny = false;
  for (const reminder of list) {
    const wanted = shiftOf(reminder.channelId);
    const taken = takenShift(reminder);
    let next = reminder;
    if (wanted !== undefined && wanted !== taken) {
      const by = wanted - taken;
      const { guideShiftMs: _taken, ...rest } = reminder;
      next = {
        ...rest,
        id: reminderId(reminder.channelId, reminder.startTime + by),
        startTime: reminder.startTime + by,
        endTime: reminder.endTime + by,
        ...(wanted === 0 ? {} : { guideShiftMs: wanted }),
      };
      changedAny = true;
    }
    if (ids.has(next.id)) {
      changedAny = true;
      continue;
    }
    ids.add(next.id);
    aligned.push(next);
  }
  if (changedAny) writeReminders(aligned, 'automatic');
}

/** Marks the given reminders notified in one write; the checks' bookkeeping. */
export function markRemindersNotified(ids: ReadonlySet<string>): void {
  if (ids.size === 0) return;
  writeReminders(
    reminderList
      .read()
      .map((reminder) =>
        ids.has(reminder.id) && !reminder.notified ? { ...reminder, notified: true } : reminder,
      ),
    'automatic',
  );
}

/** The stored list as it is, unpruned: what a check looks at. */
export function readReminders(): readonly Reminder[] {
  return reminderList.read();
}
