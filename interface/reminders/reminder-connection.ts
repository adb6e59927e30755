// The connection that reminders, follows and the notification history belong to. One value for
// all three, so they always switch together; null until the lifecycle sets one, and then the
// unsuffixed keys are used.
let connectionId: string | null = null;
const listeners = new Set<() => void>();

/** null goes back to the unsuffixed keys (the state before any connection was chosen). */
export function setReminderConnection(id: string | null): void {
  if (id === connectionId) return;
  connectionId = id;
  for (const listener of listeners) listener();
}

export function reminderConnection(): string | null {
  return connectionId;
}

/** Called after every switch; returns the operation that unsubscribes. */
export function onReminderConnectionChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
