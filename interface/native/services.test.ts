import { afterEach, describe, expect, it } from 'vitest';
import * as app from './app';
import * as credentials from './credentials';
import * as dialogs from './dialogs';
import * as files from './files';
import * as http from './http';
import * as processes from './process';
import * as updater from './updater';
import * as win from './window';
import { installFakeHost, type FakeHost } from './testing/fake-host';

let host: FakeHost | undefined;

afterEach(() => {
  host?.uninstall();
  host = undefined;
});

const request: http.HostHttpRequest = {
  method: 'POST',
  url: 'https://provider.example/player_api.php',
  headers: [
    ['accept', 'application/json'],
    ['x-dup', '1'],
    ['x-dup', '2'],
  ],
  data: [123, 125],
  maxRedirections: 5,
  connectTimeout: 10_000,
  danger: { acceptInvalidCerts: true, acceptInvalidHostnames: false },
};

const response: http.HostHttpResponse = {
  status: 200,
  statusText: 'OK',
  url: 'https://provider.example/player_api.php',
  headers: [['content-type', 'application/json']],
  bodyId: 11,
};

interface JsonCase {
  call: () => Promise<unknown>;
  op: string;
  args: unknown;
  /** What the host answers with. */
  value: unknown;
  /** What the caller gets, when it differs from `value`. */
  result?: unknown;
}

const offeredUpdate: updater.HostUpdate = {
  rid: 3,
  version: '0.6.0',
  currentVersion: '0.5.9',
  date: null,
  body: '- Faster',
  packageManaged: false,
};

const jsonCases: JsonCase[] = [
  { call: () => http.createRequest(request), op: 'http.createRequest', args: request, value: 42 },
  { call: () => http.send(42), op: 'http.send', args: { requestId: 42 }, value: response },
  {
    call: () => http.cancelRequest(42),
    op: 'http.cancelRequest',
    args: { requestId: 42 },
    value: null,
    result: undefined,
  },
  {
    call: () => http.cancelBody(11),
    op: 'http.cancelBody',
    args: { bodyId: 11 },
    value: null,
    result: undefined,
  },
  {
    call: () =>
      dialogs.openFileDialog({
        title: 'Open playlist',
        filters: [{ name: 'Playlists', extensions: ['m3u', 'm3u8'] }],
        multiple: true,
      }),
    op: 'dialog.open',
    args: {
      title: 'Open playlist',
      filters: [{ name: 'Playlists', extensions: ['m3u', 'm3u8'] }],
      multiple: true,
    },
    value: ['/a.m3u', '/b.m3u8'],
  },
  { call: () => dialogs.openFileDialog(), op: 'dialog.open', args: {}, value: null },
  {
    call: () => dialogs.openFileDialog({ directory: true, defaultPath: '/home' }),
    op: 'dialog.open',
    args: { directory: true, defaultPath: '/home' },
    value: '/home/me',
  },
  {
    call: () => dialogs.saveFileDialog({ defaultPath: 'favourites.json' }),
    op: 'dialog.save',
    args: { defaultPath: 'favourites.json' },
    value: '/home/me/favourites.json',
  },
  {
    call: () => dialogs.message('Saved'),
    op: 'dialog.message',
    args: { message: 'Saved' },
    value: null,
    result: undefined,
  },
  {
    call: () => dialogs.ask('Delete this source?', { title: 'Sources', kind: 'warning' }),
    op: 'dialog.ask',
    args: { message: 'Delete this source?', title: 'Sources', kind: 'warning' },
    value: false,
  },
  {
    call: () => dialogs.confirm('Reload the guide?', { kind: 'info' }),
    op: 'dialog.confirm',
    args: { message: 'Reload the guide?', kind: 'info' },
    value: true,
  },
  {
    call: () => files.readTextFile('/p.m3u'),
    op: 'fs.readTextFile',
    args: { path: '/p.m3u' },
    value: '#EXTM3U',
  },
  {
    call: () => files.writeTextFile('/s.json', '{}'),
    op: 'fs.writeTextFile',
    args: { path: '/s.json', contents: '{}' },
    value: null,
    result: undefined,
  },
  {
    call: () => files.readTextFileLines('/p.m3u'),
    op: 'fs.readTextFileLines',
    args: { path: '/p.m3u' },
    value: ['#EXTM3U', ''],
  },
  {
    call: () => files.readDir('/cfg'),
    op: 'fs.readDir',
    args: { path: '/cfg' },
    value: [{ name: 'epg', isDirectory: true, isFile: false, isSymlink: false }],
  },
  {
    call: () => files.mkdir('/cfg/epg', { recursive: true }),
    op: 'fs.mkdir',
    args: { path: '/cfg/epg', recursive: true },
    value: null,
    result: undefined,
  },
  { call: () => files.exists('/cfg'), op: 'fs.exists', args: { path: '/cfg' }, value: false },
  {
    call: () => credentials.saveSecret('source:1', 'hunter2'),
    op: 'credentials.save',
    args: { key: 'source:1', secret: 'hunter2' },
    value: null,
    result: undefined,
  },
  {
    call: () => credentials.readSecret('source:1'),
    op: 'credentials.read',
    args: { key: 'source:1' },
    value: null,
  },
  {
    call: () => credentials.deleteSecret('source:1'),
    op: 'credentials.delete',
    args: { key: 'source:1' },
    value: null,
    result: undefined,
  },
  {
    call: () => credentials.readSecrets(['source:1', 'source:2']),
    op: 'credentials.readMany',
    args: { keys: ['source:1', 'source:2'] },
    value: { 'source:2': 's3cret' },
  },
  {
    call: () => win.setFullscreen(true),
    op: 'window.setFullscreen',
    args: { fullscreen: true },
    value: null,
    result: undefined,
  },
  {
    call: () => win.innerSize(),
    op: 'window.innerSize',
    args: {},
    value: { width: 1280, height: 800 },
  },
  {
    call: () => win.outerSize(),
    op: 'window.outerSize',
    args: {},
    value: { width: 1282, height: 837 },
  },
  { call: () => win.innerPosition(), op: 'window.innerPosition', args: {}, value: { x: 1, y: 36 } },
  { call: () => win.outerPosition(), op: 'window.outerPosition', args: {}, value: { x: 0, y: 0 } },
  { call: () => win.scaleFactor(), op: 'window.scaleFactor', args: {}, value: 1.5 },
  { call: () => win.title(), op: 'window.title', args: {}, value: 'Velomir' },
  { call: () => win.theme(), op: 'window.theme', args: {}, value: null },
  { call: () => app.appName(), op: 'app.name', args: {}, value: 'Velomir' },
  { call: () => app.appVersion(), op: 'app.version', args: {}, value: '0.5.9' },
  { call: () => app.appIdentifier(), op: 'app.identifier', args: {}, value: 'app.velomir' },
  { call: () => updater.check(), op: 'updater.check', args: {}, value: offeredUpdate },
  { call: () => updater.check(), op: 'updater.check', args: {}, value: null },
  {
    call: () => updater.download(offeredUpdate),
    op: 'updater.download',
    args: { rid: 3 },
    value: 9,
  },
  {
    call: () => updater.install(offeredUpdate, 9),
    op: 'updater.install',
    args: { rid: 3, bytesRid: 9 },
    value: null,
    result: undefined,
  },
  {
    call: () => updater.install(offeredUpdate),
    op: 'updater.install',
    args: { rid: 3, bytesRid: null },
    value: null,
    result: undefined,
  },
  {
    call: () => updater.downloadAndInstall(offeredUpdate),
    op: 'updater.downloadAndInstall',
    args: { rid: 3 },
    value: null,
    result: undefined,
  },
  {
    call: () => updater.close(3),
    op: 'resources.close',
    args: { rid: 3 },
    value: null,
    result: undefined,
  },
];

const flagCases = [
  ['isFullscreen', win.isFullscreen],
  ['isMaximized', win.isMaximized],
  ['isMinimized', win.isMinimized],
  ['isFocused', win.isFocused],
  ['isDecorated', win.isDecorated],
  ['isResizable', win.isResizable],
  ['isVisible', win.isVisible],
  ['isClosable', win.isClosable],
  ['isMaximizable', win.isMaximizable],
  ['isMinimizable', win.isMinimizable],
  ['isAlwaysOnTop', win.isAlwaysOnTop],
  ['isEnabled', win.isEnabled],
] as const;

describe('JSON operations', () => {
  it.each(jsonCases)('$op sends its args and returns the answer', async (row) => {
    host = installFakeHost({ ops: { [row.op]: () => row.value } });
    const result = await row.call();
    expect(host.calls).toEqual([{ kind: 'json', op: row.op, args: row.args }]);
    expect(result).toEqual('result' in row ? row.result : row.value);
  });

  it.each(flagCases)('window.%s asks the host with no args', async (name, query) => {
    host = installFakeHost({ ops: { [`window.${name}`]: () => true } });
    await expect(query()).resolves.toBe(true);
    expect(host.calls).toEqual([{ kind: 'json', op: `window.${name}`, args: {} }]);
  });

  it.each(jsonCases.slice(0, 6))('$op passes the host error on verbatim', async (row) => {
    host = installFakeHost({
      ops: {
        [row.op]: () => {
          throw new Error(`${row.op}: permission denied`);
        },
      },
    });
    await expect(row.call()).rejects.toThrow(new Error(`${row.op}: permission denied`));
  });
});

describe('byte operations', () => {
  it.each([
    {
      call: () => http.readBody(11),
      op: 'http.readBody',
      args: { bodyId: 11 },
      bytes: [104, 105, http.BODY_CHUNK_MARKER],
    },
    {
      call: () => http.readBody(11),
      op: 'http.readBody',
      args: { bodyId: 11 },
      bytes: [http.BODY_END_MARKER],
    },
    {
      call: () => files.readFile('/logo.png'),
      op: 'fs.readFile',
      args: { path: '/logo.png' },
      bytes: [0x89, 0x50, 0x4e, 0x47],
    },
  ])('$op returns $bytes as they came', async ({ call, op, args, bytes }) => {
    host = installFakeHost({ bytes: { [op]: () => Uint8Array.from(bytes) } });
    const result = await call();
    expect(host.calls).toEqual([{ kind: 'bytes', op, args }]);
    expect([...result]).toEqual(bytes);
  });
});

describe('process.restart', () => {
  it('resolves once the host has taken the request', async () => {
    host = installFakeHost({ ops: { 'process.restart': () => null } });
    await expect(processes.restartApplication()).resolves.toBeUndefined();
    expect(host.argsOf('process.restart')).toEqual([{}]);
  });
});
