// Figures for updates, against the demo provider on 127.0.0.1:8747 (the test and bench builds'
// update endpoint), printed rather than asserted:
//   - "Check for Updates" to "Update available" in the about page's block, beside the bare
//     bridge call and curl fetching the same manifest;
//   - "Download & Install" to the new version's window drawn, beside a cold start of the same
//     executable to its window drawn;
//   - resident memory of the host process while it downloads and installs a 200 MB package.
import { execFile, spawn, spawnSync } from 'node:child_process';
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  readlinkSync,
  readdirSync,
  rmSync,
  symlinkSync,
} from 'node:fs';
import { join, resolve } from 'node:path';
import { afterAll, describe, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  hostBinary,
  startEnvironment,
  type Environment,
  RAW_CALL,
} from '../e2e/harness.ts';
import { button, type Session } from '../e2e/webdriver.ts';
import { residentKib } from './processes.ts';

const LARGE_MEGABYTES = 200;
const MOUNT_BLOCK = `${LOAD_MODULES}
  await window.velomirHarness.mount('updates/UpdateBlock', 'UpdateBlock');
  return null;`;
const BLOCK_TEXT = `return document.querySelector('.update-block')?.textContent ?? '';`;

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};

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

/** Whether the middle of the screen shows the first-use wizard's card (the page is drawn). */
function pageDrawn(display: string): boolean {
  const pixel = spawnSync('import', ['-window', 'root', '-crop', '1x1+800+560', 'txt:-'], {
    env: { ...process.env, DISPLAY: display },
  }).stdout.toString();
  return /#[0-9A-F]{6}/.test(pixel) && !/#(000000|0F0F1A)/.test(pixel);
}

async function until(condition: () => boolean, limitMs: number, stepMs = 50): Promise<boolean> {
  const deadline = Date.now() + limitMs;
  while (!condition()) {
    if (Date.now() > deadline) return false;
    await new Promise((done) => setTimeout(done, stepMs));
  }
  return true;
}

// Asynchronous: the demo provider answers from this process, so a blocking run would never be served.
function curlMs(url: string): Promise<number> {
  return new Promise((done, fail) => {
    execFile(
      'curl',
      ['-s', '--max-time', '30', '-o', '/dev/null', '-w', '%{time_total}', url],
      (error, stdout) => {
        if (error) fail(new Error(`curl failed: ${error.message}`));
        else done(Number(stdout) * 1000);
      },
    );
  });
}

describe('update figures', () => {
  const cleanups: (() => Promise<unknown>)[] = [];
  afterAll(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup().catch(() => null);
  });

  /** A fresh X server and temporary home with 0.5.9 installed for the user, and the block drawn. */
  async function installedHost(): Promise<{
    environment: Environment;
    session: Session;
    root: string;
  }> {
    const environment = await startEnvironment({ ownHome: true });
    const root = join(environment.dataHome, 'velomir');
    cleanups.push(async () => {
      for (const version of ['0.5.9', '0.6.0']) {
        for (const pid of processesOf(join(root, `versions/${version}/bin/velomir`)))
          process.kill(pid);
      }
      await environment.stop();
    });
    mkdirSync(join(root, 'versions/0.5.9/bin'), { recursive: true });
    copyFileSync(hostBinary, join(root, 'versions/0.5.9/bin/velomir'));
    symlinkSync('versions/0.5.9', join(root, 'current'));
    const session = await environment.driver.newSession(join(root, 'versions/0.5.9/bin/velomir'));
    await session.navigate(HARNESS_PAGE);
    await session.run(MOUNT_BLOCK);
    return { environment, session, root };
  }

  it('times the check and the install, and watches memory during a large download', async () => {
    const provider = await startDemoProvider({
      port: 8747,
      update: {
        binary: hostBinary,
        signTool: resolve(hostBinary, '../velomir-sign-update'),
        largeMegabytes: LARGE_MEGABYTES,
      },
    });
    cleanups.push(() => provider.close());
    const updates = provider.updates;
    if (updates === undefined) throw new Error('the demo provider serves no updates');

    // Check to "Update available", five times.
    updates.setCase('ok');
    await updates.prepare();
    const first = await installedHost();
    const blockMs: number[] = [];
    const bridgeMs: number[] = [];
    const manifestCurlMs: number[] = [];
    for (let run = 0; run < 5; run += 1) {
      await first.session.run(MOUNT_BLOCK);
      const started = Date.now();
      await (await first.session.find(button('Check for Updates'))).click();
      await first.session.waitFor<string>(
        BLOCK_TEXT,
        (text) => text.includes('Update available'),
        30_000,
      );
      blockMs.push(Date.now() - started);
      bridgeMs.push(
        await first.session.run<number>(
          `${RAW_CALL}
           const started = performance.now();
           const reply = await call('updater.check');
           if (!reply.ok) throw new Error(reply.error);
           return performance.now() - started;`,
        ),
      );
      manifestCurlMs.push(await curlMs(`${provider.url}/api/update`));
    }

    // A cold start of the same executable, straight to its window drawn, on the same screen.
    const coldStartMs: number[] = [];
    for (let run = 0; run < 3; run += 1) {
      const home = join(first.environment.home, `cold-${run}`);
      const started = Date.now();
      const cold = spawn(hostBinary, [], {
        stdio: 'ignore',
        env: {
          ...process.env,
          DISPLAY: first.environment.display,
          HOME: home,
          XDG_DATA_HOME: join(home, 'data'),
          XDG_CACHE_HOME: join(home, 'cache'),
          XDG_CONFIG_HOME: join(home, 'config'),
          DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent',
          MESA_SHADER_CACHE_DISABLE: 'true',
        },
      });
      const drawn = await until(() => pageDrawn(first.environment.display), 60_000);
      coldStartMs.push(drawn ? Date.now() - started : NaN);
      cold.kill();
      await until(() => cold.exitCode !== null || cold.signalCode !== null, 10_000);
      await until(() => !pageDrawn(first.environment.display), 10_000);
      rmSync(home, { recursive: true, force: true });
    }

    // "Download & Install" to the new version's window drawn.
    await first.session.run(MOUNT_BLOCK);
    await (await first.session.find(button('Check for Updates'))).click();
    await first.session.waitFor<string>(BLOCK_TEXT, (text) => text.includes('Download'), 30_000);
    const installStarted = Date.now();
    await (await first.session.find(button('Download & Install'))).click();
    const newExecutable = join(first.root, 'versions/0.6.0/bin/velomir');
    await until(() => processesOf(newExecutable).length > 0, 60_000, 10);
    const restartedAfter = Date.now() - installStarted;
    await until(() => pageDrawn(first.environment.display), 60_000);
    const drawnAfter = Date.now() - installStarted;

    // Memory while a 200 MB package downloads and installs, in a fresh home.
    updates.setCase('large');
    await updates.prepare();
    const second = await installedHost();
    await (await second.session.find(button('Check for Updates'))).click();
    await second.session.waitFor<string>(BLOCK_TEXT, (text) => text.includes('Download'), 30_000);
    const oldExecutable = join(second.root, 'versions/0.5.9/bin/velomir');
    const [host] = processesOf(oldExecutable);
    if (host === undefined) throw new Error('the host is not running');
    const before = residentKib(host);
    let peak = before;
    const downloadStarted = Date.now();
    await (await second.session.find(button('Download & Install'))).click();
    const largeExecutable = join(second.root, 'versions/0.6.0/bin/velomir');
    await until(
      () => {
        try {
          if (readlinkSync(`/proc/${host}/exe`) !== oldExecutable) return true;
          peak = Math.max(peak, residentKib(host));
        } catch {
          return true;
        }
        return false;
      },
      180_000,
      10,
    );
    const largeMs = Date.now() - downloadStarted;
    const installed = existsSync(largeExecutable);

    const lines = [
      '',
      'Velomir update figures (demo provider on 127.0.0.1:8747)',
      `  check to "Update available" in the block: ${median(blockMs).toFixed(0)} ms (median of 5: ${blockMs.join(', ')})`,
      `    bare updater.check bridge call:          ${median(bridgeMs).toFixed(0)} ms (median of 5: ${bridgeMs.map((ms) => ms.toFixed(0)).join(', ')})`,
      `    curl of the same manifest:               ${median(manifestCurlMs).toFixed(1)} ms`,
      `  "Download & Install" (8.5 MB package) to the new version running: ${restartedAfter} ms; to its window drawn: ${drawnAfter} ms`,
      `    cold start of the same executable to its window drawn: ${median(coldStartMs).toFixed(0)} ms (median of 3: ${coldStartMs.join(', ')})`,
      `    install-to-drawn / cold start: ${(drawnAfter / median(coldStartMs)).toFixed(2)}`,
      `  ${LARGE_MEGABYTES} MB package downloaded, verified and installed in ${largeMs} ms (${installed ? 'installed' : 'NOT installed'}):`,
      `    host resident memory before: ${(before / 1024).toFixed(1)} MiB, peak: ${(peak / 1024).toFixed(1)} MiB, growth ${((peak - before) / 1024).toFixed(1)} MiB`,
      `    growth / package size: ${((peak - before) / 1024 / (LARGE_MEGABYTES / 1.048576)).toFixed(3)}`,
      '',
    ];
    process.stdout.write(lines.join('\n'));
  }, 600_000);
});
