// The product page in the real window, figures printed rather than asserted:
//   - scrolling the guide grid: frame times from requestAnimationFrame while a script scrolls one
//     row per frame, then a page per frame, then sideways over the 30 hours, with 100,000 and
//     1,000 channels side by side, and the number of DOM nodes in the grid;
//   - a cold start to the guide drawn with programmes, for a connection whose 2,000-channel,
//     7-day guide is cached, beside the start to the splash screen of the same launch, with the
//     longest gap between frames until the start-up refresh has settled. `make bench` runs it on
//     a host with the product page alone (VELOMIR_PAGE_HOST).
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import { SEED_CONNECTION, hostBinary, startEnvironment, type Environment } from '../e2e/harness.ts';
import { type Session } from '../e2e/webdriver.ts';
import { descendants, processesNamed, residentKib } from './processes.ts';

interface ScrollFigures {
  phases: Record<string, number[]>;
  nodes: number[];
}

// Runs in the page: each phase moves the grid once per frame and records the frame intervals.
const SCROLL_FRAMES = `
  const scroller = document.querySelector('[data-testid="guide-scroll"]');
  const rowHeight = document.querySelector('.guide-row').getBoundingClientRect().height;
  const frame = () => new Promise((done) => requestAnimationFrame(done));
  const nodes = [];
  const run = async (frames, step) => {
    const intervals = [];
    let last = await frame();
    for (let index = 0; index < frames; index += 1) {
      step(index);
      const time = await frame();
      intervals.push(time - last);
      last = time;
      if (index % 10 === 0) nodes.push(scroller.getElementsByTagName('*').length);
    }
    return intervals;
  };
  scroller.scrollTop = 0;
  await frame();
  const phases = {};
  phases['one row per frame'] = await run(120, () => { scroller.scrollTop += rowHeight; });
  phases['one page per frame'] = await run(60, () => { scroller.scrollTop += scroller.clientHeight; });
  scroller.scrollLeft = 0;
  const sideways = Math.max(1, (scroller.scrollWidth - scroller.clientWidth) / 120);
  phases['sideways over 30 hours'] = await run(120, () => { scroller.scrollLeft += sideways; });
  return { phases, nodes };`;

// A full-window scroller of 1,000 plain blocks standing in for the grid; the measuring script
// finds it by the grid's own test id and row class.
const PLAIN_PAGE = `
  document.querySelector('[data-testid="guide-scroll"]')?.removeAttribute('data-testid');
  const plain = document.createElement('div');
  plain.dataset.testid = 'guide-scroll';
  plain.style.cssText = 'position:fixed;inset:0;overflow:auto;z-index:999;background:#0f0f1a';
  const content = document.createElement('div');
  content.style.cssText = 'position:relative;height:5000000px;width:7400px';
  for (let index = 0; index < 1000; index += 1) {
    const block = document.createElement('div');
    block.className = index < 50 ? 'guide-row' : '';
    block.textContent = 'Programme ' + index;
    block.style.cssText = 'position:absolute;height:48px;width:290px;background:#16213e;color:#e2e8f0;' +
      'border-left:3px solid #f59e0b;top:' + Math.floor(index / 20) * 52 + 'px;left:' + (index % 20) * 300 + 'px';
    content.appendChild(block);
  }
  plain.appendChild(content);
  document.body.appendChild(plain);
  await new Promise((done) => requestAnimationFrame(done));`;

const percentile = (values: number[], share: number): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))] ?? NaN;
};

async function waitForGuide(session: Session, channels: string, limitMs = 120_000) {
  await session.waitFor<boolean>(
    `return document.querySelector('.guide-channel-count')?.textContent === arguments[0] &&
       document.querySelectorAll('[data-program-id]').length > 0 &&
       document.querySelector('.guide-status') === null;`,
    (ready) => ready,
    limitMs,
    `${channels} channels`,
  );
}

/**
 * The host's cached guide files under the environment's cache folder, with the channel and
 * programme counts from each file's header.
 */
function cachedGuides(home: string): { bytes: number; keys: number; programmes: number }[] {
  const cache = join(home, 'cache');
  return readdirSync(cache, { recursive: true, encoding: 'utf8' })
    .filter((path) => path.endsWith('.guide'))
    .map((path) => {
      const bytes = readFileSync(join(cache, path));
      return {
        bytes: bytes.byteLength,
        keys: bytes.readUInt32LE(20),
        programmes: bytes.readUInt32LE(24),
      };
    });
}

function memory(): { name: string; kib: number }[] {
  const host = processesNamed('velomir').at(-1) ?? 0;
  return [host, ...descendants(host)].map((pid) => ({
    name: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(),
    kib: residentKib(pid),
  }));
}

// The product page alone, as users get it; the test build's page set splits it into many chunks.
const pageHost = process.env.VELOMIR_PAGE_HOST ?? hostBinary;
const pageBuild = process.env.VELOMIR_PAGE_HOST === undefined ? 'test page set' : 'product page';

describe('application figures', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;

  beforeAll(async () => {
    provider = await startDemoProvider();
    environment = await startEnvironment();
  }, 60_000);

  afterAll(async () => {
    await environment.stop();
    await provider.close();
  });

  it('measures grid scrolling with 100,000 and 1,000 channels', async () => {
    const session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(300_000);
    const results: [string, ScrollFigures][] = [];
    try {
      for (const channels of [100_000, 1_000]) {
        await session.run(
          SEED_CONNECTION,
          `${provider.url}/playlist.m3u?channels=${channels}&guide=0`,
          `${provider.url}/guide.xml?channels=2000&days=2`,
        );
        await waitForGuide(session, String(channels));
        results.push([
          `${channels.toLocaleString('en')} channels`,
          await session.run<ScrollFigures>(SCROLL_FRAMES),
        ]);
      }
      // Baseline: the same scrolling over a plain page of fixed blocks, no React, no data.
      results.push([
        'plain page (baseline)',
        await session.run<ScrollFigures>(PLAIN_PAGE + SCROLL_FRAMES),
      ]);
    } finally {
      await session.close();
    }

    const lines = [
      '',
      'Guide grid scrolling in the real window (intervals between animation frames)',
    ];
    for (const [channels, figures] of results) {
      lines.push(
        `  ${channels}, DOM nodes in the scroller: ${Math.min(...figures.nodes)} to ${Math.max(...figures.nodes)}`,
      );
      for (const [phase, intervals] of Object.entries(figures.phases)) {
        lines.push(
          `    ${phase.padEnd(24)} median ${percentile(intervals, 0.5).toFixed(1)} ms, ` +
            `95th percentile ${percentile(intervals, 0.95).toFixed(1)} ms (${intervals.length} frames)`,
        );
      }
    }
    lines.push('');
    process.stdout.write(lines.join('\n'));
  }, 600_000);

  it('measures a cold start to the guide drawn from the cache', async () => {
    // First run: the guide is downloaded, parsed and cached.
    let session = await environment.driver.newSession(pageHost);
    await session.setScriptTimeout(120_000);
    await session.run(SEED_CONNECTION, `${provider.url}/playlist.m3u?channels=2000`, '');
    await waitForGuide(session, '2000', 180_000);
    await session.close();
    // The starts below must read the host's cache file, not a record the page wrote itself.
    const found = cachedGuides(environment.home);
    const cached = found[0];
    if (found.length !== 1 || cached?.keys !== 2000) {
      throw new Error(
        `expected one cached guide of 2,000 channels, found ${JSON.stringify(found)}`,
      );
    }

    const runs: {
      longestGapMs: number;
      gapAfterDrawMs: number;
      page: number;
      ready: number;
      guide: number;
      memory: { name: string; kib: number }[];
    }[] = [];
    for (let run = 0; run < 3; run += 1) {
      const launchedAt = Date.now();
      session = await environment.driver.newSession(pageHost);
      await session.setScriptTimeout(60_000);
      const times = await session.run<{ page: number; ready: number; guide: number }>(
        `const at = (time) => performance.timeOrigin + time;
         const navigation = performance.getEntriesByType('navigation')[0];
         const drawn = () => document.querySelector('[data-program-id]') !== null;
         const guide = drawn() ? performance.now() : await new Promise((done) => {
           const observer = new MutationObserver(() => {
             if (!drawn()) return;
             observer.disconnect();
             requestAnimationFrame(() => done(performance.now()));
           });
           observer.observe(document.body, { subtree: true, childList: true });
         });
         return { page: at(0), ready: at(navigation.domContentLoadedEventEnd), guide: at(guide) };`,
      );
      // The page's frames from the first draw until a second after the start-up refresh has
      // landed and its status has cleared.
      const frames = await session.run<{ longestGapMs: number; gapAfterDrawMs: number }>(
        `let longestGapMs = 0;
         let gapAfterDrawMs = 0;
         const startedAt = performance.now();
         let last = startedAt;
         let settledAt = 0;
         return await new Promise((done) => {
           const frame = () => {
             const now = performance.now();
             if (now - last > longestGapMs) {
               longestGapMs = now - last;
               gapAfterDrawMs = last - startedAt;
             }
             last = now;
             if (settledAt === 0 && document.querySelector('.guide-status') === null) settledAt = now;
             if (settledAt !== 0 && now - settledAt > 1000) {
               done({ longestGapMs, gapAfterDrawMs });
               return;
             }
             requestAnimationFrame(frame);
           };
           requestAnimationFrame(frame);
         });`,
      );
      // Memory now that the start-up's refresh has finished.
      runs.push({
        ...frames,
        page: times.page - launchedAt,
        ready: times.ready - launchedAt,
        guide: times.guide - launchedAt,
        memory: memory(),
      });
      await session.close();
    }

    const middle = [...runs].sort((a, b) => a.guide - b.guide)[1] ?? runs[0];
    const lines = [
      '',
      `Cold start with a cached guide (2,000 channels x 7 days, ${pageBuild}), process launch to:`,
      `  the host's cache file: ${(cached.bytes / 1e6).toFixed(1)} MB, ${cached.keys} channels, ` +
        `${cached.programmes.toLocaleString('en')} programmes`,
      ...runs.map(
        (run, index) =>
          `  run ${index + 1}: page navigation ${run.page.toFixed(0)} ms, page loaded ${run.ready.toFixed(0)} ms, ` +
          `guide drawn with programmes ${run.guide.toFixed(0)} ms; then, until a second after the ` +
          `refresh, longest frame gap ${run.longestGapMs.toFixed(0)} ms ` +
          `(${run.gapAfterDrawMs.toFixed(0)} ms after the draw)`,
      ),
      '  resident memory after the refresh (median run):',
      ...(middle?.memory ?? []).map(
        ({ name, kib }) => `    ${name.padEnd(22)} ${(kib / 1024).toFixed(1)} MiB`,
      ),
      '',
    ];
    process.stdout.write(lines.join('\n'));
  }, 900_000);
});
