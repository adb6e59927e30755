// Loaded on first use: callers `await import('../native/process')`.
import { invoke } from './bridge';

/** Restarts the whole application; the returned promise only ever settles by failing. */
export async function restartApplication(): Promise<never> {
  await invoke<null>('process.restart');
  throw new Error('The Velomir host answered instead of restarting');
}
