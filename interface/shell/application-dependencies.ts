// The root's dependencies as the product wires them.
import { guideStore } from '../catalog/guide-store';
import { addRecentChannel, setRecentListConnection } from '../catalog/user-lists';
import { readCachedGuide } from '../guide-data/guide-cache';
import {
  deleteConnection,
  getActiveConnection,
  getActiveConnectionId,
  listConnections,
  saveConnection,
  setActiveConnectionId,
} from '../sources/connection-registry';
import { setReminderConnection } from '../reminders/reminder-connection';
import { startReminderChecks, stopReminderChecks } from '../reminders/reminder-checks';
import { alignReminderShifts, createRemindersFromFollows } from '../reminders/reminders';
import { gridEnd, gridStart } from '../guide/time-grid';
import { guideCountOf } from '../sources/guide-list';
import { loadChannels, loadGuide } from '../sources/load-source';
import { checkForUpdate } from '../updates/update-check';
import type { ProgramsByGuideKey } from '../sources/channel';
import type { RootDependencies } from './application-root';

const HOUR = 3_600_000;

function readGuideOf(connectionId: string): Promise<ProgramsByGuideKey | null> {
  // The grid's span, and an hour either side, is decoded first; the rest follows.
  const now = Date.now();
  return readCachedGuide(
    undefined,
    connectionId,
    guideCountOf(listConnections().find(({ id }) => id === connectionId)),
    { start: gridStart(now) - HOUR, end: gridEnd(now) + HOUR },
  );
}

let earlyRead: { connectionId: string; guide: Promise<ProgramsByGuideKey | null> } | null = null;

/**
 * Starts reading the active connection's cached guide while the page still prepares (the stored
 * passwords take a while); the first connect to that connection takes the result.
 */
export function readActiveGuideEarly(): void {
  const connectionId = getActiveConnectionId();
  if (connectionId === null || earlyRead !== null) return;
  if (!listConnections().some(({ id }) => id === connectionId)) return;
  const guide = readGuideOf(connectionId);
  guide.catch(() => undefined);
  earlyRead = { connectionId, guide };
}

export const productDependencies: RootDependencies = {
  listConnections,
  getActiveConnection,
  setActiveConnectionId,
  saveConnection,
  deleteConnection,
  loadChannels: (connection, signal) => loadChannels(connection, undefined, signal),
  loadGuide: (connection, onProgress) => loadGuide(connection, onProgress),
  readCachedGuide: (connectionId) => {
    const early = earlyRead;
    earlyRead = null;
    return early?.connectionId === connectionId ? early.guide : readGuideOf(connectionId);
  },
  guideStore,
  setRecentListConnection,
  addRecentChannel,
  reminders: {
    setReminderConnection,
    startReminderChecks,
    stopReminderChecks,
    createRemindersFromFollows,
    alignReminderShifts,
  },
  // A failed start-up check shows nothing: it counts as no update.
  checkForUpdate: async () => {
    const result = await checkForUpdate();
    return result.status === 'available' ? result.update.version : null;
  },
};
