// The host's updater service: ask the update endpoint, download and install a signed package.
// Loaded on first use: callers `await import('../native/updater')`.
import { invoke } from './bridge';

/** A newer version the endpoint offers, held in the host until closed. */
export interface HostUpdate {
  /** The host's handle for this offer. */
  rid: number;
  version: string;
  currentVersion: string;
  /** Publication date as the endpoint gave it, or null. */
  date: string | null;
  /** Release notes, or null. */
  body: string | null;
  /** Installed for all users: the system's package manager installs updates, not Velomir. */
  packageManaged: boolean;
}

/** The offered update, or null when the running version is the newest. */
export function check(): Promise<HostUpdate | null> {
  return invoke<HostUpdate | null>('updater.check');
}

/** Downloads the package and checks its signature; resolves with the handle of the download. */
export function download(update: HostUpdate): Promise<number> {
  return invoke<number>('updater.download', { rid: update.rid });
}

/** Installs a downloaded package; fails without one. */
export async function install(update: HostUpdate, downloaded?: number): Promise<void> {
  await invoke<null>('updater.install', { rid: update.rid, bytesRid: downloaded ?? null });
}

/** Download, signature check and install in one step. */
export async function downloadAndInstall(update: HostUpdate): Promise<void> {
  await invoke<null>('updater.downloadAndInstall', { rid: update.rid });
}

/** Releases an update or download handle in the host. */
export async function close(rid: number): Promise<void> {
  await invoke<null>('resources.close', { rid });
}
