import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '../native/testing/fake-host';

let host: FakeHost | undefined;

const legacyConnection = {
  id: 'old',
  type: 'xtream',
  name: 'Home',
  createdAt: 1,
  server: 'http://provider.example',
  username: 'viewer',
  password: 'legacy-secret',
};

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = '';
  document.documentElement.removeAttribute('style');
  vi.resetModules();
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  host?.uninstall();
  host = undefined;
  localStorage.clear();
});

describe('start-up', () => {
  it('draws the first frame with the saved density and theme', async () => {
    localStorage.setItem('velomir-density', 'compact');
    const { prepareFirstDraw } = await import('./startup');
    prepareFirstDraw();
    expect(document.documentElement.classList.contains('density-compact')).toBe(true);
    expect(document.documentElement.style.getPropertyValue('--epg-bg')).toBe('#0f0f1a');
    expect(localStorage.getItem('velomir-theme')).toBe('dark');
  });

  it('lists stored connections with their passwords and reads the window state', async () => {
    localStorage.setItem(
      'velomir-connections',
      JSON.stringify([{ ...legacyConnection, id: 'c1', password: undefined }]),
    );
    host = installFakeHost({
      ops: {
        'credentials.readMany': () => ({ c1: 'from-keyring' }),
        'window.isFullscreen': () => true,
      },
    });
    const { prepareStoredState } = await import('./startup');
    const registry = await import('../sources/connection-registry');
    const fullscreen = await import('./fullscreen');
    await prepareStoredState();
    expect(registry.listConnections()[0]).toMatchObject({ id: 'c1', password: 'from-keyring' });
    expect(fullscreen.getFullscreen()).toBe(true);
  });

  it('migrates the single-connection layout after reading the keyring', async () => {
    localStorage.setItem('velomir-connection', JSON.stringify(legacyConnection));
    const saved = new Map<string, unknown>();
    host = installFakeHost({
      ops: {
        'credentials.readMany': () => ({}),
        'credentials.save': ({ key, secret }) => saved.set(key as string, secret),
        'window.isFullscreen': () => false,
      },
    });
    const { prepareStoredState } = await import('./startup');
    const registry = await import('../sources/connection-registry');
    const passwords = await import('../sources/connection-passwords');
    await prepareStoredState();
    await passwords.settlePasswordWrites();
    expect(registry.getActiveConnection()).toEqual(legacyConnection);
    expect(localStorage.getItem('velomir-connections')).not.toContain('legacy-secret');
    expect(saved.get('old')).toBe('legacy-secret');
  });
});
