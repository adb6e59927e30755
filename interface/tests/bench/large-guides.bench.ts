// Large guides, the host's reader beside the page's worker path (as it stood before the host read
// guides) on the same files, side by side in one run:
//   - from the start of the load to the programmes on the page, with the peak resident memory of
//     the host and the web process together and the longest gap between the page's frames, for
//     10 to 400 MB guides, and a 1 GB guide sent gzip-packed through the host alone;
//   - in the product page, from the guide's request to its programmes drawn in the grid;
//   - the host's reader alone against `xmllint --stream` on the same file.
// The guides are written to files first and served from them, so the provider's own writing of
// a guide is not timed.
import { spawnSync } from 'node:child_process';
import {
  createReadStream,
  createWriteStream,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
  statSync,
} from 'node:fs';
import { createServer, type Server } from 'node:http';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  SEED_CONNECTION,
  hostBinary,
  startEnvironment,
  type Environment,
} from '../e2e/harness.ts';
import type { Session } from '../e2e/webdriver.ts';
import { descendants, reap, residentKib } from './processes.ts';

const SIZES_MB = [10, 50, 200, 400];
const CHANNELS = 2000;
const MiB = 1024 * 1024;

// This host binary's processes only: other programs on the machine may be called velomir too.
function hostProcesses(): number[] {
  const binary = realpathSync(hostBinary);
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === binary;
      } catch {
        return false;
      }
    });
}

/** Ends a session, and with it its host and every process the host started. */
async function closeSession(session: Session): Promise<void> {
  const started = hostProcesses().flatMap((host) => [host, ...descendants(host)]);
  await session.close().catch(() => null);
  await reap(started);
}

/** Peak resident memory of the host and its web process together, sampled every 100 ms. */
function hostAndWebPeak(): { stop: () => number } {
  let peak = 0;
  const sample = (): void => {
    const host = hostProcesses().at(-1);
    if (host === undefined) return;
    let sum = residentKib(host);
    for (const pid of descendants(host)) {
      try {
        if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces'))
          sum += residentKib(pid);
      } catch {
        // gone meanwhile
      }
    }
    peak = Math.max(peak, sum);
  };
  const timer = setInterval(sample, 100);
  return {
    stop: () => {
      clearInterval(timer);
      sample();
      return peak * 1024;
    },
  };
}

/** Serves the files of a folder, noting when each was asked for. */
async function startFileServer(folder: string) {
  const requestedAt = new Map<string, number>();
  const server: Server = createServer((request, response) => {
    const name = (request.url ?? '/').slice(1).split('?')[0] ?? '';
    const path = join(folder, name);
    requestedAt.set(name, Date.now());
    try {
      response.writeHead(200, {
        'Content-Type': 'application/octet-stream',
        'Content-Length': statSync(path).size,
      });
      createReadStream(path).pipe(response);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
  const address = server.address();
  const port = typeof address === 'object' && address !== null ? address.port : 0;
  return {
    url: `http://127.0.0.1:${port}`,
    requestedAt,
    close: () => new Promise((done) => server.close(done)),
  };
}

async function download(url: string, path: string): Promise<void> {
  const response = await fetch(url);
  const out = createWriteStream(path);
  for await (const chunk of response.body ?? []) {
    if (!out.write(chunk)) {
      await new Promise<void>((done) => {
        out.once('drain', () => {
          done();
        });
      });
    }
  }
  await new Promise<void>((done) => out.end(done));
}

interface Run {
  ms: number;
  programmes: number;
  longestGapMs: number;
}

// Loads a guide one way in the harness page, watching the page's frames meanwhile. The worker
// way is the loader's as it stood: download, decode, read on the worker, write the IndexedDB cache.
const LOAD = `${LOAD_MODULES}
  const [url, way] = arguments;
  let longestGapMs = 0;
  let last = performance.now();
  let watching = true;
  const frame = () => {
    const now = performance.now();
    longestGapMs = Math.max(longestGapMs, now - last);
    last = now;
    if (watching) requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  const started = performance.now();
  let programs;
  if (way === 'host') {
    const { loadGuideInHost } = await load('guide-data/host-guide');
    programs = await loadGuideInHost(url, { userAgent: 'Velomir' }, 'programs-bench');
  } else {
    const { sourceFetch } = await load('sources/native-fetch');
    const { readGuideText } = await load('guide-data/guide-text');
    const { parseGuideInWorker } = await load('guide-data/parse-guide-in-worker');
    const { writeGuideCache } = await load('guide-data/guide-cache');
    programs = await parseGuideInWorker(await readGuideText(await sourceFetch(url)));
    await writeGuideCache(programs, 'bench');
  }
  const ms = performance.now() - started;
  watching = false;
  let programmes = 0;
  for (const list of programs.values()) programmes += list.length;
  return { ms, programmes, longestGapMs };`;

// In the product page: the moment programmes are first drawn (ms since the epoch) and the
// longest frame gap until the guide's status has cleared a second later.
const WATCH_GRID = `
  let longestGapMs = 0;
  let last = performance.now();
  let drawnAt = 0;
  let settledAt = 0;
  return await new Promise((done) => {
    const frame = () => {
      const now = performance.now();
      longestGapMs = Math.max(longestGapMs, now - last);
      last = now;
      if (drawnAt === 0 && document.querySelector('[data-program-id]') !== null) {
        drawnAt = performance.timeOrigin + now;
      }
      if (drawnAt !== 0 && settledAt === 0 && document.querySelector('.guide-status') === null) {
        settledAt = now;
      }
      if (settledAt !== 0 && now - settledAt > 1000) {
        done({ drawnAt, longestGapMs });
        return;
      }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });`;

const seconds = (ms: number): string => `${(ms / 1000).toFixed(1)} s`;

describe('large guide figures', () => {
  let environment: Environment;
  let provider: Awaited<ReturnType<typeof startDemoProvider>>;
  let files: Awaited<ReturnType<typeof startFileServer>>;
  let folder: string;

  beforeAll(async () => {
    provider = await startDemoProvider();
    folder = mkdtempSync(join(tmpdir(), 'velomir-bench-'));
    for (const megabytes of SIZES_MB) {
      await download(
        `${provider.url}/guide.xml?channels=${CHANNELS}&days=7&mb=${megabytes}`,
        join(folder, `guide-${megabytes}.xml`),
      );
    }
    await download(
      `${provider.url}/guide.xml.gz?channels=${CHANNELS}&days=7&mb=1000`,
      join(folder, 'guide-1000.xml.gz'),
    );
    files = await startFileServer(folder);
    environment = await startEnvironment();
  }, 1_800_000);

  afterAll(async () => {
    await environment.stop();
    await files.close();
    await provider.close();
    rmSync(folder, { recursive: true, force: true });
  });

  async function measure(name: string, way: 'host' | 'worker') {
    const session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(900_000);
    await session.navigate(HARNESS_PAGE);
    const memory = hostAndWebPeak();
    try {
      const run = await session.run<Run>(LOAD, `${files.url}/${name}`, way);
      return { ...run, peak: memory.stop() };
    } catch (error) {
      return { failed: String(error).slice(0, 120), peak: memory.stop() };
    } finally {
      await closeSession(session);
    }
  }

  const describeRun = (run: Awaited<ReturnType<typeof measure>>): string =>
    'failed' in run
      ? `failed after a peak of ${(run.peak / MiB).toFixed(0)} MiB: ${run.failed}`
      : `${seconds(run.ms)}, peak ${(run.peak / MiB).toFixed(0)} MiB, ` +
        `${run.programmes.toLocaleString('en')} programmes, longest frame gap ${run.longestGapMs.toFixed(0)} ms`;

  it('measures the host reader beside the worker path', async () => {
    const lines = [
      '',
      'Guides from the start of the load to programmes on the page (peak of host + web process)',
    ];
    for (const megabytes of SIZES_MB) {
      const name = `guide-${megabytes}.xml`;
      const host = await measure(name, 'host');
      const worker = await measure(name, 'worker');
      lines.push(`  ${String(megabytes).padStart(4)} MB  host:   ${describeRun(host)}`);
      lines.push(`           worker: ${describeRun(worker)}`);
      if (!('failed' in host) && !('failed' in worker)) {
        lines.push(
          `           worker / host: ${(worker.ms / host.ms).toFixed(1)}× the time, ` +
            `${(worker.peak / host.peak).toFixed(1)}× the memory`,
        );
      }
    }
    const packed = statSync(join(folder, 'guide-1000.xml.gz')).size;
    lines.push(
      `  1 GB packed with gzip to ${(packed / MiB).toFixed(0)} MiB, host: ${describeRun(await measure('guide-1000.xml.gz', 'host'))}`,
    );
    process.stdout.write(lines.join('\n') + '\n');
  }, 7_200_000);

  it('measures a 200 MB guide from its request to the programmes drawn in the grid', async () => {
    const session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(600_000);
    try {
      await session.find({ using: 'css selector', value: 'body' });
      // A first load, not a refresh of a cached guide.
      rmSync(join(environment.dataHome, '..', 'cache', 'org.velomir.Velomir', 'guides'), {
        recursive: true,
        force: true,
      });
      await session.run('window.beforeSeeding = true;');
      const memory = hostAndWebPeak();
      await session.run(
        SEED_CONNECTION,
        `${provider.url}/playlist.m3u?channels=${CHANNELS}&guide=0`,
        `${files.url}/guide-200.xml`,
      );
      // Seeding reloads the page; watch the new one.
      await session.waitFor<boolean>(
        'return window.beforeSeeding === undefined;',
        (reloaded) => reloaded,
        30_000,
      );
      const seen = await session.run<{ drawnAt: number; longestGapMs: number }>(WATCH_GRID);
      const peak = memory.stop();
      const requested = files.requestedAt.get('guide-200.xml') ?? NaN;
      process.stdout.write(
        `\nProduct page, 200 MB guide, host reader: request to programmes drawn ${seconds(seen.drawnAt - requested)}, ` +
          `peak ${(peak / MiB).toFixed(0)} MiB, longest frame gap from the page's start ` +
          `to a second after the guide settled ${seen.longestGapMs.toFixed(0)} ms\n`,
      );
    } finally {
      await closeSession(session);
    }
  }, 900_000);

  it('measures the host reader alone against xmllint --stream', () => {
    const file = join(folder, 'guide-200.xml');
    // The best of three: the machine may be busy with other work.
    const time = (command: string, args: string[]) => {
      let best = { seconds: Infinity, mib: NaN };
      for (let run = 0; run < 3; run += 1) {
        const result = spawnSync('/usr/bin/time', ['-f', '%e %M', command, ...args], {
          encoding: 'utf8',
        });
        const [elapsed = 'NaN', kib = 'NaN'] =
          result.stderr.trim().split('\n').at(-1)?.split(' ') ?? [];
        if (Number(elapsed) < best.seconds)
          best = { seconds: Number(elapsed), mib: Number(kib) / 1024 };
      }
      return best;
    };
    const reader = join(dirname(hostBinary), 'velomir_guide_read');
    const host = time('sh', ['-c', `${reader} ${file} > /dev/null`]);
    const xmllint = time('xmllint', ['--stream', '--noout', file]);
    process.stdout.write(
      `\n200 MB guide read from a file (best of three): host reader ${host.seconds.toFixed(2)} s ` +
        `(${host.mib.toFixed(0)} MiB), xmllint --stream ${xmllint.seconds.toFixed(2)} s ` +
        `(${xmllint.mib.toFixed(0)} MiB), host / xmllint ${(host.seconds / xmllint.seconds).toFixed(2)}\n`,
    );
  }, 600_000);
});
