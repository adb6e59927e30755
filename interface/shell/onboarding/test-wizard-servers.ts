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
): Promise<WizardServerTest[]> {
  const username = form.username.trim();
  const password = form.password.trim();
  const userAgent = form.userAgent.trim();
  const results: WizardServerTest[] = [];
  for (const { label, server } of wizardServerList(form)) {
    const result = await testServer(
      server,
      username,
      password,
      userAgent === '' ? undefined : userAgent,
    );
    results.push({ label, server, result });
  }
  return results;
}

export function anyServerReachable(results: readonly WizardServerTest[]): boolean {
  return results.some(({ result }) => result.online);
}

export function serverTestTone(results: readonly WizardServerTest[]): ServerTestTone {
  const reachable = results.filter(({ result }) => result.online).length;
  if (reachable === 0) return ServerTestTone.noneReachable;
  return reachable === results.length ? ServerTestTone.allReachable : ServerTestTone.someReachable;
}
