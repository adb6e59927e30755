import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost, type OpHandler } from '../native/testing/fake-host';
import type { XtreamConnection } from './connection';

import type * as PasswordsModule from './connection-passwords';
import type * as RegistryModule from './connection-registry';

const NO_KEYRING =
  'No system keyring is available (is a Secret Service such as GNOME Keyring running?): ' +
  'could not save the password';

/** A credential service over a map; `null` stands for a desktop without a Secret Service. */
function credentialOps(secrets: Map<string, string> | null): Record<string, OpHandler> {
  const keyring = (): Map<string, string> => {
    if (secrets === null) throw new Error(NO_KEYRING);
    return secrets;
  };
  return {
    'credentials.save': ({ key, secret }) => {
      keyring().set(key as string, secret as string);
      return null;
    },
    'credentials.read': ({ key }) => keyring().get(key as string) ?? null,
    'credentials.delete': ({ key }) => {
      keyring().delete(key as string);
      return null;
    },
    'credentials.readMany': ({ keys }) => {
      const store = keyring();
      return Object.fromEntries(
        (keys as string[]).filter((key) => store.has(key)).map((key) => [key, store.get(key)]),
      );
    },
  };
}

const provider: XtreamConnection = {
  id: 'c1',
  type: 'xtream',
  name: 'Living room',
  createdAt: 1,
  server: 'http://provider.example:8080',
  username: 'viewer',
  password: 'hunter2',
};

let host: FakeHost | undefined;
let registry: typeof RegistryModule;
let passwords: typeof PasswordsModule;

/** What a new start of the page does: fresh modules, then the one read of the stored passwords. */
async function startPage(secrets: Map<string, string> | null | 'outside'): Promise<void> {
  host?.uninstall();
  host = secrets === 'outside' ? undefined : installFakeHost({ ops: credentialOps(secrets) });
  vi.resetModules();
  registry = await import('./connection-registry');
  passwords = await import('./connection-passwords');
  await registry.loadConnectionPasswords();
}

type StoredRecord = Record<string, unknown>;

function storedList(): StoredRecord[] {
  return JSON.parse(localStorage.getItem('velomir-connections') ?? '[]') as StoredRecord[];
}

/** Every value in page storage, to prove a password sits in none of them. */
function everythingStored(): string {
  return Array.from({ length: localStorage.length }, (_, index) => {
    const key = localStorage.key(index) ?? '';
    return `${key}=${localStorage.getItem(key) ?? ''}`;
  }).join('\n');
}

function seedListedPassword(): void {
  localStorage.setItem('velomir-connections', JSON.stringify([provider]));
  localStorage.setItem('velomir-active-connection', provider.id);
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  host?.uninstall();
  host = undefined;
  localStorage.clear();
});

describe('with a credential store', () => {
  it('keeps the password out of the list and in the store, and lists it again after a restart', async () => {
    const keyring = new Map<string, string>();
    await startPage(keyring);
    registry.saveConnection(provider);
    expect(storedList()).toEqual([withoutPassword(provider)]);
    expect(everythingStored()).not.toContain('hunter2');
    expect(registry.listConnections()).toEqual([provider]);
    await passwords.settlePasswordWrites();
    expect(keyring.get('c1')).toBe('hunter2');
    await expect(passwords.passwordsKeptForThisRunOnly()).resolves.toBe(false);

    await startPage(keyring);
    expect(registry.listConnections()).toEqual([provider]);
    expect(registry.getActiveConnection()).toEqual(provider);
    expect(host?.argsOf('credentials.readMany')).toEqual([{ keys: ['c1'] }]);
  });

  it('does not write an unchanged password again', async () => {
    const keyring = new Map([['c1', 'hunter2']]);
    localStorage.setItem('velomir-connections', JSON.stringify([withoutPassword(provider)]));
    await startPage(keyring);
    registry.saveConnection({
      ...registry.listConnections()[0]!,
      name: 'Renamed',
    });
    await passwords.settlePasswordWrites();
    expect(host?.argsOf('credentials.save')).toEqual([]);

    registry.saveConnection({ ...provider, password: 'changed' });
    await passwords.settlePasswordWrites();
    expect(keyring.get('c1')).toBe('changed');
  });

  it('removes the secret with the connection', async () => {
    const keyring = new Map([
      ['c1', 'hunter2'],
      ['c2', 'other'],
    ]);
    localStorage.setItem(
      'velomir-connections',
      JSON.stringify([withoutPassword(provider), withoutPassword({ ...provider, id: 'c2' })]),
    );
    await startPage(keyring);
    registry.deleteConnection('c1');
    await passwords.settlePasswordWrites();
    expect([...keyring]).toEqual([['c2', 'other']]);

    await startPage(keyring);
    expect(registry.listConnections().map((record) => record.id)).toEqual(['c2']);
  });

  it('moves a password left in the list into the store on the next save', async () => {
    const keyring = new Map<string, string>();
    seedListedPassword();
    await startPage(keyring);
    expect(registry.getActiveConnection()).toEqual(provider);

    registry.saveConnection({
      ...registry.getActiveConnection()!,
      name: 'Renamed',
    });
    await passwords.settlePasswordWrites();
    expect(keyring.get('c1')).toBe('hunter2');
    expect(everythingStored()).not.toContain('hunter2');
    expect(storedList()[0]).toMatchObject({ id: 'c1', name: 'Renamed' });

    await startPage(keyring);
    expect(registry.getActiveConnection()).toEqual({ ...provider, name: 'Renamed' });
  });

  it('moves the password of a migrated single connection into the store', async () => {
    const keyring = new Map<string, string>();
    localStorage.setItem('velomir-connection', JSON.stringify(provider));
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await startPage(keyring);
    registry.migrateLegacyConnection();
    await passwords.settlePasswordWrites();

    expect(everythingStored()).not.toContain('hunter2');
    expect(keyring.get('c1')).toBe('hunter2');
    await startPage(keyring);
    expect(registry.getActiveConnection()).toEqual(provider);
  });
});

describe('without a credential store', () => {
  it.each([
    ['outside the window shell', 'outside' as const],
    ['without a Secret Service', null],
  ])('%s keeps a new password for this run only', async (_, secrets) => {
    await startPage(secrets);
    registry.saveConnection(provider);
    await passwords.settlePasswordWrites();

    expect(everythingStored()).not.toContain('hunter2');
    expect(registry.listConnections()).toEqual([provider]);
    await expect(passwords.passwordsKeptForThisRunOnly()).resolves.toBe(true);

    await startPage(secrets);
    expect(registry.listConnections()).toEqual([withoutPassword(provider)]);
  });

  it.each([
    ['outside the window shell', 'outside' as const],
    ['without a Secret Service', null],
  ])('%s leaves a password already in the list where it is', async (_, secrets) => {
    seedListedPassword();
    await startPage(secrets);
    registry.saveConnection({
      ...registry.getActiveConnection()!,
      name: 'Renamed',
    });
    await passwords.settlePasswordWrites();
    expect(storedList()).toEqual([{ ...provider, name: 'Renamed' }]);

    // Once a store answers, the next save moves it after all.
    const keyring = new Map<string, string>();
    await startPage(keyring);
    registry.saveConnection(registry.getActiveConnection()!);
    await passwords.settlePasswordWrites();
    expect(keyring.get('c1')).toBe('hunter2');
    expect(everythingStored()).not.toContain('hunter2');
  });

  it('keeps a migrated password listed until a store takes it', async () => {
    localStorage.setItem('velomir-connection', JSON.stringify(provider));
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    await startPage(null);
    registry.migrateLegacyConnection();
    await passwords.settlePasswordWrites();

    // The old layout had it in storage already; dropping it now would lose it at the next start.
    expect(storedList()).toEqual([provider]);
    expect(registry.getActiveConnection()).toEqual(provider);
    await startPage(null);
    expect(registry.getActiveConnection()).toEqual(provider);

    const keyring = new Map<string, string>();
    await startPage(keyring);
    registry.saveConnection(registry.getActiveConnection()!);
    await passwords.settlePasswordWrites();
    expect(keyring.get('c1')).toBe('hunter2');
    expect(everythingStored()).not.toContain('hunter2');
  });

  it('asks the store before anything was saved, and says it is there when it answers', async () => {
    await startPage(new Map());
    await expect(passwords.passwordsKeptForThisRunOnly()).resolves.toBe(false);
    await startPage(null);
    await expect(passwords.passwordsKeptForThisRunOnly()).resolves.toBe(true);
  });

  it('warns without naming the password', async () => {
    const warn = vi.mocked(console.warn);
    await startPage(null);
    registry.saveConnection(provider);
    await passwords.settlePasswordWrites();
    expect(warn).toHaveBeenCalled();
    expect(JSON.stringify(warn.mock.calls)).not.toContain('hunter2');
  });
});

function withoutPassword(record: XtreamConnection): Omit<XtreamConnection, 'password'> {
  const { password: _password, ...rest } = record;
  return rest;
}
