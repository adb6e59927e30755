// A JSON array in local storage under a per-connection key, with the copy in memory as the
// authority whenever storage cannot keep up:
// - a write that fails (storage full, storage refused) logs a warning and keeps the change in
//   memory, so nothing the user did is lost while the page runs;
// - text that cannot be read (not JSON, not an array) reads as an empty list and is left in place
//   until the user changes something: a version that wrote another layout gets it back intact
//   rather than an empty list saved by the automatic work (checks, pruning, new airings);
// - entries of an array that do not have this version's shape are kept aside and written back
//   after the readable ones, so they survive too.
// Storage changed by someone else (another page of the same origin, a test) is noticed by
// comparing its text with the text last seen, and then read afresh.
import { perConnectionKey, type PerConnectionKey } from '../sources/connection-registry';
import { reminderConnection } from './reminder-connection';

export interface StoredListOptions<T> {
  baseKey: PerConnectionKey;
  /** The console prefix of the warnings, such as "[Reminders]". */
  logPrefix: string;
  /** What the list holds, in the warnings' words ("reminders"). */
  noun: string;
  /** This version's form of a stored entry, or null when it cannot be read as one. */
  readEntry: (value: unknown) => T | null;
}

/** Who caused a write: only the user's own changes may replace text that could not be read. */
export type WriteCause = 'user' | 'automatic';

export interface StoredList<T> {
  /** The list of the current connection; the caller must not change the array it is given. */
  read: () => readonly T[];
  write: (list: readonly T[], cause: WriteCause) => void;
}

interface Copy<T> {
  /** The stored text as last seen (null: nothing stored). */
  storedText: string | null;
  list: readonly T[];
  /** Stored entries this version cannot read, written back unchanged. */
  foreign: unknown[];
  /** The stored text is unreadable and no user change has replaced it yet. */
  keepStoredText: boolean;
}

function storedTextOf(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function createStoredList<T>(options: StoredListOptions<T>): StoredList<T> {
  // One copy per key, so switching away and back keeps what could not be saved.
  const copies = new Map<string, Copy<T>>();

  function parse(text: string | null): Copy<T> {
    const copy: Copy<T> = { storedText: text, list: [], foreign: [], keepStoredText: false };
    if (text === null || text === '') return copy;
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = undefined;
    }
    if (!Array.isArray(parsed)) {
      console.warn(
        `${options.logPrefix} The stored ${options.noun} could not be read; starting from an empty list and leaving the stored text as it is until it changes.`,
      );
      copy.keepStoredText = true;
      return copy;
    }
    const list: T[] = [];
    for (const value of parsed) {
      const entry = options.readEntry(value);
      if (entry === null) copy.foreign.push(value);
      else list.push(entry);
    }
    if (copy.foreign.length > 0) {
      console.warn(
        `${options.logPrefix} ${copy.foreign.length} stored ${options.noun} could not be read; they are kept as they are.`,
      );
    }
    copy.list = list;
    return copy;
  }

  function currentCopy(): [string, Copy<T>] {
    const key = perConnectionKey(options.baseKey, reminderConnection());
    const text = storedTextOf(key);
    let copy = copies.get(key);
    if (copy?.storedText !== text) {
      copy = parse(text);
      copies.set(key, copy);
    }
    return [key, copy];
  }

  return {
    read: () => currentCopy()[1].list,

    write(list, cause) {
      const [key, copy] = currentCopy();
      copy.list = list;
      if (copy.keepStoredText && cause === 'automatic') return;
      const text = JSON.stringify(copy.foreign.length > 0 ? [...list, ...copy.foreign] : list);
      try {
        localStorage.setItem(key, text);
      } catch (error) {
        console.warn(`${options.logPrefix} Could not save the ${options.noun}:`, error);
        return;
      }
      copy.storedText = text;
      copy.keepStoredText = false;
    },
  };
}
