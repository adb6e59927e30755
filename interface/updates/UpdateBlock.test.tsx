import { cleanup, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostUpdate } from '../native/updater';
import { installFakeHost, type FakeHost, type OpHandler } from '../native/testing/fake-host';
import { UpdateBlock } from './UpdateBlock';

const offer: HostUpdate = {
  rid: 1,
  version: '0.6.0',
  currentVersion: '0.5.9',
  date: null,
  body: '## New\n- Faster **guide**\n* See [notes](https://velomir.example)',
  packageManaged: false,
};

const fail = (message: string): OpHandler => {
  return () => {
    throw new Error(message);
  };
};

let host: FakeHost | undefined;

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  host?.uninstall();
  host = undefined;
});

function setUp(ops: Record<string, OpHandler>) {
  host = installFakeHost({
    ops: { 'resources.close': () => null, 'process.restart': () => null, ...ops },
  });
  render(<UpdateBlock />);
  return userEvent.setup();
}

/** Everything the block shows, as a user reads it. */
function shown(): string {
  return document.querySelector('.update-block')?.textContent ?? '';
}

describe('UpdateBlock', () => {
  it('starts in idle with one button', () => {
    setUp({});
    expect(screen.getByRole('button').textContent).toBe('Check for Updates');
    expect(shown()).toBe('Check for Updates');
  });

  it.each([
    {
      name: 'the running version is the newest',
      check: () => null,
      text: "You're on the latest version!",
      buttons: [],
    },
    {
      name: 'an update is offered',
      check: () => offer,
      text: 'Update available: v0.6.0Download & InstallFaster guideSee notes',
      buttons: ['Download & Install'],
    },
    {
      name: 'an update of a system-wide install is offered',
      check: () => ({ ...offer, body: null, packageManaged: true }),
      text: "Update available: v0.6.0Velomir was installed for all users: your system's package manager installs its updates.",
      buttons: [],
    },
    {
      name: 'the endpoint cannot be reached',
      check: fail('Could not reach the update server: Connection refused'),
      text: 'Could not reach the update server: Connection refusedTry Again',
      buttons: ['Try Again'],
    },
    {
      name: 'the check fails without a message',
      check: fail(''),
      text: 'Check failedTry Again',
      buttons: ['Try Again'],
    },
  ])('after a check, when $name', async ({ check, text, buttons }) => {
    const user = setUp({ 'updater.check': check });
    await user.click(screen.getByRole('button', { name: 'Check for Updates' }));
    await screen.findByText(/latest|available|Could not|failed/);
    expect(shown()).toBe(text);
    expect(screen.queryAllByRole('button').map((button) => button.textContent)).toEqual(buttons);
  });

  it('says it is checking while the check runs', async () => {
    let answer: (value: null) => void = () => undefined;
    const user = setUp({ 'updater.check': () => new Promise((done) => (answer = done)) });
    await user.click(screen.getByRole('button', { name: 'Check for Updates' }));
    expect(shown()).toBe('Checking for updates...');
    answer(null);
    await screen.findByText("You're on the latest version!");
  });

  it('shows the notes as a list without markers, bold marks or link addresses', async () => {
    const user = setUp({ 'updater.check': () => offer });
    await user.click(screen.getByRole('button', { name: 'Check for Updates' }));
    const list = await screen.findByRole('list', { name: 'Release notes' });
    expect([...list.querySelectorAll('li')].map((item) => item.textContent)).toEqual([
      'Faster guide',
      'See notes',
    ]);
  });

  it.each([
    {
      name: 'the install fails',
      install: fail('The download of the update was cut short: 10 of 20 bytes arrived'),
      error: 'The download of the update was cut short: 10 of 20 bytes arrived',
    },
    { name: 'the install fails without a message', install: fail(''), error: 'Install failed' },
  ])(
    'when $name, shows the error and Try Again checks rather than installs',
    async ({ install, error }) => {
      let finish: () => void = () => undefined;
      const user = setUp({
        'updater.check': () => offer,
        'updater.downloadAndInstall': (args) =>
          new Promise<void>((done) => {
            finish = done;
          }).then(() => install(args)),
      });
      await user.click(screen.getByRole('button', { name: 'Check for Updates' }));
      await user.click(await screen.findByRole('button', { name: 'Download & Install' }));
      expect(shown()).toBe('Downloading update... The app will restart automatically.');
      finish();
      await screen.findByRole('alert');
      expect(shown()).toBe(`${error}Try Again`);

      host?.on('updater.check', () => null);
      await user.click(screen.getByRole('button', { name: 'Try Again' }));
      await screen.findByText("You're on the latest version!");
      expect(host?.argsOf('updater.downloadAndInstall')).toHaveLength(1);
    },
  );

  it('restarts after a successful install', async () => {
    const user = setUp({ 'updater.check': () => offer, 'updater.downloadAndInstall': () => null });
    await user.click(screen.getByRole('button', { name: 'Check for Updates' }));
    await user.click(await screen.findByRole('button', { name: 'Download & Install' }));
    await vi.waitFor(() => {
      expect(host?.argsOf('process.restart')).toEqual([{}]);
    });
    expect(shown()).toBe('Downloading update... The app will restart automatically.');
  });

  it('says the version is current when the update is gone by the time of the install', async () => {
    let checks = 0;
    const user = setUp({ 'updater.check': () => (++checks === 1 ? offer : null) });
    await user.click(screen.getByRole('button', { name: 'Check for Updates' }));
    await user.click(await screen.findByRole('button', { name: 'Download & Install' }));
    await screen.findByText("You're on the latest version!");
    expect(host?.argsOf('process.restart')).toEqual([]);
  });
});
