// The toasts in the window's bottom-right corner, shown over the ready screen. While it is shown
// it is the notification hook, so new notifications appear at once; it also announces an
// available update and answers the development toast event. Each toast leaves after 20 seconds
// unless dismissed or used before.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { guideStore } from '../catalog/guide-store';
import { useGuideStore } from '../catalog/use-guide-store';
import type { Channel } from '../sources/channel';
import { recordNotification, type NotificationContent } from './notification-history';
import { setNotificationHook } from './notify';
import { playableChannel, watchChannel, type PlayChannel } from './watch-channel';

export const toastLifetime = 20_000;
export const updateAvailableEvent = 'velomir-update-available';
export const testToastEvent = 'velomir-test-toast';

export interface Toast extends NotificationContent {
  id: number;
  actionLabel?: string;
  action?: () => void;
}

export interface ToastHostProps {
  onPlay?: PlayChannel;
  /** Opens the settings at a tab ("about" for an update). */
  onOpenSettings?: (tab: string) => void;
}

let lastToastId = 0;

/** The creation time, moved on by one when two toasts come in the same millisecond. */
function nextToastId(): number {
  lastToastId = Math.max(Date.now(), lastToastId + 1);
  return lastToastId;
}

function versionOf(event: Event): string | null {
  const detail: unknown = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== 'object' || detail === null || !('version' in detail)) return null;
  const { version } = detail;
  return typeof version === 'string' || typeof version === 'number' ? String(version) : null;
}

export function ToastHost({ onPlay, onOpenSettings }: ToastHostProps) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const channels = useGuideStore((state) => state.allChannels);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());
  const stack = useRef<HTMLDivElement>(null);
  // The document listeners are set once; they read the owner's newest handlers from here.
  const openSettings = useRef(onOpenSettings);
  useEffect(() => {
    openSettings.current = onOpenSettings;
  }, [onOpenSettings]);

  const dismiss = useCallback((id: number) => {
    clearTimeout(timers.current.get(id));
    timers.current.delete(id);
    setToasts((shown) => shown.filter((toast) => toast.id !== id));
  }, []);

  const add = useCallback(
    (content: Omit<Toast, 'id'>) => {
      const toast: Toast = { ...content, id: nextToastId() };
      setToasts((shown) => [...shown, toast]);
      timers.current.set(
        toast.id,
        setTimeout(() => {
          dismiss(toast.id);
        }, toastLifetime),
      );
    },
    [dismiss],
  );

  useEffect(() => {
    const removeHook = setNotificationHook(add);
    const pending = timers.current;
    return () => {
      removeHook();
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, [add]);

  useEffect(() => {
    const onUpdateAvailable = (event: Event) => {
      const version = versionOf(event);
      if (version === null) return;
      const title = `Update Available: v${version}`;
      const body = 'A new version is ready to download and install.';
      // Recorded here rather than through the hook, so the toast is shown once.
      recordNotification({ title, body });
      add({
        title,
        body,
        actionLabel: 'View Update',
        action: () => {
          openSettings.current?.('about');
        },
      });
    };
    const onTestToast = () => {
      add({ title: 'Test Notification', body: 'This is a test toast notification.' });
    };
    document.addEventListener(updateAvailableEvent, onUpdateAvailable);
    document.addEventListener(testToastEvent, onTestToast);
    return () => {
      document.removeEventListener(updateAvailableEvent, onUpdateAvailable);
      document.removeEventListener(testToastEvent, onTestToast);
    };
  }, [add]);

  // The newest toast takes the keyboard on its first button, also when an older one becomes the
  // newest because the newer ones left.
  const newestId = toasts.at(-1)?.id;
  useEffect(() => {
    if (newestId === undefined) return;
    stack.current?.querySelector<HTMLElement>(`[data-toast-id="${newestId}"] button`)?.focus();
  }, [newestId]);

  if (toasts.length === 0) return null;

  const runFirst = (toast: Toast) => {
    if (toast.channelId !== undefined) {
      // The catalogue as it is at the click, not as it was drawn.
      const loaded = guideStore.getState().allChannels;
      if (onPlay && watchChannel(loaded, toast.channelId, onPlay, '[Toast]')) dismiss(toast.id);
      return;
    }
    toast.action?.();
    dismiss(toast.id);
  };

  const dismissOnEscape = (event: KeyboardEvent, toast: Toast) => {
    if (event.key !== 'Escape') return;
    event.preventDefault();
    event.stopPropagation();
    dismiss(toast.id);
  };

  return (
    <div className="toast-stack" ref={stack}>
      {toasts.map((toast) => {
        const first = firstButtonLabel(toast, onPlay !== undefined, channels);
        const hasDismiss = toast.channelId !== undefined || toast.action !== undefined;
        return (
          <div key={toast.id} className="toast" role="status" data-toast-id={toast.id}>
            <span className="toast-icon" aria-hidden="true">
              🔔
            </span>
            <div className="toast-content">
              <div className="toast-title">{toast.title}</div>
              <div className="toast-body">{toast.body}</div>
              <div className="toast-actions">
                {first !== null && (
                  <button
                    type="button"
                    className="toast-action"
                    onClick={() => {
                      runFirst(toast);
                    }}
                    onKeyDown={(event) => {
                      dismissOnEscape(event, toast);
                    }}
                  >
                    {first}
                  </button>
                )}
                {hasDismiss && (
                  <button
                    type="button"
                    className="toast-close"
                    onClick={() => {
                      dismiss(toast.id);
                    }}
                    onKeyDown={(event) => {
                      if (first === null) dismissOnEscape(event, toast);
                    }}
                  >
                    Dismiss
                  </button>
                )}
              </div>
            </div>
          </div>
        );
      })}
    </div>
  );
}

/**
 * The first button of a toast: "Watch Now" for a channel that can be played (none for a channel
 * that is gone), the action's label, or "OK" for a plain notice.
 */
function firstButtonLabel(
  toast: Toast,
  canPlay: boolean,
  channels: readonly Channel[],
): string | null {
  if (toast.channelId !== undefined) {
    return canPlay && playableChannel(channels, toast.channelId) !== undefined ? 'Watch Now' : null;
  }
  if (toast.action !== undefined) return toast.actionLabel ?? 'View';
  return 'OK';
}
