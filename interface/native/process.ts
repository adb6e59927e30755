// Loaded on first use: callers `await import('../native/process')`.
import { invoke } from './bridge';

/**
 * Restarts the whole application. Resolves once the host has taken the request; the window then
 * closes and the installed version starts in its place.
 */
export async function restartApplication(): Promise<void> {
  await invoke<null>('process.restart');
}
