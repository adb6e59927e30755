// Reminders and the notification centre in the real window: a reminder set through the store
// fires a toast when its time comes, "Watch Now" plays the channel through the root, the bell
// counts and lists the history, and after a restart the history is still there while the
// reminder that fired does not fire again. The demo provider's guide puts a premiere on the
// first channel a little more than five minutes ahead.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  demoChannel,
  premiereTitle,
  startDemoProvider,
} from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  SEED_CONNECTION,
  artifactsDir,
  hostBinary,
  startEnvironment,
  type Environment,
} from './harness.ts';
import { button, css, Keys, type Session } from './webdriver.ts';

const MINUTE = 60_000;
const PRODUCT_PAGE = 'velomir://localhost/index.html';
// The seeded connection's id (SEED_CONNECTION) and its first channel's id and name.
const CONNECTION = 'seeded';
const CHANNEL_ID = 'm3u-0';
const CHANNEL_NAME = demoChannel(0).name;

const screenshots = join(artifactsDir, 'notifications');
mkdirSync(screenshots, { recursive: true });

async function shot(session: Session, name: string): Promise<void> {
  // Lets the entrance animation finish before the picture. A page the window shell is not
  // drawing right then may hold its frames back; the timer bounds the wait.
  await session.run(`await Promise.race([
      new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      new Promise((done) => setTimeout(done, 1000)),
    ]);
    await new Promise((done) => setTimeout(done, 500));`);
  writeFileSync(join(screenshots, name), await session.screenshot());
}

interface Shown {
  toasts: { title: string; body: string; buttons: string[] }[];
  badge: string | null;
}

const READ_NOTIFICATIONS = `
  const text = (element, selector) => element.querySelector(selector)?.textContent ?? null;
  return {
    toasts: [...document.querySelectorAll('.toast')].map((toast) => ({
      title: text(toast, '.toast-title'),
      body: text(toast, '.toast-body'),
      buttons: [...toast.querySelectorAll('button')].map((button) => button.textContent),
    })),
    badge: text(document, '.notification-badge'),
  };`;

const storedList = (key: string) =>
  `return JSON.parse(localStorage.getItem('${key}-${CONNECTION}') ?? '[]');`;

describe('reminders and the notification centre', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let session: Session;
  // The premiere's start: its reminder is due 45 seconds after the test begins.
  const premiere = Math.ceil((Date.now() + 5 * MINUTE + 45_000) / 1000) * 1000;
  const premiereBlock = `[data-program-id="ch0.demo-${premiere}"]`;

  const waitForGuide = () =>
    session.waitFor<string | null>(
      `return document.querySelector('${premiereBlock}')?.textContent ?? null;`,
      (title) => title !== null,
      60_000,
    );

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

  it('fires a toast for a reminder at its time; "Watch Now" plays the channel', async () => {
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/playlist.m3u?channels=5&guide=0`,
      `${provider.url}/guide.xml?channels=5&days=1&premiere=${premiere}`,
    );
    expect(await waitForGuide()).toBe(premiereTitle);

    // Set through the store, as the programme detail will, then back to the guide.
    await session.navigate(HARNESS_PAGE);
    const reminder = await session.run<{ id: string; leadTime: number }>(
      `${LOAD_MODULES}
       const { setReminderConnection } = await load('reminders/reminder-connection');
       const { addReminder } = await load('reminders/reminders');
       setReminderConnection(arguments[0]);
       return addReminder(arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);`,
      CONNECTION,
      premiereTitle,
      CHANNEL_NAME,
      CHANNEL_ID,
      premiere,
      premiere + 30 * MINUTE,
    );
    expect(reminder).toMatchObject({ id: `${CHANNEL_ID}-${premiere}`, leadTime: 5 * MINUTE });
    await session.navigate(PRODUCT_PAGE);
    // The grid marks the programme from the live list.
    expect(await waitForGuide()).toBe(`🔔${premiereTitle}`);

    const due = premiere - 5 * MINUTE;
    const shown = await session.waitFor<Shown>(
      READ_NOTIFICATIONS,
      ({ toasts }) => toasts.length > 0,
      due - Date.now() + 45_000,
    );
    // Checks run every 30 seconds: the toast comes at the first one at or after the due time.
    expect(Date.now()).toBeGreaterThanOrEqual(due);
    expect(shown.toasts).toEqual([
      {
        title: premiereTitle,
        body: `Starting in 5 minutes on ${CHANNEL_NAME}`,
        buttons: ['Watch Now', 'Dismiss'],
      },
    ]);
    expect(shown.badge).toBe('1');
    expect(
      await session.run<boolean>(`return document.activeElement?.textContent === 'Watch Now';`),
    ).toBe(true);
    await shot(session, 'toast.png');

    await (await session.find(button('Watch Now'))).click();
    // The root recorded the play request; the toast is gone.
    const recent = await session.waitFor<{ channelId: string }[]>(
      storedList('velomir-recently-watched'),
      (list) => list.length > 0,
    );
    expect(recent[0]?.channelId).toBe(CHANNEL_ID);
    expect((await session.run<Shown>(READ_NOTIFICATIONS)).toasts).toEqual([]);
    // The player opened over the guide; Escape leaves it, back to the bell.
    await session.waitFor<boolean>(
      `return document.querySelector('.player-overlay') !== null;`,
      (open) => open,
    );
    await session.press(Keys.escape);
    await session.waitFor<boolean>(
      `return document.querySelector('.player-overlay') === null;`,
      (closed) => closed,
    );
  }, 180_000);

  it('the bell counts the entry and lists it; opening it marks it seen', async () => {
    expect((await session.run<Shown>(READ_NOTIFICATIONS)).badge).toBe('1');
    await (await session.find(css('.notification-bell-button'))).click();
    const entries = await session.waitFor<string[]>(
      `return [...document.querySelectorAll('.notification-entry')].map((entry) => entry.className + '|' + entry.textContent);`,
      (list) => list.length > 0,
    );
    expect(entries).toEqual([
      `notification-entry notification-unseen|${premiereTitle}Starting in 5 minutes on ${CHANNEL_NAME}Just nowWatch`,
    ]);
    expect((await session.run<Shown>(READ_NOTIFICATIONS)).badge).toBeNull();
    await shot(session, 'bell-panel.png');
  }, 60_000);

  it('keeps the history over a restart and does not fire the reminder again', async () => {
    await session.close();
    session = await environment.driver.newSession(hostBinary);
    await waitForGuide();
    // The reminder's window is still open: a first check ran at the connect and found it fired.
    expect(Date.now()).toBeLessThan(premiere + 2 * 60_000);
    await new Promise((done) => setTimeout(done, 2_000));
    const shown = await session.run<Shown>(READ_NOTIFICATIONS);
    expect(shown.toasts).toEqual([]);
    expect(shown.badge).toBeNull();
    const history = await session.run<{ title: string; seen: boolean }[]>(
      storedList('velomir-notification-history'),
    );
    expect(history.map(({ title, seen }) => ({ title, seen }))).toEqual([
      { title: premiereTitle, seen: true },
    ]);
    await (await session.find(css('.notification-bell-button'))).click();
    const entries = await session.waitFor<string[]>(
      `return [...document.querySelectorAll('.notification-entry-title')].map((title) => title.textContent);`,
      (list) => list.length > 0,
    );
    expect(entries).toEqual([premiereTitle]);
  }, 120_000);
});
