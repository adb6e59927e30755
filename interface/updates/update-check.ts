// The interface's side of updates: one check shared by every caller, and the install that ends in
// a restart. The host's updater and process clients are loaded on first use, so nothing of them
// is part of the start-up bundle.

export interface UpdateInfo {
  /** The offered version. */
  version: string;
  /** Release notes; empty when the endpoint gave none. */
  notes: string;
  /** Publication date as the endpoint gave it; empty when none. Not shown. */
  date: string;
  /** Installed for all users: the system's package manager installs updates, not Velomir. */
  packageManaged: boolean;
}

export type UpdateCheckResult =
  | { status: 'available'; update: UpdateInfo }
  | { status: 'upToDate' }
  | { status: 'failed'; error: Error };

/** What `installUpdate` did: asked for the restart, or found nothing newer to install. */
export type InstallOutcome = 'restarting' | 'upToDate';

function asError(reason: unknown): Error {
  return reason instanceof Error ? reason : new Error(String(reason));
}

let running: Promise<UpdateCheckResult> | null = null;

async function runCheck(): Promise<UpdateCheckResult> {
  try {
    const updater = await import('../native/updater');
    const update = await updater.check();
    if (update === null) return { status: 'upToDate' };
    // Installing checks afresh, so this offer's handle is not needed again.
    updater.close(update.rid).catch(() => undefined);
    return {
      status: 'available',
      update: {
        version: update.version,
        notes: update.body ?? '',
        date: update.date ?? '',
        packageManaged: update.packageManaged,
      },
    };
  } catch (reason) {
    console.warn('[Updater] Check failed:', reason);
    return { status: 'failed', error: asError(reason) };
  }
}

/**
 * Asks the update endpoint whether a newer version exists. Callers that ask while a check runs
 * share it; nothing is remembered after it ends. Never raises.
 */
export function checkForUpdate(): Promise<UpdateCheckResult> {
  running ??= runCheck().finally(() => {
    running = null;
  });
  return running;
}

/**
 * Checks again (not sharing a running check), downloads and installs the update, then asks the
 * host to restart into it. Raises when any step fails.
 */
export async function installUpdate(): Promise<InstallOutcome> {
  try {
    const updater = await import('../native/updater');
    const update = await updater.check();
    if (update === null) return 'upToDate';
    console.log('[Updater] Downloading and installing update...');
    try {
      await updater.downloadAndInstall(update);
    } finally {
      updater.close(update.rid).catch(() => undefined);
    }
    const { restartApplication } = await import('../native/process');
    await restartApplication();
    return 'restarting';
  } catch (reason) {
    console.error('[Updater] Install failed:', reason);
    throw asError(reason);
  }
}
