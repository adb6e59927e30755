// Facts about the installed application, as the host reports them.
import { invoke } from './bridge';

export function appName(): Promise<string> {
  return invoke<string>('app.name');
}

export function appVersion(): Promise<string> {
  return invoke<string>('app.version');
}

/** Reverse-DNS identifier, e.g. for naming per-user data. */
export function appIdentifier(): Promise<string> {
  return invoke<string>('app.identifier');
}
