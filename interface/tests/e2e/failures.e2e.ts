// What a user meets when servers fail, hang or send without end, in the real window against the
// demo provider: plain words, a way out of every wait, and no transfer left open at the host.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  SEED_CONNECTION,
  artifactsDir,
  freePort,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { button, css, withText, type Locator, type Session } from './webdriver.ts';

const APP_PAGE = 'velomir://localhost/index.html';

const screenshots = join(artifactsDir, 'failures');
mkdirSync(screenshots, { recursive: true });

async function shot(session: Session, name: string): Promise<void> {
  await session.run(`await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    await new Promise((done) => setTimeout(done, 300));`);
  writeFileSync(join(screenshots, name), await session.screenshot());
}

/** The host's open transfers, once they have had 3 s to close (far less than its idle limit). */
async function openTransfers(session: Session): Promise<number> {
  await session.navigate(HARNESS_PAGE);
  return session.run<number>(
    `${LOAD_MODULES}
     const { stats } = await load('native/http');
     const deadline = Date.now() + 3000;
     for (;;) {
       const { transfers } = await stats();
       if (transfers === 0 || Date.now() > deadline) return transfers;
       await new Promise((done) => setTimeout(done, 50));
     }`,
  );
}

/** The start screen's notice of a saved connection that did not open. */
async function startFailure(session: Session, limitMs = 20_000): Promise<string> {
  return session.waitFor<string>(
    `return document.querySelector('.onboarding-start-failure')?.textContent ?? '';`,
    (text) => text !== '',
    limitMs,
  );
}

const field = (label: string): Locator => ({
  using: 'xpath',
  value: `//div[contains(@class,'onboarding-field')][label[normalize-space(text())='${label}']]//input`,
});
const sourceCard = (name: string): Locator => ({
  using: 'xpath',
  value: `//button[.//span[normalize-space(text())='${name}']]`,
});

describe('failures, waits and leaks', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
    session = await environment.driver.newSession(hostBinary);
  }, 60_000);

  afterAll(async () => {
    await session.close().catch(() => null);
    await environment.stop();
    await provider.close();
  });

  /**
   * The provider's requests still open, once they have had 10 s to close. A cancel goes from the
   * page to the host as a message of its own, so a check that leaves the page must wait for it.
   */
  const providerOpen = async () => {
    const deadline = Date.now() + 10_000;
    for (;;) {
      const { open } = (await (await fetch(`${provider.url}/stats`)).json()) as { open: number };
      if (open === 0 || Date.now() > deadline) return open;
      await new Promise((done) => setTimeout(done, 50));
    }
  };

  it('fails each way in plain words and leaves no transfer open', async () => {
    const dead = `http://127.0.0.1:${await freePort()}`;
    const cases: { case: string; run: string; error: string }[] = [
      {
        case: 'a stopped server',
        run: `loadChannels(m3u('${dead}/playlist.m3u'))`,
        error: 'Could not connect to the server (connection refused)',
      },
      {
        case: 'an error status',
        run: `loadChannels(m3u(base + '/fault/status/404'))`,
        error: 'Failed to download playlist: 404',
      },
      {
        case: 'an error status of the guide',
        run: `loadGuide({ ...m3u(base + '/playlist.m3u'), epgUrl: base + '/fault/status/500' })`,
        error: 'EPG download failed: 500',
      },
      {
        case: 'a refused login',
        run: `loadChannels(xtream(base, 'refused'))`,
        error: 'All 1 servers failed. Last error: Invalid username or password',
      },
      {
        case: 'one list failing while the other is still arriving',
        run: `loadChannels(xtream(base + '/fault/half-broken', 'demo'))`,
        error: 'Failed to get streams: 503',
      },
      {
        case: 'a server that never answers',
        run: `sourceFetch(base + '/fault/hang', { waitLimit: 1500 })`,
        error: 'The server did not answer in time',
      },
      {
        case: 'a load cancelled while the body arrives',
        run: `(() => {
          const controller = new AbortController();
          setTimeout(() => controller.abort(), 500);
          return loadChannels(m3u(base + '/fault/stall'), undefined, controller.signal);
        })()`,
        error: 'Request cancelled',
      },
      {
        case: 'a playlist that never ends',
        run: `loadChannels(m3u(base + '/fault/endless'))`,
        error: 'The server sent more than 300 MB',
      },
      {
        case: 'an address without a scheme',
        run: `loadChannels(m3u('lists.example/tv.m3u'))`,
        error: 'The address is not a valid web address',
      },
    ];
    await session.setScriptTimeout(120_000);
    const outcomes: { case: string; error: string; transfers: number }[] = [];
    for (const test of cases) {
      await session.navigate(HARNESS_PAGE);
      const error = await session.run<string>(
        `${LOAD_MODULES}
         const { loadChannels, loadGuide } = await load('sources/load-source');
         const { sourceFetch } = await load('sources/native-fetch');
         const base = arguments[0];
         const m3u = (playlistUrl) => ({ id: 'm', type: 'm3u', name: 'M', createdAt: 1, playlistUrl });
         const xtream = (server, username) =>
           ({ id: 'x', type: 'xtream', name: 'X', createdAt: 1, server, username, password: 'demo' });
         try {
           await ${test.run};
           return 'no failure';
         } catch (error) {
           return error.message;
         }`,
        provider.url,
      );
      outcomes.push({ case: test.case, error, transfers: await openTransfers(session) });
    }
    expect(outcomes).toEqual(
      cases.map((test) => ({ case: test.case, error: test.error, transfers: 0 })),
    );
  }, 240_000);

  it('says at start which saved connection failed and why, and tries again', async () => {
    const port = await freePort();
    await session.navigate(APP_PAGE);
    await session.run(SEED_CONNECTION, `http://127.0.0.1:${port}/playlist.m3u?channels=20`, '');
    const notice = await startFailure(session);
    expect(notice).toContain('Could not open “Seeded”');
    expect(notice).toContain('Could not connect to the server (connection refused)');
    await session.find(button('Get Started'));
    await shot(session, 'start-refused.png');

    // The provider comes back: Try Again opens the guide.
    const revived = await startDemoProvider({ port });
    try {
      await (await session.find(button('Try Again'))).click();
      const rows = await session.waitFor<number>(
        `return document.querySelectorAll('.guide-row[data-row-index]').length;`,
        (count) => count > 0,
        20_000,
      );
      expect(rows).toBeGreaterThan(0);
    } finally {
      await revived.close();
    }
  }, 90_000);

  it('lets a start that hangs be cancelled, and ends it in time without the user', async () => {
    await session.navigate(APP_PAGE);
    await session.run(SEED_CONNECTION, `${provider.url}/fault/hang/playlist.m3u`, '');
    await session.find(withText('Connecting to Seeded…'), 20_000);
    await shot(session, 'start-hanging.png');
    await (await session.find(button('Cancel'))).click();
    expect(await startFailure(session)).toContain('Connecting was cancelled');
    expect(await providerOpen()).toBe(0);
    expect(await openTransfers(session)).toBe(0);

    // The next start tries again, and nobody cancels: the wait has a limit of its own.
    const started = Date.now();
    await session.navigate(APP_PAGE);
    const notice = await startFailure(session, 60_000);
    expect(notice).toContain('The server did not answer in time');
    expect(Date.now() - started).toBeLessThan(45_000);
    await shot(session, 'start-timed-out.png');
    expect(await openTransfers(session)).toBe(0);
  }, 120_000);

  it('asks again for a saved password the keyring cannot give, instead of sending "undefined"', async () => {
    // The profile is changed from the harness page: the application would start at once with the
    // last test's hanging connection, and its request would count here and stay open after.
    await session.navigate(HARNESS_PAGE);
    const before = (await (await fetch(`${provider.url}/stats`)).json()) as { requests: number };
    // No Secret Service runs in this environment: the listed record has no password to go with it.
    await session.run(
      `const connection = { id: 'x', type: 'xtream', name: 'Provider', createdAt: 1,
         server: arguments[0], username: 'demo' };
       localStorage.setItem('velomir-connections', JSON.stringify([connection]));
       localStorage.setItem('velomir-active-connection', 'x');`,
      provider.url,
    );
    await session.navigate(APP_PAGE);
    const notice = await startFailure(session);
    expect(notice).toContain(
      'The saved password could not be read from the keyring; enter it again to connect.',
    );
    const after = (await (await fetch(`${provider.url}/stats`)).json()) as { requests: number };
    expect(after.requests).toBe(before.requests);
    await shot(session, 'start-password.png');

    await (
      await session.find(css('.onboarding-start-failure input[type="password"]'))
    ).type('demo');
    await (await session.find(button('Try Again'))).click();
    const rows = await session.waitFor<number>(
      `return document.querySelectorAll('.guide-row[data-row-index]').length;`,
      (count) => count > 0,
      30_000,
    );
    expect(rows).toBeGreaterThan(0);
  }, 90_000);

  it("lets the wizard's load and a hanging server test be left", async () => {
    // A fresh profile, cleared where the application does not run, then a load the driver waits
    // for: after a reload from the page, the old page's button could still be found and clicked.
    await session.navigate(HARNESS_PAGE);
    await session.run(`localStorage.clear();`);
    await session.navigate(APP_PAGE);
    await (await session.find(button('Get Started'), 20_000)).click();
    await (await session.find(sourceCard('M3U Playlist'))).click();
    await (await session.find(button('Next'))).click();
    await (await session.find(field('Playlist URL'))).type(`${provider.url}/fault/hang`);
    await (await session.find(button('Next'))).click();
    await session.find(css('.onboarding-swatch'));
    await (await session.find(button('Next'))).click();
    await session.find(withText('Setting things up'));
    await (await session.find(button('Cancel'))).click();
    await session.find(field('Playlist URL'));

    await (await session.find(button('Back'))).click();
    await (await session.find(sourceCard('Xtream Codes'))).click();
    await (await session.find(button('Next'))).click();
    await (await session.find(field('Server URL'))).type(`${provider.url}/fault/hang`);
    await (await session.find(field('Username'))).type('demo');
    await (await session.find(field('Password'))).type('demo');
    await (await session.find(button('Test Connection'))).click();
    await session.find(button('Testing...'));
    const back = await session.find(button('Back'));
    expect(await back.enabled()).toBe(true);
    await back.click();
    await session.find(withText('Choose your source'));
    expect(await providerOpen()).toBe(0);
    expect(await openTransfers(session)).toBe(0);
  }, 90_000);
});
