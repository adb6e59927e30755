// What the page keeps and sets up at start, seen from outside: theme and density on first start,
// full screen through the window service, and the move of a single-connection layout whose
// password must end up in the keyring or nowhere on disk.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hostBinary, startEnvironment, type Environment, RAW_CALL } from './harness.ts';
import { type Session } from './webdriver.ts';

const SECRET = 'e2e-provider-password';

const legacyConnection = {
  id: '3f1c1a52-9c1e-4a7e-9a55-0d6f3b2f7c10',
  type: 'xtream',
  name: 'Living room',
  createdAt: 1_700_000_000_000,
  server: 'http://127.0.0.1:9',
  username: 'viewer',
  password: SECRET,
};
const { password: _password, ...listedConnection } = legacyConnection;

interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: string;
}

interface StoredState {
  connections: unknown;
  active: string | null;
  legacy: string | null;
  favorites: string | null;
  movedFavorites: string | null;
  /** Every key and value in local storage, to look for the password in. */
  everything: string;
}

const READ_STATE = `
  const everything = Object.keys(localStorage).map((key) => key + '=' + localStorage.getItem(key));
  const list = localStorage.getItem('velomir-connections');
  return {
    connections: list === null ? null : JSON.parse(list),
    active: localStorage.getItem('velomir-active-connection'),
    legacy: localStorage.getItem('velomir-connection'),
    favorites: localStorage.getItem('velomir-favorites'),
    movedFavorites: localStorage.getItem('velomir-favorites-' + arguments[0]),
    everything: everything.join('\\n'),
  };`;

/** Writes the single-connection layout, then starts the host again on the same data. */
async function restartWithLegacyLayout(
  environment: Environment,
  session: Session,
): Promise<Session> {
  // The page must have finished its own start first: a migration it ran meanwhile would be cut
  // short by the restart, before its keyring write.
  await session.waitFor<boolean>(
    `return document.querySelector('.onboarding-wizard, .guide-screen') !== null;`,
    (started) => started,
    20_000,
  );
  await session.run(
    `localStorage.clear();
     localStorage.setItem('velomir-connection', arguments[0]);
     localStorage.setItem('velomir-favorites', '["xtream-101"]');
     return null;`,
    JSON.stringify(legacyConnection),
  );
  await session.close();
  return environment.driver.newSession(hostBinary);
}

async function migratedState(session: Session): Promise<StoredState> {
  const deadline = Date.now() + 10_000;
  for (;;) {
    const state = await session.run<StoredState>(READ_STATE, legacyConnection.id);
    if (state.connections !== null || Date.now() > deadline) return state;
    await new Promise((done) => setTimeout(done, 100));
  }
}

function expectMigrated(state: StoredState, listed: object): void {
  expect(state.connections).toEqual([listed]);
  expect(state.active).toBe(legacyConnection.id);
  expect(state.legacy).toBeNull();
  expect(state.favorites).toBeNull();
  expect(state.movedFavorites).toBe('["xtream-101"]');
}

describe('page state in the real window, no keyring', () => {
  let environment: Environment;
  let session: Session;

  beforeAll(async () => {
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
  });

  it('applies the dark theme and comfortable rows at first start', async () => {
    const state = await session.waitFor<{ theme: string | null; classes: string; surface: string }>(
      `return {
         theme: localStorage.getItem('velomir-theme'),
         classes: document.documentElement.className,
         surface: getComputedStyle(document.documentElement).getPropertyValue('--epg-surface').trim(),
       };`,
      (value) => value.theme !== null,
    );
    expect(state).toEqual({ theme: 'dark', classes: 'density-comfortable', surface: '#1a1a2e' });
  });

  it('switches the window to full screen and back through the window service', async () => {
    for (const fullscreen of [true, false]) {
      const set = await session.run<Envelope>(
        `${RAW_CALL} return call('window.setFullscreen', { fullscreen: arguments[0] });`,
        fullscreen,
      );
      expect(set.ok).toBe(true);
      const reported = await session.waitFor<Envelope>(
        `${RAW_CALL} return call('window.isFullscreen');`,
        (reply) => reply.value === fullscreen,
      );
      expect(reported).toEqual({ ok: true, value: fullscreen });
    }
  });

  it('moves a single-connection layout into the list and loses no password', async () => {
    session = await restartWithLegacyLayout(environment, session);
    // No store can take the password, so it stays where the old layout had it.
    expectMigrated(await migratedState(session), legacyConnection);

    // The next start has nothing left to migrate and still has the password.
    await session.close();
    session = await environment.driver.newSession(hostBinary);
    await session.waitFor<string | null>(
      `return localStorage.getItem('velomir-theme');`,
      (theme) => theme !== null,
    );
    expectMigrated(await migratedState(session), legacyConnection);
  });
});

describe('page state in the real window, with a keyring', () => {
  let environment: Environment;
  let session: Session;

  beforeAll(async () => {
    environment = await startEnvironment({ keyring: true });
    session = await environment.driver.newSession(hostBinary);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
  });

  it('files the migrated password in the keyring under the connection id', async () => {
    session = await restartWithLegacyLayout(environment, session);
    // The keyring may already have taken the password by the time the list is first read, so the
    // listed copy is either still there or gone; the move itself is checked below.
    const migrated = await migratedState(session);
    const [listed] = (migrated.connections ?? []) as { password?: string }[];
    expectMigrated(migrated, listed?.password === undefined ? listedConnection : legacyConnection);

    const stored = await session.waitFor<Envelope>(
      `${RAW_CALL} return call('credentials.read', { key: ${JSON.stringify(legacyConnection.id)} });`,
      (reply) => reply.value === SECRET,
      30_000,
    );
    expect(stored).toEqual({ ok: true, value: SECRET });
    // Once the keyring holds it, the password leaves page storage.
    const after = await session.waitFor<StoredState>(
      READ_STATE,
      (state) => !state.everything.includes(SECRET),
      30_000,
      legacyConnection.id,
    );
    expectMigrated(after, listedConnection);
    expect(after.everything).not.toContain(SECRET);
  });
});
