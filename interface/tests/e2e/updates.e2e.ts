// Updates in the real host, installed for a user in a temporary home: the demo provider on port
// 8747 (the test build's update endpoint) offers a restamped copy of the test host as 0.6.0,
// signed with the test key, and walks through every way an update is refused before the good one
// is installed and the program restarts into it.
import { spawnSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  artifactsDir,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { button, type Session } from './webdriver.ts';

const updatePort = 8747;
const signTool = resolve(hostBinary, '../velomir-sign-update');
const screenshots = join(artifactsDir, 'updates');
mkdirSync(screenshots, { recursive: true });

const MOUNT_BLOCK = `${LOAD_MODULES}
  await window.velomirHarness.mount('updates/UpdateBlock', 'UpdateBlock');
  return null;`;
const BLOCK_TEXT = `return document.querySelector('.update-block')?.textContent ?? '';`;

/** Pids of processes running `executable`. */
function processesOf(executable: string): number[] {
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === executable;
      } catch {
        return false;
      }
    })
    .map(Number);
}

async function until(condition: () => boolean, limitMs: number): Promise<boolean> {
  const deadline = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > deadline) return false;
    await new Promise((done) => setTimeout(done, 100));
  }
  return true;
}

describe('updates', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;
  let root: string;

  const versionsNow = () => readdirSync(join(root, 'versions')).sort();
  const currentNow = () => readlinkSync(join(root, 'current'));

  async function blockAfter(click: string, accept: (text: string) => boolean): Promise<string> {
    await (await session.find(button(click))).click();
    return session.waitFor<string>(BLOCK_TEXT, (text) => accept(text), 60_000);
  }

  beforeAll(async () => {
    provider = await startDemoProvider({
      port: updatePort,
      update: { binary: hostBinary, signTool },
    });
    environment = await startEnvironment({ ownHome: true });
    // Version 0.5.9 installed for this user, as `make install` leaves it.
    root = join(environment.dataHome, 'velomir');
    mkdirSync(join(root, 'versions/0.5.9/bin'), { recursive: true });
    copyFileSync(hostBinary, join(root, 'versions/0.5.9/bin/velomir'));
    symlinkSync('versions/0.5.9', join(root, 'current'));
    session = await environment.driver.newSession(join(root, 'versions/0.5.9/bin/velomir'));
    await session.navigate(HARNESS_PAGE);
  }, 90_000);

  afterAll(async () => {
    for (const version of ['0.5.9', '0.6.0']) {
      for (const pid of processesOf(join(root, `versions/${version}/bin/velomir`))) {
        process.kill(pid, 'SIGTERM');
      }
    }
    await session.close().catch(() => null);
    await provider.close();
    await environment.stop();
  });

  it.each([
    { name: 'the endpoint has nothing', case: 'none', shown: "You're on the latest version!" },
    {
      name: 'the running version is offered',
      case: 'same',
      shown: "You're on the latest version!",
    },
    { name: 'an older version is offered', case: 'older', shown: "You're on the latest version!" },
    {
      name: 'the manifest is not one',
      case: 'malformed',
      shown: 'is not a release manifest',
    },
  ] as const)('checks: $name', async ({ case: name, shown }) => {
    provider.updates?.setCase(name);
    await session.run(MOUNT_BLOCK);
    const text = await blockAfter('Check for Updates', (value) => !value.includes('Checking'));
    expect(text).toContain(shown);
    expect(versionsNow()).toEqual(['0.5.9']);
  });

  it.each([
    { case: 'unsigned', error: 'The update has no signature' },
    {
      case: 'bad-signature',
      error: "The update's signature does not match the downloaded package",
    },
    { case: 'other-key', error: 'The update is signed with another key' },
    { case: 'replayed', error: 'signed as version 0.5.1, not as the offered version 0.6.0' },
    { case: 'truncated', error: 'The download of the update was cut short' },
    { case: 'escape', error: "would leave the version's folder" },
  ] as const)(
    'refuses $case, keeps 0.5.9 running and shows why',
    async ({ case: name, error }) => {
      provider.updates?.setCase(name);
      await provider.updates?.prepare();
      await session.run(MOUNT_BLOCK);
      expect(await blockAfter('Check for Updates', (text) => text.includes('Download'))).toContain(
        'Update available: v0.6.0',
      );
      const text = await blockAfter('Download & Install', (value) => value.includes('Try Again'));
      expect(text).toContain(error);
      expect(currentNow()).toBe('versions/0.5.9');
      expect(versionsNow()).toEqual(['0.5.9']);
      expect(existsSync(join(root, 'previous'))).toBe(false);
      const downloads = join(environment.home, 'cache/velomir/updates');
      expect(existsSync(downloads) ? readdirSync(downloads) : []).toEqual([]);
      // The running host still answers.
      expect(await session.run<string>(`return window.__VELOMIR_HOST__.version;`)).toBe('0.5.9');
      if (name === 'escape') {
        await new Promise((done) => setTimeout(done, 300));
        writeScreenshot(await session.screenshot(), 'refused.png');
      }
    },
    120_000,
  );

  it('installs a signed update and restarts into it', async () => {
    provider.updates?.setCase('ok');
    await provider.updates?.prepare();
    await session.run(MOUNT_BLOCK);
    await blockAfter('Check for Updates', (text) => text.includes('Download'));
    writeScreenshot(await session.screenshot(), 'available.png');
    const checksBefore = provider.updates?.checks() ?? 0;
    await (await session.find(button('Download & Install'))).click();

    // The new version counts as started once its window is up, and then removes the old one.
    const newExecutable = join(root, 'versions/0.6.0/bin/velomir');
    expect(await until(() => !existsSync(join(root, 'versions/0.5.9')), 60_000)).toBe(true);
    expect(currentNow()).toBe('versions/0.6.0');
    expect(existsSync(join(root, 'previous'))).toBe(false);
    expect(processesOf(newExecutable)).toHaveLength(1);
    expect(readFileSync(newExecutable).includes('VELOMIR_VERSION_STAMP=0.6.0\0')).toBe(true);

    const windows = () =>
      spawnSync('xwininfo', ['-root', '-tree'], {
        env: { ...process.env, DISPLAY: environment.display },
      }).stdout.toString();
    expect(await until(() => windows().includes('"Velomir"'), 30_000)).toBe(true);
    // The new version's interface runs: five seconds after its start it asks for updates itself
    // (after the install's own fresh check).
    expect(await until(() => (provider.updates?.checks() ?? 0) >= checksBefore + 2, 30_000)).toBe(
      true,
    );
    // Its page is drawn: the first-use wizard's card, lighter than the theme background, in the middle.
    const middle = () =>
      spawnSync('import', ['-window', 'root', '-crop', '1x1+800+560', 'txt:-'], {
        env: { ...process.env, DISPLAY: environment.display },
      }).stdout.toString();
    expect(
      await until(
        () => /#[0-9A-F]{6}/.test(middle()) && !/#(000000|0F0F1A)/.test(middle()),
        60_000,
      ),
    ).toBe(true);
    await environment.screenshot(join(screenshots, 'restarted.png'));

    // The desktop knows the installed program.
    const launcher = join(environment.home, '.local/bin/velomir');
    expect(readFileSync(launcher, 'utf8')).toContain(`root='${root}'`);
    const entry = readFileSync(
      join(environment.dataHome, 'applications/org.velomir.Velomir.desktop'),
      'utf8',
    );
    expect(entry).toContain(`Exec=${launcher}\n`);
    expect(
      existsSync(join(environment.dataHome, 'icons/hicolor/256x256/apps/org.velomir.Velomir.png')),
    ).toBe(true);
  }, 180_000);
});

function writeScreenshot(png: Buffer, name: string): void {
  writeFileSync(join(screenshots, name), png);
}
