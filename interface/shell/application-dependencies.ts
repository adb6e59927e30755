// The root's dependencies as the product wires them.
import { guideStore } from '../catalog/guide-store';
import { addRecentChannel, setRecentListConnection } from '../catalog/user-lists';
import { readCachedGuide } from '../guide-data/guide-cache';
import {
  deleteConnection,
  getActiveConnection,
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
import type { RootDependencies } from './application-root';

const HOUR = 3_600_000;

export const productDependencies: RootDependencies = {
  listConnections,
  getActiveConnection,
  setActiveConnectionId,
  saveConnection,
  deleteConnection,
  loadChannels: (connection, signal) => loadChannels(connection, undefined, signal),
  loadGuide: (connection, onProgress) => loadGuide(connection, onProgress),
  readCachedGuide: (connectionId) => {
    // The grid's span, and an hour either side, is decoded first; the rest follows.
    const now = Date.now();
    return readCachedGuide(
      undefined,
      connectionId,
      guideCountOf(listConnections().find(({ id }) => id === connectionId)),
      { start: gridStart(now) - HOUR, end: gridEnd(now) + HOUR },
    );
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
