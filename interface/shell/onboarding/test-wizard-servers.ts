// The wizard's "Test Connection": every server the user typed, tried one after another with the
// same credentials, so the user learns which of them answers before anything is saved.
import { normaliseServerUrl, testServer, type ServerTestResult } from '../../sources/xtream-source';
import type { WizardForm } from './wizard-form';

export interface WizardServerTest {
  /** "Primary", or "Fallback " and the fallback's place among the typed ones. */
  label: string;
  server: string;
  result: ServerTestResult;
}

/** How the results read as a whole: all reachable, some, or none. */
export const ServerTestTone = {
  allReachable: 'all-reachable',
  someReachable: 'some-reachable',
  noneReachable: 'none-reachable',
} as const;
export type ServerTestTone = (typeof ServerTestTone)[keyof typeof ServerTestTone];

export function wizardServerList(
  form: Pick<WizardForm, 'server' | 'fallbackServers'>,
): { label: string; server: string }[] {
  // The primary is listed even when it normalises to nothing, so the user sees it fail.
  const servers = [{ label: 'Primary', server: normaliseServerUrl(form.server) }];
  form.fallbackServers.forEach((text, index) => {
    const server = normaliseServerUrl(text);
    if (server !== '') servers.push({ label: `Fallback ${index + 1}`, server });
  });
  return servers;
}

/** Resolves when every server has answered or failed; never fails itself. */
export async function testWizardServers(
  form: Pick<WizardForm, 'server' | 'fallbackServers' | 'username' | 'password' | 'userAgent'>,
  signal?: AbortSignal,
): Promise<WizardServerTest[]> {
  const username = form.username.trim();
  const password = form.password.trim();
  const userAgent = form.userAgent.trim();
  const results: WizardServerTest[] = [];
  for (const { label, server } of wizardServerList(form)) {
    if (signal?.aborted) break;
    const result = await testServer(
      server,
      username,
      password,
      userAgent === '' ? undefined : userAgent,
      signal,
    );
    results.push({ label, server, result });
  }
  return results;
}

export function anyServerReachable(results: readonly WizardServerTest[]): boolean {
  return results.some(({ result }) => result.online);
}

/**
 * The line under the results when no server can be used. A server that answered and turned the
 * login down is reachable: saying otherwise sends the user to check the wrong field.
 */
export function serverTestSummary(results: readonly WizardServerTest[]): string | null {
  if (anyServerReachable(results)) return null;
  const refused = results.some(({ result }) => !result.online && result.refused === true);
  if (refused) {
    return results.length === 1
      ? 'The server did not accept the username or password.'
      : 'No server accepted the username or password; check them, and the addresses that failed.';
  }
  return 'No servers reachable. Check your URL and credentials.';
}

export function serverTestTone(results: readonly WizardServerTest[]): ServerTestTone {
  const reachable = results.filter(({ result }) => result.online).length;
  if (reachable === 0) return ServerTestTone.noneReachable;
  return reachable === results.length ? ServerTestTone.allReachable : ServerTestTone.someReachable;
}
