import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostUpdate } from '../native/updater';
import { installFakeHost, type FakeHost } from '../native/testing/fake-host';
import { checkForUpdate, installUpdate } from './update-check';

const offer: HostUpdate = {
  rid: 7,
  version: '0.6.0',
  currentVersion: '0.5.9',
  date: '2025-06-01',
  body: '- Faster',
  packageManaged: false,
};

let host: FakeHost | undefined;

afterEach(() => {
  host?.uninstall();
  host = undefined;
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => {
    resolve = done;
  });
  return { promise, resolve };
}

describe('checkForUpdate', () => {
  it.each([
    {
      name: 'an offered update',
      answer: offer,
      result: {
        status: 'available',
        update: { version: '0.6.0', notes: '- Faster', date: '2025-06-01', packageManaged: false },
      },
    },
    {
      name: 'an update without notes or date',
      answer: { ...offer, body: null, date: null, packageManaged: true },
      result: {
        status: 'available',
        update: { version: '0.6.0', notes: '', date: '', packageManaged: true },
      },
    },
    { name: 'nothing newer', answer: null, result: { status: 'upToDate' } },
  ])('reports $name', async ({ answer, result }) => {
    host = installFakeHost({
      ops: { 'updater.check': () => answer, 'resources.close': () => null },
    });
    await expect(checkForUpdate()).resolves.toEqual(result);
    // The offer's handle is released: installing checks afresh.
    expect(host.argsOf('resources.close')).toEqual(answer === null ? [] : [{ rid: 7 }]);
  });

  it.each([
    { name: 'the endpoint fails', install: true, message: 'Could not reach the update server' },
    { name: 'the page is outside the window', install: false, message: 'Not running inside' },
  ])('fails without raising when $name', async ({ install, message }) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    if (install) {
      host = installFakeHost({
        ops: {
          'updater.check': () => {
            throw new Error('Could not reach the update server: Connection refused');
          },
        },
      });
    }
    const result = await checkForUpdate();
    expect(result.status).toBe('failed');
    expect(result.status === 'failed' && result.error.message).toMatch(message);
    expect(warn).toHaveBeenCalledWith('[Updater] Check failed:', expect.any(Error));
  });

  it('shares a running check and remembers nothing after it', async () => {
    const answer = deferred<HostUpdate | null>();
    host = installFakeHost({ ops: { 'updater.check': () => answer.promise } });
    const first = checkForUpdate();
    const second = checkForUpdate();
    answer.resolve(null);
    expect(await first).toBe(await second);
    expect(host.argsOf('updater.check')).toHaveLength(1);

    host.on('updater.check', () => null);
    await checkForUpdate();
    expect(host.argsOf('updater.check')).toHaveLength(2);
  });
});

describe('installUpdate', () => {
  it('checks afresh, installs, then asks for the restart', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const pending = deferred<HostUpdate | null>();
    let checks = 0;
    host = installFakeHost({
      ops: {
        // The first check hangs until the end of the test; the install's own is answered.
        'updater.check': () => (++checks === 1 ? pending.promise : offer),
        'updater.downloadAndInstall': () => null,
        'resources.close': () => null,
        'process.restart': () => null,
      },
    });
    // A check that is still running is not reused by the install.
    const running = checkForUpdate();
    await vi.waitFor(() => {
      expect(checks).toBe(1);
    });
    await expect(installUpdate()).resolves.toBe('restarting');
    expect(host.calls.map((call) => call.op)).toEqual([
      'updater.check',
      'updater.check',
      'updater.downloadAndInstall',
      'resources.close',
      'process.restart',
    ]);
    expect(host.argsOf('updater.downloadAndInstall')).toEqual([{ rid: 7 }]);
    expect(log).toHaveBeenCalledWith('[Updater] Downloading and installing update...');
    pending.resolve(null);
    await running;
  });

  it('installs nothing when the fresh check finds no update', async () => {
    host = installFakeHost({ ops: { 'updater.check': () => null } });
    await expect(installUpdate()).resolves.toBe('upToDate');
    expect(host.calls.map((call) => call.op)).toEqual(['updater.check']);
  });

  it.each([
    { failing: 'updater.downloadAndInstall', message: 'The update is refused: bad signature' },
    { failing: 'process.restart', message: 'cannot start' },
  ])(
    'raises when $failing fails, and does not restart after a failed install',
    async ({ failing, message }) => {
      const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      vi.spyOn(console, 'log').mockImplementation(() => undefined);
      host = installFakeHost({
        ops: {
          'updater.check': () => offer,
          'updater.downloadAndInstall': () => null,
          'resources.close': () => null,
          'process.restart': () => null,
          [failing]: () => {
            throw new Error(message);
          },
        },
      });
      await expect(installUpdate()).rejects.toThrow(message);
      expect(error).toHaveBeenCalledWith('[Updater] Install failed:', expect.any(Error));
      if (failing === 'updater.downloadAndInstall')
        expect(host.argsOf('process.restart')).toEqual([]);
    },
  );
});
