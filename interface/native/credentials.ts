// Provider passwords live in the desktop keyring, never in page storage.
import { invoke } from './bridge';

export async function saveSecret(key: string, secret: string): Promise<void> {
  await invoke<null>('credentials.save', { key, secret });
}

/** The stored secret, or null when there is none. */
export function readSecret(key: string): Promise<string | null> {
  return invoke<string | null>('credentials.read', { key });
}

export async function deleteSecret(key: string): Promise<void> {
  await invoke<null>('credentials.delete', { key });
}

/** One keyring round trip for many keys; keys without a stored secret are absent. */
export function readSecrets(keys: readonly string[]): Promise<Partial<Record<string, string>>> {
  return invoke<Partial<Record<string, string>>>('credentials.readMany', { keys });
}
