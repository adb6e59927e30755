// The guide grid in the real window over a seeded 100,000-channel connection: rows are drawn
// only around the view, whatever the catalogue's size, and the far end of the list is reachable.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import { SEED_CONNECTION, hostBinary, startEnvironment, type Environment } from './harness.ts';
import { type Session } from './webdriver.ts';

/** Scrolls the grid to `top` and reports what is drawn once two frames have passed. */
const SCROLL_AND_READ = `
  const scroller = document.querySelector('[data-testid="guide-scroll"]');
  scroller.scrollTop = arguments[0] === 'bottom' ? scroller.scrollHeight : arguments[0];
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const rows = [...document.querySelectorAll('.guide-row[data-row-index]')].map((row) =>
    Number(row.dataset.rowIndex));
  return {
    first: Math.min(...rows),
    last: Math.max(...rows),
    rows: rows.length,
    nodes: scroller.getElementsByTagName('*').length,
    scrollTop: scroller.scrollTop,
  };`;

interface Drawn {
  first: number;
  last: number;
  rows: number;
  nodes: number;
  scrollTop: number;
}

describe('the guide grid over 100,000 channels', () => {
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

  it('scrolls to the last channel and back with a bounded number of rows drawn', async () => {
    await session.run(
      SEED_CONNECTION,
      `${provider.url}/playlist.m3u?channels=100000&guide=0`,
      `${provider.url}/guide.xml?channels=300&days=1`,
    );
    const count = await session.waitFor<string | null>(
      `return document.querySelector('.guide-channel-count')?.textContent ?? null;`,
      (text) => text === '100000 channels',
      60_000,
    );
    expect(count).toBe('100000 channels');
    // Wait for the guide to arrive, so the grid holds programmes too.
    await session.waitFor<number>(
      `return document.querySelectorAll('[data-program-id]').length;`,
      (programs) => programs > 0,
      60_000,
    );

    const top = await session.run<Drawn>(SCROLL_AND_READ, 0);
    expect(top.first).toBe(0);
    const bottom = await session.run<Drawn>(SCROLL_AND_READ, 'bottom');
    expect(bottom.last).toBe(99_999);
    expect(bottom.scrollTop).toBeGreaterThan(0);
    const back = await session.run<Drawn>(SCROLL_AND_READ, 0);
    expect(back.first).toBe(0);
    // Rows in view plus the overscan on each side: a few dozen, never thousands.
    for (const drawn of [top, bottom, back]) {
      expect(drawn.rows).toBeLessThan(80);
      expect(drawn.nodes).toBeLessThan(3_000);
    }
  }, 120_000);
});
