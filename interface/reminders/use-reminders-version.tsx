// The reminders' change count as React state: a view that shows reminder or follow marks lists
// them again whenever it rises.
import { useSyncExternalStore } from 'react';
import { onRemindersChange, remindersVersion } from './reminders';

export function useRemindersVersion(): number {
  return useSyncExternalStore(onRemindersChange, remindersVersion);
}
