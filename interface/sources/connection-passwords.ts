// Provider passwords, as the synchronous registry sees them. The host's credential store answers
// asynchronously, so the stored passwords are read once at start and held here, and every change
// is written to the host in the background, one write after the other. Nothing in this file ever
// puts a password into page storage or a log line.
import { errorMessage } from '../native/error-message';
import { deleteSecret, readSecret, readSecrets, saveSecret } from '../native/credentials';
import { isInsideShell } from '../native/presence';

const StoreState = {
  unknown: 'unknown',
  available: 'available',
  unavailable: 'unavailable',
} as const;
type StoreState = (typeof StoreState)[keyof typeof StoreState];

/** Every password known in this run, by connection id. */
const passwords = new Map<string, string>();
/** What the credential store is known to hold, so an unchanged password is not written again. */
const stored = new Map<string, string>();
let storeState: StoreState = StoreState.unknown;
let writes: Promise<unknown> = Promise.resolve();

// Any key works for asking whether the store answers at all.
const PROBE_KEY = 'velomir-credential-check';
// The host refuses keys outside this length, and would fail the whole batch for one of them.
const MAX_KEY_LENGTH = 256;

function enqueue<T>(write: () => Promise<T>): Promise<T> {
  const run = writes.then(write);
  writes = run.catch(() => undefined);
  return run;
}

/** Reads the stored passwords of these connections into memory; called once, at start. */
export async function loadPasswords(connectionIds: readonly string[]): Promise<void> {
  if (!isInsideShell()) {
    storeState = StoreState.unavailable;
    return;
  }
  const keys = [...new Set(connectionIds)].filter(
    (id) => typeof id === 'string' && id.length > 0 && id.length <= MAX_KEY_LENGTH,
  );
  if (keys.length === 0) return;
  try {
    const found = await readSecrets(keys);
    for (const [id, secret] of Object.entries(found)) {
      if (typeof secret !== 'string') continue;
      stored.set(id, secret);
      // A save made while the read was under way is newer.
      if (!passwords.has(id)) passwords.set(id, secret);
    }
    storeState = StoreState.available;
  } catch (error) {
    storeState = StoreState.unavailable;
    console.warn('[Credentials] Could not read the saved passwords:', errorMessage(error));
  }
}

export function passwordOf(connectionId: string): string | undefined {
  return passwords.get(connectionId);
}

/** The password the credential store is known to hold for this connection. */
export function storedPasswordOf(connectionId: string): string | undefined {
  return stored.get(connectionId);
}

/**
 * Remembers the password and writes it to the credential store. Resolves with whether the store
 * now holds it; without a store it stays in memory for this run.
 */
export function keepPassword(connectionId: string, password: string): Promise<boolean> {
  passwords.set(connectionId, password);
  if (stored.get(connectionId) === password) return Promise.resolve(true);
  if (!isInsideShell()) {
    storeState = StoreState.unavailable;
    return Promise.resolve(false);
  }
  return enqueue(async () => {
    try {
      await saveSecret(connectionId, password);
      stored.set(connectionId, password);
      storeState = StoreState.available;
      return true;
    } catch (error) {
      storeState = StoreState.unavailable;
      console.warn('[Credentials] The password is kept for this run only:', errorMessage(error));
      return false;
    }
  });
}

/** Drops the password from memory and from the credential store. */
export function forgetPassword(connectionId: string): Promise<void> {
  passwords.delete(connectionId);
  if (!isInsideShell()) return Promise.resolve();
  return enqueue(async () => {
    try {
      await deleteSecret(connectionId);
      stored.delete(connectionId);
    } catch (error) {
      console.warn('[Credentials] Could not delete a saved password:', errorMessage(error));
    }
  });
}

/** Resolves once every password write started so far has been answered. */
export async function settlePasswordWrites(): Promise<void> {
  await writes;
}

/**
 * Whether passwords typed now would only be kept until the window closes, because no credential
 * store can take them (outside the window shell, or no Secret Service running). The wizard and
 * the settings panel tell the user so.
 */
export async function passwordsKeptForThisRunOnly(): Promise<boolean> {
  await settlePasswordWrites();
  if (!isInsideShell()) return true;
  if (storeState === StoreState.unknown) {
    try {
      await readSecret(PROBE_KEY);
      storeState = StoreState.available;
    } catch {
      storeState = StoreState.unavailable;
    }
  }
  return storeState === StoreState.unavailable;
}
