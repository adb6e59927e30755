// The real host under Xvfb, driven through WebKit's WebDriver server.
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  artifactsDir,
  hostBinary,
  startEnvironment,
  startServer,
  type Environment,
  RAW_CALL,
} from './harness.ts';
import { type Session } from './webdriver.ts';

// Reads a whole body through the byte channel, one chunk per request.
const READ_BODY = `const readBody = async (bodyId) => {
  const chunks = [];
  for (;;) {
    const reply = await fetch(window.__VELOMIR_HOST__.bytesBase + 'http.readBody?args=' +
      encodeURIComponent(JSON.stringify({ bodyId })));
    if (!reply.ok) throw new Error(await reply.text());
    const bytes = new Uint8Array(await reply.arrayBuffer());
    if (bytes[bytes.length - 1] === 1) break;
    chunks.push(bytes.subarray(0, bytes.length - 1));
  }
  return new TextDecoder().decode(await new Blob(chunks).arrayBuffer());
};`;

interface Envelope {
  ok: boolean;
  value?: unknown;
  error?: string;
}

describe('the Velomir host', () => {
  let environment: Environment;
  let session: Session;
  let loopback: Awaited<ReturnType<typeof startServer>>;

  beforeAll(async () => {
    environment = await startEnvironment();
    loopback = await startServer((request, response) => {
      if (request.url === '/moved') {
        response.writeHead(302, { Location: '/hello' }).end();
      } else if (request.url === '/hello') {
        response.writeHead(200, {
          'Content-Type': 'text/plain',
          'X-Seen-Agent': request.headers['user-agent'] ?? '',
        });
        response.end('hello from loopback');
      } else if (request.url === '/hang') {
        // Accepted and never answered: a connection that stays loading.
      } else {
        response.writeHead(404).end();
      }
    });
    session = await environment.driver.newSession(hostBinary);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    loopback.server.closeAllConnections();
    loopback.server.close();
    await environment.stop();
  });

  it('draws the splash screen first, in a document titled Velomir', async () => {
    // A saved connection whose playlist never arrives keeps the splash screen up.
    await session.run(
      `localStorage.setItem('velomir-connections', JSON.stringify([{ id: 'slow', type: 'm3u',
         name: 'Slow', createdAt: 1, playlistUrl: arguments[0] }]));
       localStorage.setItem('velomir-active-connection', 'slow');
       location.reload();`,
      `${loopback.url}/hang`,
    );
    const icon = await session.waitFor<{
      loaded: boolean;
      width: number;
      height: number;
      centred: boolean;
    }>(
      `const img = document.querySelector('img.splash-icon[alt="Velomir"]');
       if (!img) return { loaded: false, width: 0, height: 0, centred: false };
       const box = img.getBoundingClientRect();
       return {
         loaded: img.complete && img.naturalWidth > 0,
         width: box.width,
         height: box.height,
         centred: Math.abs(box.left + box.width / 2 - innerWidth / 2) < 1 &&
                  Math.abs(box.top + box.height / 2 - innerHeight / 2) < 1,
       };`,
      (state) => state.loaded,
    );
    expect(icon).toEqual({ loaded: true, width: 64, height: 64, centred: true });
    expect(await session.title()).toBe('Velomir');
    expect(await session.url()).toBe('velomir://localhost/index.html');

    // Let the decoded icon reach the screen before the pictures are taken.
    await session.run(`await document.querySelector('img.splash-icon').decode();
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      await new Promise((done) => setTimeout(done, 500));
      return null;`);
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, 'e2e-page.png'), await session.screenshot());
    await environment.screenshot(join(artifactsDir, 'e2e-screen.png'));
  });

  it('opens one maximized, decorated window titled Velomir', async () => {
    const window = await session.waitFor<Record<string, unknown>>(
      `${RAW_CALL}
       const value = async (op) => (await call(op)).value;
       return {
         title: await value('window.title'),
         maximized: await value('window.isMaximized'),
         decorated: await value('window.isDecorated'),
         resizable: await value('window.isResizable'),
         fullscreen: await value('window.isFullscreen'),
         size: await value('window.innerSize'),
       };`,
      (state) => state.maximized === true,
    );
    expect(window).toMatchObject({
      title: 'Velomir',
      maximized: true,
      decorated: true,
      resizable: true,
      fullscreen: false,
    });
    // Maximized on a 1600 x 1000 screen: larger than the 1280 x 800 it starts from.
    expect(window.size).toEqual({ width: 1600, height: expect.any(Number) as number });
  });

  it('serves index.html for a path it does not have', async () => {
    const pages = await session.run<string[]>(
      `return Promise.all(['/settings', '/index.html'].map(async (path) => (await fetch(path)).text()));`,
    );
    expect(pages[0]).toContain('<div id="root">');
    expect(pages[0]).toBe(pages[1]);
  });

  it('carries HTTP requests to a loopback server through the bridge', async () => {
    const result = await session.run<{ head: Envelope; body: string }>(
      `${RAW_CALL} ${READ_BODY}
       const created = await call('http.createRequest', { url: arguments[0] + '/moved',
         headers: [['User-Agent', 'Velomir']], maxRedirections: 10, connectTimeout: 15000 });
       const head = await call('http.send', { requestId: created.value });
       return { head, body: await readBody(head.value.bodyId) };`,
      loopback.url,
    );
    expect(result.head.ok).toBe(true);
    expect(result.head.value).toMatchObject({
      status: 200,
      statusText: 'OK',
      url: `${loopback.url}/hello`,
    });
    expect(result.head.value).toHaveProperty(
      'headers',
      expect.arrayContaining([['X-Seen-Agent', 'Velomir']]),
    );
    expect(result.body).toBe('hello from loopback');
  });

  it('answers byte calls only to its own page', async () => {
    const base = await session.run<string>('return window.__VELOMIR_HOST__.bytesBase;');
    expect(base).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/__bridge\/[0-9a-f]{48}\/$/);
    const call =
      'fs.readFile?args=' + encodeURIComponent(JSON.stringify({ path: '/etc/hostname' }));
    const wrongToken = base.replace(/[0-9a-f]{48}/, '0'.repeat(48));
    const statuses = await Promise.all(
      (
        [
          [base, 'https://example.com'],
          [base, undefined],
          [wrongToken, 'velomir://localhost'],
        ] as const
      ).map(async ([prefix, origin]) => {
        const response = await fetch(prefix + call, {
          headers: origin === undefined ? {} : { Origin: origin },
        });
        return response.status;
      }),
    );
    expect(statuses).toEqual([404, 404, 404]);
    // From the page itself the call arrives and meets the permission set.
    const refused = await session.run<string>(
      `const reply = await fetch(arguments[0] + arguments[1]); return reply.status + ' ' + (await reply.text());`,
      base,
      call,
    );
    expect(refused).toMatch(/^500 Not allowed: fs\.readFile/);
  });

  it('refuses HTTP for other schemes, and file writes no dialog granted', async () => {
    const target = join(tmpdir(), `velomir-e2e-refused-${process.pid}.json`);
    const replies = await session.run<Envelope[]>(
      `${RAW_CALL}
       return [
         await call('http.createRequest', { url: 'ftp://127.0.0.1/file' }),
         await call('fs.writeTextFile', { path: arguments[0], contents: '{}' }),
         await call('shell.open', { path: '/bin/sh' }),
       ];`,
      target,
    );
    for (const reply of replies) {
      expect(reply.ok).toBe(false);
      expect(reply.error).toMatch(/^Not allowed: /);
    }
    expect(existsSync(target)).toBe(false);
  });

  it('says plainly when no credential store is reachable', async () => {
    const reply = await session.run<Envelope>(
      `${RAW_CALL} return call('credentials.save', { key: 'connection-1', secret: 'hunter2' });`,
    );
    expect(reply.ok).toBe(false);
    expect(reply.error).toMatch(/^No system keyring is available/);
    expect(reply.error).not.toContain('hunter2');
  });

  it('never loads a remote page inside the window', async () => {
    await session.run(`location.href = arguments[0] + '/hello'; return null;`, loopback.url);
    await new Promise((done) => setTimeout(done, 1000));
    expect(await session.url()).toBe('velomir://localhost/index.html');
  });

  it('keeps local storage and IndexedDB across a restart', async () => {
    await session.run(`
      localStorage.setItem('velomir-e2e', 'kept');
      await new Promise((done, fail) => {
        const open = indexedDB.open('velomir-e2e', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('things');
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const write = open.result.transaction('things', 'readwrite');
          write.objectStore('things').put('kept too', 'answer');
          write.oncomplete = () => { open.result.close(); done(null); };
          write.onerror = () => fail(write.error);
        };
      });
      return null;`);
    await session.close();

    session = await environment.driver.newSession(hostBinary);
    const stored = await session.run<[string | null, unknown]>(`
      const fromDatabase = await new Promise((done, fail) => {
        const open = indexedDB.open('velomir-e2e', 1);
        open.onerror = () => fail(open.error);
        open.onsuccess = () => {
          const read = open.result.transaction('things').objectStore('things').get('answer');
          read.onsuccess = () => done(read.result ?? null);
          read.onerror = () => fail(read.error);
        };
      });
      return [localStorage.getItem('velomir-e2e'), fromDatabase];`);
    expect(stored).toEqual(['kept', 'kept too']);
  });
});
