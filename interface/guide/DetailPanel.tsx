// The dimmed backdrop shared by the programme detail and the channel info panel, and the panel
// frame on it. Its style class tells the guide's key handler that the keyboard belongs to the
// panel. A panel takes the keyboard focus when it opens: on its watch button, or on itself when
// that button is disabled, so that keys typed behind an open panel never move the guide. Tab
// goes round the panel's own controls rather than out to the guide hidden behind it.
import {
  useEffect,
  useRef,
  type CSSProperties,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
  type RefObject,
} from 'react';

const FOCUSABLE = 'button:not(:disabled), a[href], input:not(:disabled), [tabindex="0"]';

/** Tab from the panel's last control goes to its first, Shift+Tab from the first to the last. */
function keepTabInside(event: ReactKeyboardEvent<HTMLElement>): void {
  if (event.key !== 'Tab') return;
  const controls = [...event.currentTarget.querySelectorAll<HTMLElement>(FOCUSABLE)];
  const first = controls[0];
  const last = controls.at(-1);
  if (first === undefined || last === undefined) return;
  const active = document.activeElement;
  if (event.shiftKey && (active === first || active === event.currentTarget)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

export interface DetailPanelProps {
  /** The dialog's accessible name. */
  label: string;
  /** The colour of the 3 px top border. */
  accent?: string;
  onClose: () => void;
  /** The button that takes the keyboard focus when the panel opens, unless disabled. */
  initialFocus: RefObject<HTMLButtonElement | null>;
  /** Kept in view under the scrolling content: the watch button and its companions. */
  actions: ReactNode;
  children: ReactNode;
}

export function DetailPanel({
  label,
  accent,
  onClose,
  initialFocus,
  actions,
  children,
}: DetailPanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const button = initialFocus.current;
    if (button !== null && !button.disabled) button.focus();
    else panel.current?.focus();
    // Only when the panel opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const style: CSSProperties | undefined =
    accent === undefined ? undefined : { borderTopColor: accent };
  return (
    <div className="epg-detail-overlay" onClick={onClose}>
      <div
        ref={panel}
        className="detail-panel"
        role="dialog"
        aria-modal="true"
        aria-label={label}
        tabIndex={-1}
        style={style}
        onKeyDown={keepTabInside}
        onClick={(event) => {
          event.stopPropagation();
        }}
      >
        <button type="button" className="panel-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
        <div className="detail-scroll">{children}</div>
        <div className="detail-actions">{actions}</div>
      </div>
    </div>
  );
}

/** Escape closes the panel and goes no further (the guide behind it does not see the key). */
export function useEscapeToClose(onClose: () => void): void {
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      onClose();
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
    };
  }, [onClose]);
}

/** The favourite toggle of both panels. */
export function FavoriteStar({
  isFavorite,
  onToggle,
}: {
  isFavorite: boolean;
  onToggle: () => void;
}) {
  const label = isFavorite ? 'Remove from favorites' : 'Add to favorites';
  return (
    <button
      type="button"
      className={
        isFavorite ? 'detail-icon-button detail-star is-favorite' : 'detail-icon-button detail-star'
      }
      title={label}
      aria-label={label}
      aria-pressed={isFavorite}
      onClick={onToggle}
    >
      {isFavorite ? '★' : '☆'}
    </button>
  );
}
