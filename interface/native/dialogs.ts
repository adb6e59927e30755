// Native file pickers and message boxes.
import { invoke } from './bridge';

export interface DialogFilter {
  name: string;
  /** Without the dot: "m3u", "xml". */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export type MessageKind = 'info' | 'warning' | 'error';

export interface MessageOptions {
  title?: string;
  kind?: MessageKind;
}

/** A path, several paths when `multiple` is set, or null when the user cancelled. */
export function openFileDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('dialog.open', options);
}

/** The chosen path, or null when the user cancelled. */
export function saveFileDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('dialog.save', options);
}

export async function message(text: string, options: MessageOptions = {}): Promise<void> {
  await invoke<null>('dialog.message', { message: text, ...options });
}

/** Yes/No question: true for Yes. */
export function ask(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke<boolean>('dialog.ask', { message: text, ...options });
}

/** OK/Cancel question: true for OK. */
export function confirm(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke<boolean>('dialog.confirm', { message: text, ...options });
}
