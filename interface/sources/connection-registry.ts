// The saved connections, which one is active, and the per-connection storage key scheme.
// Everything is read afresh from local storage on each call; the only thing held in memory is
// the provider passwords (connection-passwords.ts), which never go into `velomir-connections`.
import { defaultConnectionNames, type Connection } from './connection';
import {
  forgetPassword,
  keepPassword,
  loadPasswords,
  passwordOf,
  storedPasswordOf,
} from './connection-passwords';
import { readStoredJson } from './stored-json';

export const StorageKey = {
  connections: 'velomir-connections',
  activeConnection: 'velomir-active-connection',
  /** The single-connection layout; read only by the migration. */
  legacyConnection: 'velomir-connection',
} as const;

/** Base keys of the lists kept apart per connection. */
export const PerConnectionKey = {
  favorites: 'velomir-favorites',
  filters: 'velomir-filters',
  recentlyWatched: 'velomir-recently-watched',
  reminders: 'velomir-reminders',
  follows: 'velomir-follows',
  notificationHistory: 'velomir-notification-history',
} as const;
export type PerConnectionKey = (typeof PerConnectionKey)[keyof typeof PerConnectionKey];

// Notification history stayed out of the single-connection layout's migration.
const migratedKeys: readonly PerConnectionKey[] = [
  PerConnectionKey.favorites,
  PerConnectionKey.filters,
  PerConnectionKey.recentlyWatched,
  PerConnectionKey.reminders,
  PerConnectionKey.follows,
];

/** The key of a per-connection list; the base key alone while no connection is set. */
export function perConnectionKey(baseKey: PerConnectionKey, connectionId: string | null): string {
  return connectionId === null ? baseKey : `${baseKey}-${connectionId}`;
}

function passwordIn(record: object): string | undefined {
  return 'password' in record && typeof record.password === 'string' ? record.password : undefined;
}

function withoutPassword(record: Connection): Connection {
  const { password: _password, ...rest } = record as Connection & { password?: unknown };
  return rest as Connection;
}

/** The list as stored: records of an older layout may still carry their password. */
function readStoredList(): Connection[] {
  const parsed = readStoredJson(StorageKey.connections);
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(
    (record: unknown): record is Connection => typeof record === 'object' && record !== null,
  );
}

function writeStoredList(list: readonly Connection[]): void {
  localStorage.setItem(StorageKey.connections, JSON.stringify(list));
}

/** The form a record takes in the stored list, given the record stored before under its id. */
function listedForm(connection: Connection, before: Connection | undefined): Connection {
  const password = passwordIn(connection);
  if (password === undefined) return connection;
  // A password an older layout left in the list stays there until the credential store has
  // taken it: dropping it first would lose it whenever the store is unreachable.
  if (
    before !== undefined &&
    passwordIn(before) === password &&
    storedPasswordOf(connection.id) !== password
  ) {
    return connection;
  }
  return withoutPassword(connection);
}

function dropListedPassword(connectionId: string, password: string): void {
  try {
    const list = readStoredList();
    const index = list.findIndex((record) => record.id === connectionId);
    const record = list[index];
    if (record === undefined || passwordIn(record) !== password) return;
    list[index] = withoutPassword(record);
    writeStoredList(list);
  } catch (error) {
    console.warn('[Credentials] Could not remove a moved password from the list:', error);
  }
}

/** Hands the record's password to the credential store, after the list has been written. */
function commitPassword(connection: Connection, before: Connection | undefined): void {
  const password = passwordIn(connection);
  if (password === undefined) {
    if (passwordOf(connection.id) !== undefined) void forgetPassword(connection.id);
    return;
  }
  const listedCopy = before === undefined ? undefined : passwordIn(before);
  void keepPassword(connection.id, password).then((inStore) => {
    if (inStore && listedCopy === password) dropListedPassword(connection.id, password);
  });
}

/**
 * Reads the saved passwords of the listed connections from the host's credential store, once at
 * start and before the migration, so that the registry's reads can stay synchronous.
 */
export function loadConnectionPasswords(): Promise<void> {
  return loadPasswords(readStoredList().map((record) => record.id));
}

export function listConnections(): Connection[] {
  return readStoredList().map((record) => {
    const password = passwordOf(record.id);
    return password === undefined ? record : ({ ...record, password } as Connection);
  });
}

export function saveConnectionList(list: readonly Connection[]): void {
  const before = new Map(readStoredList().map((record) => [record.id, record]));
  writeStoredList(list.map((record) => listedForm(record, before.get(record.id))));
  for (const record of list) commitPassword(record, before.get(record.id));
}

export function getActiveConnectionId(): string | null {
  return localStorage.getItem(StorageKey.activeConnection);
}

export function setActiveConnectionId(connectionId: string): void {
  localStorage.setItem(StorageKey.activeConnection, connectionId);
}

export function getActiveConnection(): Connection | null {
  const activeId = getActiveConnectionId();
  if (activeId === null) return null;
  return listConnections().find((record) => record.id === activeId) ?? null;
}

/** Adds the record, or replaces the one with its id in place, and makes it active. */
export function saveConnection(connection: Connection): void {
  const list = readStoredList();
  const index = list.findIndex((record) => record.id === connection.id);
  const before = list[index];
  const listed = listedForm(connection, before);
  if (index === -1) list.push(listed);
  else list[index] = listed;
  writeStoredList(list);
  commitPassword(connection, before);
  setActiveConnectionId(connection.id);
}

export function deleteConnection(connectionId: string): void {
  const remaining = readStoredList().filter((record) => record.id !== connectionId);
  writeStoredList(remaining);
  if (getActiveConnectionId() === connectionId) {
    const first = remaining[0];
    if (first === undefined) localStorage.removeItem(StorageKey.activeConnection);
    else setActiveConnectionId(first.id);
  }
  deleteConnectionData(connectionId);
  void forgetPassword(connectionId);
}

/** Removes the connection's per-connection lists. Its guide cache is kept. */
export function deleteConnectionData(connectionId: string): void {
  for (const baseKey of Object.values(PerConnectionKey)) {
    localStorage.removeItem(perConnectionKey(baseKey, connectionId));
  }
}

function hostOf(url: string): string | undefined {
  try {
    return new URL(url).hostname || undefined;
  } catch {
    return undefined;
  }
}

export function connectionDisplayName(connection: Connection): string {
  const defaultNames: readonly string[] = Object.values(defaultConnectionNames);
  if (connection.name && !defaultNames.includes(connection.name)) return connection.name;
  switch (connection.type) {
    case 'xtream':
      return hostOf(connection.server) ?? connection.server;
    case 'm3u':
      return hostOf(connection.playlistUrl) ?? defaultConnectionNames.m3u;
    case 'free':
      return `Free - ${connection.countries.map((code) => code.toUpperCase()).join(', ')}`;
  }
}

/** Moves the single-connection layout into the list, once; runs before the active id is read. */
export function migrateLegacyConnection(): void {
  if (localStorage.getItem(StorageKey.connections) !== null) return;
  const legacy = localStorage.getItem(StorageKey.legacyConnection);
  if (legacy === null) return;
  try {
    const connection = JSON.parse(legacy) as Connection;
    // The single-connection layout kept its password in storage. Listed as an older record's
    // password, it leaves storage only once the credential store holds it, so a run without a
    // store loses nothing.
    writeStoredList([listedForm(connection, connection)]);
    commitPassword(connection, connection);
    setActiveConnectionId(connection.id);
    for (const baseKey of migratedKeys) {
      const value = localStorage.getItem(baseKey);
      if (value === null) continue;
      localStorage.setItem(perConnectionKey(baseKey, connection.id), value);
      localStorage.removeItem(baseKey);
    }
    localStorage.removeItem(StorageKey.legacyConnection);
    console.log(
      `[Migration] Migrated single connection "${connection.name}" to multi-account format`,
    );
  } catch (error) {
    console.warn('[Migration] Failed to migrate old connection:', error);
  }
}
