// What the end-to-end tests run against: a private X server, WebKit's
// WebDriver server launching the real host, and a loopback HTTP server.
// Everything listens on 127.0.0.1 and is stopped when the suite ends.
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type RequestListener, type Server } from 'node:http';
import { type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { WebDriver } from './webdriver.ts';

export const hostBinary = resolve(
  process.env.VELOMIR_HOST ?? join(import.meta.dirname, '../../../build/test/velomir'),
);

const withKeyring = join(import.meta.dirname, '../../../tools/with-keyring.sh');

/** The test build's page that loads the interface's own modules (tests/e2e/page). */
export const HARNESS_PAGE = 'velomir://localhost/tests/e2e/page/harness.html';

/** Page-side prelude for `Session.run` on that page: waits for it, then `load(name)` gives a module. */
export const LOAD_MODULES = `await new Promise((done) => {
    const wait = () => (window.velomirHarness ? done(null) : setTimeout(wait, 20));
    wait();
  });
  const load = (name) => window.velomirHarness.load(name);`;

/** Saves one M3U connection as the active one and reloads, as if the user had set it up before. */
/**
 * Page-side helper: one raw bridge call, answered with the host's reply envelope. The host sends
 * the envelope as the reply's message text, which WebKit hands over as a rejection.
 */
export const RAW_CALL = `const call = async (op, args = {}) => {
  let text;
  try {
    text = await window.webkit.messageHandlers.velomir.postMessage(JSON.stringify({ op, args }));
  } catch (reason) {
    text = reason.message;
  }
  return JSON.parse(text);
};`;

export const SEED_CONNECTION = `
  const [playlistUrl, epgUrl] = arguments;
  const connection = { id: 'seeded', type: 'm3u', name: 'Seeded', createdAt: 1, playlistUrl, epgUrl };
  localStorage.setItem('velomir-connections', JSON.stringify([connection]));
  localStorage.setItem('velomir-active-connection', 'seeded');
  location.reload();`;

export const artifactsDir = resolve(
  process.env.VELOMIR_ARTIFACTS ?? join(import.meta.dirname, '../../../artifacts'),
);

function waitForExit(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((done) => {
    child.once('exit', () => {
      done();
    });
  });
}

async function stop(child: ChildProcess): Promise<void> {
  child.kill('SIGTERM');
  const killer = setTimeout(() => child.kill('SIGKILL'), 5000);
  await waitForExit(child);
  clearTimeout(killer);
}

/** Starts Xvfb on the first free display; resolves with ":N". */
function startXvfb(): Promise<{ display: string; process: ChildProcess }> {
  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    },
  );
  return new Promise((done, fail) => {
    let text = '';
    const pipe = xvfb.stdio[3] as NodeJS.ReadableStream;
    pipe.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      if (text.includes('\n')) done({ display: `:${text.trim()}`, process: xvfb });
    });
    xvfb.once('error', fail);
    xvfb.once('exit', (code) => {
      fail(new Error(`Xvfb exited with ${code}`));
    });
  });
}

/** A port nothing listens on: taken from the system, then released. */
export async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  await new Promise((done) => server.close(done));
  return port;
}

// The keyring variant runs WebKitWebDriver under a shell script with its own session bus and
// keyring daemon: the whole process group goes when the environment stops.
async function stopGroup(child: ChildProcess): Promise<void> {
  const signal = (name: NodeJS.Signals): void => {
    try {
      if (child.pid !== undefined) process.kill(-child.pid, name);
    } catch {
      // already gone
    }
  };
  signal('SIGTERM');
  const killer = setTimeout(() => {
    signal('SIGKILL');
  }, 5000);
  await waitForExit(child);
  clearTimeout(killer);
}

export interface EnvironmentOptions {
  /** A private session bus with an unlocked GNOME Keyring instead of no session bus at all. */
  keyring?: boolean;
  /** HOME is the temporary folder too, for tests that install into ~/.local. */
  ownHome?: boolean;
}

export interface Environment {
  driver: WebDriver;
  /** The temporary folder: XDG_DATA_HOME is data/ in it, XDG_CACHE_HOME cache/, XDG_CONFIG_HOME config/. */
  home: string;
  dataHome: string;
  /** The private X display the host runs on, e.g. ":3". */
  display: string;
  /** Saves a PNG of the whole X screen, window frame and title bar included. */
  screenshot(path: string): Promise<void>;
  stop(): Promise<void>;
}

function run(command: string, args: string[], env: NodeJS.ProcessEnv): Promise<void> {
  return new Promise((done, fail) => {
    // An X grab that never ends must not hold the suite: the child is ended after 30 s.
    const child = spawn(command, args, { stdio: 'ignore', env, timeout: 30_000 });
    child.once('error', fail);
    child.once('exit', (code, signal) => {
      if (code === 0) done();
      else if (signal !== null) fail(new Error(`${command} did not finish within 30 s`));
      else fail(new Error(`${command} exited with ${String(code)}`));
    });
  });
}

/** The host and web processes that draw on `display`, by their environment. */
function processesOn(display: string): { pid: string; name: string }[] {
  const found: { pid: string; name: string }[] = [];
  for (const pid of readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      if (name !== 'velomir' && !name.startsWith('WebKitWebProces')) continue;
      const environment = readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0');
      if (environment.includes(`DISPLAY=${display}`)) found.push({ pid, name });
    } catch {
      // gone, or not ours to read
    }
  }
  return found;
}

/**
 * A browser that stopped answering: the stacks of every thread of the host and its web processes
 * go to artifacts/hangs, and the main threads' to the log, so that a hang seen once can be read.
 */
function recordStacks(display: string, command: string): void {
  const folder = join(artifactsDir, 'hangs');
  mkdirSync(folder, { recursive: true });
  for (const { pid, name } of processesOn(display)) {
    const result = spawnSync('gdb', ['-p', pid, '-batch', '-nx', '-ex', 'thread apply all bt'], {
      timeout: 60_000,
      encoding: 'utf8',
    });
    const stacks = `${command} unanswered\n${result.stdout}${result.stderr}`;
    writeFileSync(join(folder, `${name}-${pid}.txt`), stacks);
    const threads = stacks.split(/\n(?=Thread \d+ )/);
    const main = threads.find((thread) => thread.includes(`(LWP ${pid})`)) ?? '';
    // The top says what it waits for, the bottom who asked.
    const frames = main.split('\n');
    const shown =
      frames.length > 40 ? [...frames.slice(0, 20), '...', ...frames.slice(-20)] : frames;
    process.stderr.write(`\n${name} ${pid}, main thread:\n${shown.join('\n')}\n`);
  }
}

export async function startEnvironment(options: EnvironmentOptions = {}): Promise<Environment> {
  const home = mkdtempSync(join(tmpdir(), 'velomir-e2e-'));
  const xvfb = await startXvfb();
  // A window manager, so that the window gets its title bar and can be maximized.
  const windowManager = spawn('openbox', ['--sm-disable'], {
    stdio: 'ignore',
    env: { ...process.env, DISPLAY: xvfb.display },
  });
  await new Promise((done) => setTimeout(done, 500));
  const port = await freePort();
  const driverArgs = [`--port=${port}`, '--host=127.0.0.1'];
  const driverEnv = {
    ...process.env,
    DISPLAY: xvfb.display,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
    ...(options.ownHome ? { HOME: home } : {}),
    // Software rendering would otherwise fill a shader cache in the temporary home.
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  const webdriver = options.keyring
    ? // with-keyring.sh points XDG_DATA_HOME at its own directory; the host keeps ours.
      spawn(
        withKeyring,
        ['env', `XDG_DATA_HOME=${driverEnv.XDG_DATA_HOME}`, 'WebKitWebDriver', ...driverArgs],
        { stdio: ['ignore', 'inherit', 'inherit'], env: driverEnv, detached: true },
      )
    : spawn('WebKitWebDriver', driverArgs, {
        stdio: ['ignore', 'inherit', 'inherit'],
        // No session bus: the host must work without one.
        env: { ...driverEnv, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' },
      });
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  driver.onUnanswered = (command) => {
    try {
      recordStacks(xvfb.display, command);
    } catch (error) {
      process.stderr.write(`could not record the stacks: ${String(error)}\n`);
    }
  };
  const deadline = Date.now() + 15000;
  for (;;) {
    try {
      await driver.command('GET', '/status');
      break;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((done) => setTimeout(done, 100));
    }
  }
  return {
    driver,
    home,
    dataHome: join(home, 'data'),
    display: xvfb.display,
    screenshot: (path) =>
      run('import', ['-window', 'root', path], { ...process.env, DISPLAY: xvfb.display }),
    async stop() {
      await (options.keyring ? stopGroup(webdriver) : stop(webdriver));
      await stop(windowManager);
      await stop(xvfb.process);
      // A web process may still be finishing as the host exits; a leftover
      // temporary folder is harmless, a failed suite over it is not.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        process.stderr.write(`left ${home} behind: ${String(error)}\n`);
      }
    },
  };
}

export async function startServer(
  listener: RequestListener,
): Promise<{ url: string; server: Server }> {
  const server = createServer(listener);
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address() as AddressInfo;
  return { url: `http://127.0.0.1:${port}`, server };
}
