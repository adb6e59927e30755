// The keyboard help: the guide's keys and the player's side by side. It takes only Escape and "?"
// (to close); every other key still reaches the guide behind it.
import { Fragment, useEffect } from 'react';
import { guideShortcuts, playerShortcuts, type ShortcutRow } from './guide-keys';

export interface ShortcutsOverlayProps {
  onClose: () => void;
}

function KeyCaps({ keys }: { keys: readonly string[] }) {
  return (
    <span className="shortcut-keys">
      {keys.map((key, index) => (
        <Fragment key={key}>
          {index > 0 && <span className="shortcut-or">or</span>}
          <kbd className="key-cap">{key}</kbd>
        </Fragment>
      ))}
    </span>
  );
}

function ShortcutSection({ title, rows }: { title: string; rows: readonly ShortcutRow[] }) {
  return (
    <section className="shortcuts-section" aria-label={title}>
      <h3 className="shortcuts-section-title">{title}</h3>
      <ul className="shortcuts-list">
        {rows.map((row) => (
          <li key={row.label} className="shortcut-row">
            <KeyCaps keys={row.keys} />
            <span className="shortcut-label">{row.label}</span>
          </li>
        ))}
      </ul>
    </section>
  );
}

export function ShortcutsOverlay({ onClose }: ShortcutsOverlayProps) {
  useEffect(() => {
    // Capturing, so the guide's own handler never sees the key that closes the help.
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' && event.key !== '?') return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
    };
  }, [onClose]);

  return (
    <div className="shortcuts-backdrop" onClick={onClose}>
      <div
        className="shortcuts-panel"
        role="dialog"
        aria-modal="true"
        aria-label="Keyboard Shortcuts"
        onClick={(event) => {
          event.stopPropagation();
        }}
      >
        <button type="button" className="panel-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
        <h2 className="shortcuts-heading">Keyboard Shortcuts</h2>
        <div className="shortcuts-columns">
          <ShortcutSection title="Guide" rows={guideShortcuts} />
          <ShortcutSection title="Video Player" rows={playerShortcuts} />
        </div>
        <p className="shortcuts-footer">
          Press <kbd className="key-cap">?</kbd> or <kbd className="key-cap">Escape</kbd> to close
        </p>
      </div>
    </div>
  );
}
