// The native window around the page.
import { invoke } from './bridge';

export interface WindowSize {
  width: number;
  height: number;
}

export interface WindowPosition {
  x: number;
  y: number;
}

export type WindowTheme = 'light' | 'dark';

export function isFullscreen(): Promise<boolean> {
  return invoke<boolean>('window.isFullscreen');
}

export async function setFullscreen(fullscreen: boolean): Promise<void> {
  await invoke<null>('window.setFullscreen', { fullscreen });
}

export const innerSize = (): Promise<WindowSize> => invoke<WindowSize>('window.innerSize');
export const outerSize = (): Promise<WindowSize> => invoke<WindowSize>('window.outerSize');
export const innerPosition = (): Promise<WindowPosition> =>
  invoke<WindowPosition>('window.innerPosition');
export const outerPosition = (): Promise<WindowPosition> =>
  invoke<WindowPosition>('window.outerPosition');
/** Device pixels per CSS pixel of the window's monitor. */
export const scaleFactor = (): Promise<number> => invoke<number>('window.scaleFactor');
export const title = (): Promise<string> => invoke<string>('window.title');
/** The desktop's preferred theme, or null when it states none. */
export const theme = (): Promise<WindowTheme | null> => invoke<WindowTheme | null>('window.theme');

const flag = (op: string) => (): Promise<boolean> => invoke<boolean>(op);

export const isMaximized = flag('window.isMaximized');
export const isMinimized = flag('window.isMinimized');
export const isFocused = flag('window.isFocused');
export const isDecorated = flag('window.isDecorated');
export const isResizable = flag('window.isResizable');
export const isVisible = flag('window.isVisible');
export const isClosable = flag('window.isClosable');
export const isMaximizable = flag('window.isMaximizable');
export const isMinimizable = flag('window.isMinimizable');
export const isAlwaysOnTop = flag('window.isAlwaysOnTop');
export const isEnabled = flag('window.isEnabled');
