// What the page does before anything is shown and while the splash screen is up. The root of
// the application is drawn once `prepareStoredState` has finished.
import { loadDensity } from '../guide/density';
import { loadConnectionPasswords, migrateLegacyConnection } from '../sources/connection-registry';
import { readWindowFullscreen } from './fullscreen';
import { applySavedTheme } from './themes';

/** Synchronous, so the first frame already has the saved density and colours. */
export function prepareFirstDraw(): void {
  loadDensity();
  // The theme does not depend on the stored connections; applying it here keeps the splash
  // screen from changing colour once the credential store has answered.
  applySavedTheme();
}

/** Passwords first: the migration may move one, and the registry reads them from memory. */
export async function prepareStoredState(): Promise<void> {
  const windowState = readWindowFullscreen();
  await loadConnectionPasswords();
  migrateLegacyConnection();
  await windowState;
}
