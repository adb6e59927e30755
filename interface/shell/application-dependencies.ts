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
import { loadChannels, loadGuide } from '../sources/load-source';
import type { ReminderHooks, RootDependencies } from './application-root';

// Reminders and follows are not built yet: until they are, there is nothing to switch or check.
const noReminders: ReminderHooks = {
  setReminderConnection: () => undefined,
  startReminderChecks: () => undefined,
  stopReminderChecks: () => undefined,
  createRemindersFromFollows: () => 0,
};

export const productDependencies: RootDependencies = {
  listConnections,
  getActiveConnection,
  setActiveConnectionId,
  saveConnection,
  deleteConnection,
  loadChannels: (connection) => loadChannels(connection),
  loadGuide: (connection, onProgress) => loadGuide(connection, onProgress),
  readCachedGuide: (connectionId) => readCachedGuide(undefined, connectionId),
  guideStore,
  setRecentListConnection,
  addRecentChannel,
  reminders: noReminders,
  // The update service comes with its own work; until then there is never an update.
  checkForUpdate: () => Promise.resolve(null),
};
