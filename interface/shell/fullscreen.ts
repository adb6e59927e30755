// The window's full-screen state as the page sees it. Changes go through the host's window
// service behind a short black fade, which hides the window manager redrawing the window at its
// new size. The flag follows the request, not a confirmed state: listeners hear it once the fade
// is done. Outside the window shell there is no window, and nothing here does anything.
import { isInsideShell } from '../native/presence';
import { isFullscreen, setFullscreen } from '../native/window';

export type FullscreenListener = (fullscreen: boolean) => void;

let fullscreen = false;
/** Whether the host has told the window's state at start. */
let startStateKnown = false;
const listeners = new Set<FullscreenListener>();

const VEIL_FADE_MS = 100;
const BEFORE_ACTION_MS = 120;
const AFTER_ACTION_MS = 100;
const REMOVAL_LIMIT_MS = 300;

function notify(): void {
  for (const listener of listeners) listener(fullscreen);
}

function wait(ms: number): Promise<void> {
  return new Promise((done) => setTimeout(done, ms));
}

/**
 * Adds a listener. The state read at start is announced before most views exist, so a listener
 * added after it hears that state at once.
 */
export function subscribeFullscreen(listener: FullscreenListener): () => void {
  listeners.add(listener);
  if (startStateKnown) listener(fullscreen);
  return () => {
    listeners.delete(listener);
  };
}

/** The flag as last set or read; false until the host has answered at start. */
export function getFullscreen(): boolean {
  return fullscreen;
}

/** Reads the window's real state once at start and tells the listeners. */
export async function readWindowFullscreen(): Promise<void> {
  if (!isInsideShell()) return;
  try {
    fullscreen = await isFullscreen();
  } catch (error) {
    console.warn('[Fullscreen] Could not read the window state:', error);
    return;
  }
  startStateKnown = true;
  notify();
}

/** Runs `action` behind an opaque black veil; the veil is removed even when the action fails. */
export async function fullscreenFade(action: () => Promise<void>): Promise<void> {
  const veil = document.createElement('div');
  Object.assign(veil.style, {
    position: 'fixed',
    inset: '0',
    background: '#000',
    zIndex: '99999',
    pointerEvents: 'none',
    opacity: '0',
    transition: `opacity ${VEIL_FADE_MS / 1000}s ease`,
  });
  document.body.appendChild(veil);
  try {
    await new Promise((done) => requestAnimationFrame(done));
    veil.style.opacity = '1';
    await wait(BEFORE_ACTION_MS);
    await action();
    await wait(AFTER_ACTION_MS);
  } finally {
    veil.style.opacity = '0';
    await new Promise<void>((done) => {
      const finish = (): void => {
        clearTimeout(limit);
        veil.remove();
        done();
      };
      const limit = setTimeout(finish, REMOVAL_LIMIT_MS);
      veil.addEventListener('transitionend', finish, { once: true });
    });
  }
}

async function changeTo(target: boolean): Promise<void> {
  const before = fullscreen;
  try {
    await fullscreenFade(async () => {
      fullscreen = target;
      await setFullscreen(target);
    });
  } catch (error) {
    // The window most likely kept its state; the buttons should say so.
    fullscreen = before;
    console.warn('[Fullscreen] The window did not change:', error);
  }
  notify();
}

export async function toggleFullscreen(): Promise<void> {
  if (!isInsideShell()) return;
  await changeTo(!fullscreen);
}

export async function setWindowFullscreen(value: boolean): Promise<void> {
  if (!isInsideShell() || fullscreen === value) return;
  await changeTo(value);
}
