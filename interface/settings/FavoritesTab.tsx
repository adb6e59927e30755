// The Favorites tab: export to and import from a JSON file the user picks, and clear all.
import { useEffect, useRef, useState } from 'react';
import { guideStore } from '../catalog/guide-store';
import { useGuideStore } from '../catalog/use-guide-store';
import { openFileDialog, saveFileDialog, type DialogFilter } from '../native/dialogs';
import { readTextFile, writeTextFile } from '../native/files';
import {
  buildFavoritesExport,
  exportFileName,
  favoritesFileText,
  matchFavoritesFile,
} from './favorites-file';

const jsonFilter: DialogFilter[] = [{ name: 'JSON', extensions: ['json'] }];
const shortStatusMs = 3_000;
const importStatusMs = 5_000;

export async function exportFavorites(): Promise<string | null> {
  const { allChannels, favorites } = guideStore.getState();
  const now = new Date();
  const file = buildFavoritesExport(allChannels, favorites, now);
  const path = await saveFileDialog({ defaultPath: exportFileName(now), filters: jsonFilter });
  if (path === null) return null;
  await writeTextFile(path, favoritesFileText(file));
  return `Exported ${file.favorites.length} favorites.`;
}

/** The status text and how long it stays, or null when the user cancelled. */
export async function importFavorites(): Promise<{ text: string; ms: number } | null> {
  const chosen = await openFileDialog({ multiple: false, filters: jsonFilter });
  const path = Array.isArray(chosen) ? chosen[0] : chosen;
  if (path === null || path === undefined) return null;
  const parsed: unknown = JSON.parse(await readTextFile(path));
  const { allChannels, favorites, setFavorites } = guideStore.getState();
  const result = matchFavoritesFile(parsed, allChannels);
  switch (result.kind) {
    case 'noFavorites':
      return { text: 'Invalid file — no favorites found.', ms: shortStatusMs };
    case 'noMatch':
      return {
        text: `Could not match any of ${result.entryCount} favorites.`,
        ms: shortStatusMs,
      };
    case 'matched': {
      setFavorites(new Set([...favorites, ...result.channelIds]));
      const unmatched =
        result.unmatchedCount > 0 ? ` (${result.unmatchedCount} could not be matched).` : '.';
      return {
        text: `Imported ${result.channelIds.length} favorites${unmatched}`,
        ms: importStatusMs,
      };
    }
  }
}

export function FavoritesTab() {
  const count = useGuideStore((state) => state.favorites.size);
  const setFavorites = useGuideStore((state) => state.setFavorites);
  const [status, setStatus] = useState<string | null>(null);
  const [confirmingClear, setConfirmingClear] = useState(false);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(
    () => () => {
      clearTimeout(statusTimer.current);
    },
    [],
  );

  function show(text: string, ms: number): void {
    clearTimeout(statusTimer.current);
    setStatus(text);
    statusTimer.current = setTimeout(() => {
      setStatus(null);
    }, ms);
  }

  async function runExport(): Promise<void> {
    try {
      const text = await exportFavorites();
      if (text !== null) show(text, shortStatusMs);
    } catch (error) {
      console.error('Export failed:', error);
      show('Export failed.', shortStatusMs);
    }
  }

  async function runImport(): Promise<void> {
    try {
      const shown = await importFavorites();
      if (shown !== null) show(shown.text, shown.ms);
    } catch (error) {
      console.error('Import failed:', error);
      show('Import failed — invalid file.', shortStatusMs);
    }
  }

  return (
    <>
      <h2 className="settings-title">Favorites</h2>
      <p className="settings-text">
        {count === 0
          ? 'No favorites yet. Star channels in the guide to add them here.'
          : `${count} favorite channel${count === 1 ? '' : 's'}.`}
      </p>
      {confirmingClear ? (
        <div className="settings-confirm">
          <span>{`Remove all ${count} favorites?`}</span>
          <button
            type="button"
            className="settings-button settings-danger"
            onClick={() => {
              setFavorites(new Set());
              setConfirmingClear(false);
              show('Favorites cleared.', shortStatusMs);
            }}
          >
            Yes, Clear
          </button>
          <button
            type="button"
            className="settings-button"
            onClick={() => {
              setConfirmingClear(false);
            }}
          >
            Cancel
          </button>
        </div>
      ) : (
        <div className="settings-choice-row">
          <button
            type="button"
            className="settings-button"
            disabled={count === 0}
            onClick={() => void runExport()}
          >
            Export Favorites
          </button>
          <button type="button" className="settings-button" onClick={() => void runImport()}>
            Import Favorites
          </button>
          {count > 0 && (
            <button
              type="button"
              className="settings-button settings-danger"
              onClick={() => {
                setConfirmingClear(true);
              }}
            >
              Clear All
            </button>
          )}
        </div>
      )}
      {status !== null && (
        <p className="settings-status" role="status">
          {status}
        </p>
      )}
    </>
  );
}
