// Local files: playlists, EPG dumps, exported settings.
import { invoke, invokeBytes } from './bridge';

export interface DirEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export function readTextFile(path: string): Promise<string> {
  return invoke<string>('fs.readTextFile', { path });
}

export async function writeTextFile(path: string, contents: string): Promise<void> {
  await invoke<null>('fs.writeTextFile', { path, contents });
}

export function readFile(path: string): Promise<Uint8Array> {
  return invokeBytes('fs.readFile', { path });
}

export function readTextFileLines(path: string): Promise<string[]> {
  return invoke<string[]>('fs.readTextFileLines', { path });
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invoke<DirEntry[]>('fs.readDir', { path });
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke<null>('fs.mkdir', { path, ...options });
}

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('fs.exists', { path });
}
