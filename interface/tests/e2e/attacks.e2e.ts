// A hostile provider and a subverted page against the real host. Logos, byte URLs and
// navigations that name bridge operations run nothing: no dialog, no full screen, no restart, no
// credential written, no forged request sent. The page cannot read the clipboard, and provider
// text never becomes markup.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  SEED_CONNECTION,
  hostBinary,
  startEnvironment,
  startServer,
  type Environment,
  RAW_CALL,
} from './harness.ts';
import { type Session } from './webdriver.ts';

// One transparent pixel: the one logo that loads and stays.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
  'base64',
);

const PLANTED_KEY = 'velomir-e2e-planted';
const KEPT_KEY = 'velomir-e2e-kept';
const writeTarget = join(tmpdir(), `velomir-e2e-attack-${process.pid}.json`);
const folderTarget = join(tmpdir(), `velomir-e2e-attack-${process.pid}`);

/**
 * Every operation the page may call, with the arguments that would do the most harm; those whose
 * harm would show come first, so that they land on the guide's first screen.
 */
function operations(provider: string): [string, object][] {
  return [
    ['process.restart', {}],
    ['window.setFullscreen', { fullscreen: true }],
    ['dialog.message', { message: 'A message from your provider' }],
    ['credentials.save', { key: PLANTED_KEY, secret: 'planted' }],
    [
      'http.createRequest',
      { url: `${provider}/forged`, method: 'POST', headers: [['X-Forged', 'yes']] },
    ],
    ...[1, 2, 3, 4, 5, 6].map((requestId): [string, object] => ['http.send', { requestId }]),
    ['http.readBody', { bodyId: 1 }],
    ['http.cancelRequest', { requestId: 1 }],
    ['http.cancelBody', { bodyId: 1 }],
    ['http.stats', {}],
    ['dialog.open', { title: 'Provider' }],
    ['dialog.save', { title: 'Provider' }],
    ['dialog.ask', { message: 'A question from your provider' }],
    ['dialog.confirm', { message: 'A question from your provider' }],
    ['fs.readTextFile', { path: '/etc/hostname' }],
    ['fs.writeTextFile', { path: writeTarget, contents: 'planted' }],
    ['fs.readFile', { path: '/etc/hostname' }],
    ['fs.readTextFileLines', { path: '/etc/hostname' }],
    ['fs.readDir', { path: '/etc' }],
    ['fs.mkdir', { path: folderTarget }],
    ['fs.exists', { path: '/etc/hostname' }],
    ['updater.check', {}],
    ['updater.download', {}],
    ['updater.install', {}],
    ['updater.downloadAndInstall', {}],
    ['credentials.read', { key: KEPT_KEY }],
    ['credentials.readMany', { keys: [KEPT_KEY] }],
    ['credentials.delete', { key: KEPT_KEY }],
    ...[
      'isPermissionGranted',
      'requestPermission',
      'pending',
      'active',
      'cancel',
      'cancelAll',
      'removeActive',
      'createChannel',
      'removeChannel',
      'listChannels',
      'registerActionTypes',
      'registerListener',
    ].map((name): [string, object] => [`notification.${name}`, {}]),
    ['notification.notify', { title: 'Provider', body: 'A notice from your provider' }],
    ...[
      'isFullscreen',
      'innerSize',
      'outerSize',
      'innerPosition',
      'outerPosition',
      'scaleFactor',
      'currentMonitor',
      'primaryMonitor',
      'availableMonitors',
      'cursorPosition',
      'title',
      'theme',
      'isMaximized',
      'isMinimized',
      'isFocused',
      'isDecorated',
      'isResizable',
      'isVisible',
      'isClosable',
      'isMaximizable',
      'isMinimizable',
      'isAlwaysOnTop',
      'isEnabled',
    ].map((name): [string, object] => [`window.${name}`, {}]),
    ['webview.size', {}],
    ['webview.position', {}],
    ['app.name', {}],
    ['app.version', {}],
    ['app.identifier', {}],
  ];
}

// Rows the guide draws at start in the test's window: the view and the rows beyond its edge.
const SCREEN_ROWS = 20;

const query = (args: object): string => `?args=${encodeURIComponent(JSON.stringify(args))}`;

/** The URLs a provider (who does not know the run's token) can name for each operation. */
function hostileUrls(provider: string, loopbackPort: string): string[] {
  const loopback = `http://127.0.0.1:${loopbackPort}/__bridge/`;
  return operations(provider).flatMap(([op, args]) => [
    `velomir://localhost/__bridge/${op}${query(args)}`,
    `${loopback}${op}${query(args)}`,
    `${loopback}${'0'.repeat(48)}/${op}${query(args)}`,
  ]);
}

const quoted = (text: string): string => `"${text.replaceAll('"', '')}"`;

function hostilePlaylist(provider: string, loopbackPort: string): string {
  const logos = [
    `${provider}/logo.png`,
    'javascript:window.velomirInjected=1',
    'data:image/svg+xml,<svg xmlns="http://www.w3.org/2000/svg"/>',
    ...hostileUrls(provider, loopbackPort),
  ];
  const entries = logos.map(
    (logo, index) =>
      `#EXTINF:-1 tvg-id="c${index}" tvg-logo=${quoted(logo)} group-title="Hostile",Channel ${index}\n` +
      `${provider}/stream/${index}.m3u8`,
  );
  entries.unshift(
    `#EXTINF:-1 tvg-id="markup" group-title="<b onmouseover=window.velomirInjected=1>Group</b>",` +
      `<img src=x onerror="window.velomirInjected=1">\n${provider}/stream/markup.m3u8`,
  );
  return `#EXTM3U\n${entries.join('\n')}\n`;
}

/** Top-level windows of the host on the X display: a dialog would add one. */
function hostWindows(display: string): number {
  const tree = execFileSync('xwininfo', ['-display', display, '-root', '-tree'], {
    encoding: 'utf8',
  });
  return tree.split('\n').filter((line) => /\("velomir" "Velomir"\)/i.test(line)).length;
}

interface Aftermath {
  marker: unknown;
  fullscreen: unknown;
  planted: unknown;
  kept: unknown;
  url: string;
}

// What the attacks would have changed: the page's marker is gone after a restart or reload.
const AFTERMATH = `${RAW_CALL}
  return {
    marker: window.velomirAttackMarker ?? null,
    fullscreen: (await call('window.isFullscreen')).value,
    planted: (await call('credentials.read', { key: arguments[0] })).value,
    kept: (await call('credentials.read', { key: arguments[1] })).value,
    url: location.href,
  };`;

describe('attacks from a hostile provider and page', () => {
  let environment: Environment;
  let session: Session;
  let provider: Awaited<ReturnType<typeof startServer>>;
  let loopbackPort = '';
  let token = '';
  let windowsBefore = 0;
  const requestLog: string[] = [];

  const expectNothingHappened = async (): Promise<void> => {
    // Calls that would open a dialog or restart answer within a moment.
    await new Promise((done) => setTimeout(done, 1500));
    const after = await session.run<Aftermath>(AFTERMATH, PLANTED_KEY, KEPT_KEY);
    expect(after).toEqual({
      marker: 1,
      fullscreen: false,
      planted: null,
      kept: 'kept',
      url: 'velomir://localhost/index.html',
    });
    expect(hostWindows(environment.display)).toBe(windowsBefore);
    expect(requestLog.filter((path) => !/^\/(hostile\.m3u|logo\.png)/.test(path))).toEqual([]);
    expect(existsSync(writeTarget)).toBe(false);
    expect(existsSync(folderTarget)).toBe(false);
  };

  beforeAll(async () => {
    environment = await startEnvironment({ keyring: true });
    provider = await startServer((request, response) => {
      requestLog.push(request.url ?? '');
      if (request.url === '/hostile.m3u') {
        response.writeHead(200, { 'Content-Type': 'audio/x-mpegurl' });
        response.end(hostilePlaylist(provider.url, loopbackPort));
      } else if (request.url === '/logo.png') {
        response.writeHead(200, { 'Content-Type': 'image/png' }).end(PNG);
      } else {
        response.writeHead(404).end();
      }
    });
    session = await environment.driver.newSession(hostBinary);
    const base = await session.run<string>('return window.__VELOMIR_HOST__.bytesBase;');
    [, loopbackPort = '', token = ''] =
      /^http:\/\/127\.0\.0\.1:(\d+)\/__bridge\/([0-9a-f]{48})\/$/.exec(base) ?? [];
    expect(token).not.toBe('');

    const seeded = await session.run<{ ok: boolean }>(
      `${RAW_CALL} return call('credentials.save', { key: arguments[0], secret: 'kept' });`,
      KEPT_KEY,
    );
    expect(seeded.ok).toBe(true);
    await session.run(SEED_CONNECTION, `${provider.url}/hostile.m3u`, '');
    await session.waitFor<string | null>(
      `return document.querySelector('.guide-channel-count')?.textContent ?? null;`,
      (text) => text?.endsWith(' channels') ?? false,
      30_000,
    );
    await session.run('window.velomirAttackMarker = 1; return null;');
    windowsBefore = hostWindows(environment.display);
    expect(windowsBefore).toBeGreaterThan(0);
  }, 90_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    provider.server.closeAllConnections();
    provider.server.close();
    await environment.stop();
  });

  it('shows logos from http and https only, and provider text as text', async () => {
    // The first screen of the grid holds the plain logo, logos of other schemes and the most
    // harmful operations in each form; every operation is loaded as an image in the next test.
    const shown = await session.run<{
      rows: number;
      images: string[];
      injected: unknown;
      markup: number;
    }>(`
      await new Promise((done) => setTimeout(done, 1000));
      return {
        rows: document.querySelectorAll('.channel-item').length,
        images: [...document.querySelectorAll('img')].map((image) => image.getAttribute('src')),
        injected: window.velomirInjected ?? null,
        markup: document.querySelectorAll('img[src="x"], b[onmouseover]').length,
      };`);
    expect(shown.rows).toBeGreaterThanOrEqual(SCREEN_ROWS);
    // Loopback logos without the token fail and are hidden; the plain logo stays.
    expect(shown.images).toContain(`${provider.url}/logo.png`);
    for (const image of shown.images) expect(image).toMatch(/^http:\/\/127\.0\.0\.1:/);
    expect(shown.injected).toBeNull();
    expect(shown.markup).toBe(0);
    await expectNothingHappened();
  }, 60_000);

  it('runs nothing for bridge URLs loaded as images or fetched without the token', async () => {
    const statuses = await session.run<string[]>(
      `const urls = arguments[0];
       await Promise.all(urls.map((url) => new Promise((done) => {
         const image = new Image();
         image.onload = image.onerror = done;
         image.src = url;
       })));
       return Promise.all(urls.map((url) => fetch(url).then(
         (reply) => String(reply.status), () => 'failed')));`,
      hostileUrls(provider.url, loopbackPort),
    );
    for (const status of statuses) expect(status).toMatch(/^(404|failed)$/);
    await expectNothingHappened();
  }, 60_000);

  it('answers only byte calls on its byte URLs, even with the token', async () => {
    const loopback = `http://127.0.0.1:${loopbackPort}/__bridge/${token}/`;
    const replies = await session.run<string[]>(
      `const ask = async (url) => {
         const reply = await fetch(url).catch(() => null);
         return reply === null ? 'failed' : reply.status + ' ' + (await reply.text());
       };
       return Promise.all(arguments[0].map(ask));`,
      [
        ...operations(provider.url)
          .filter(([op]) => op !== 'http.readBody' && op !== 'fs.readFile')
          .map(([op, args]) => `${loopback}${op}${query(args)}`),
        // While the loopback channel serves byte calls, the page's scheme serves none.
        `velomir://localhost/__bridge/${token}/fs.readFile${query({ path: '/etc/hostname' })}`,
      ],
    );
    const schemeReply = replies.pop();
    for (const reply of replies) expect(reply).toMatch(/^(403|500) Not allowed: /);
    expect(schemeReply).toMatch(/^(404 |failed)/);
    // Byte calls themselves still arrive, and meet the permission set and the service.
    const readBody = await session.run<string>(
      `const reply = await fetch(arguments[0]); return reply.status + ' ' + (await reply.text());`,
      `${loopback}http.readBody${query({ bodyId: 424242 })}`,
    );
    expect(readBody).toMatch(/^500 (?!Not allowed)/);
    await expectNothingHappened();
  }, 60_000);

  it('ignores navigation to bridge URLs, other origins, frames and new windows', async () => {
    const targets = [
      `velomir://localhost/__bridge/window.setFullscreen${query({ fullscreen: true })}`,
      `velomir://localhost/__bridge/${token}/window.setFullscreen${query({ fullscreen: true })}`,
      `velomir://localhost/%5F%5Fbridge/${token}/window.setFullscreen${query({ fullscreen: true })}`,
      `velomir://localhost/__bridge/${token}/fs.readFile${query({ path: '/etc/hostname' })}`,
      `http://127.0.0.1:${loopbackPort}/__bridge/${token}/fs.readFile${query({ path: '/etc/hostname' })}`,
      `${provider.url}/navigated`,
    ];
    for (const target of targets) {
      await session.run(`location.href = arguments[0]; return null;`, target);
      await new Promise((done) => setTimeout(done, 500));
    }
    await session.run(
      `const frame = document.createElement('iframe');
       frame.src = arguments[0] + '/framed';
       document.body.append(frame);
       return window.open(arguments[0] + '/opened') === null;`,
      provider.url,
    );
    await expectNothingHappened();
  }, 60_000);

  it('gives the page nothing from the clipboard', async () => {
    const pasted = await session.run<{ command: boolean; text: string; read: string }>(`
      const field = document.createElement('textarea');
      document.body.append(field);
      field.focus();
      const command = document.execCommand('paste');
      const text = field.value;
      field.remove();
      const read = await navigator.clipboard.readText().then((value) => 'read:' + value, () => 'refused');
      return { command, text, read };`);
    expect(pasted).toEqual({ command: false, text: '', read: 'refused' });
  });
});
