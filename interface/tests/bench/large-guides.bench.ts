// Large guides, the host's reader beside the page's worker path on the same files: time from the
// start of the load to the programmes on the page, and the peak resident memory of the host and
// the web process together; a 1 GB guide sent gzip-packed through the host alone; the host's
// reader against `xmllint --stream` on one file; the longest frame gap on the page during a load.
import { spawnSync } from 'node:child_process';
import { createWriteStream, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterAll, beforeAll, describe, it } from 'vitest';
import { startDemoProvider } from '../../../tools/demo-provider/server.mjs';
import {
  HARNESS_PAGE,
  LOAD_MODULES,
  hostBinary,
  startEnvironment,
  type Environment,
} from '../e2e/harness.ts';
import { descendants, processesNamed, residentKib } from './processes.ts';

const SIZES_MB = [10, 50, 200, 400];
const CHANNELS = 2000;

/** Peak resident memory of the host and its web process together, sampled every 100 ms. */
function hostAndWebPeak(): { stop: () => number } {
  let peak = 0;
  const sample = (): void => {
    const host = processesNamed('velomir').at(-1);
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
      return peak;
    },
  };
}

interface Run {
  ms: number;
  programmes: number;
  longestGapMs: number;
}

// Loads a guide one way in the harness page, watching the page's frames meanwhile.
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
    programs = await parseGuideInWorker(await readGuideText(await sourceFetch(url)));
  }
  const ms = performance.now() - started;
  watching = false;
  let programmes = 0;
  for (const list of programs.values()) programmes += list.length;
  return { ms, programmes, longestGapMs };`;

describe('large guide figures', () => {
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

  async function measure(url: string, way: 'host' | 'worker'): Promise<string> {
    const session = await environment.driver.newSession(hostBinary);
    await session.setScriptTimeout(900_000);
    await session.navigate(HARNESS_PAGE);
    const memory = hostAndWebPeak();
    try {
      const run = await session.run<Run>(LOAD, url, way);
      const peak = memory.stop();
      return (
        `${(run.ms / 1000).toFixed(1)} s, peak ${(peak / 1024).toFixed(0)} MiB, ` +
        `${run.programmes.toLocaleString('en')} programmes, longest frame gap ${run.longestGapMs.toFixed(0)} ms`
      );
    } catch (error) {
      const peak = memory.stop();
      return `failed after peak ${(peak / 1024).toFixed(0)} MiB: ${String(error).slice(0, 120)}`;
    } finally {
      await session.close().catch(() => null);
    }
  }

  it('measures the host reader beside the worker path', async () => {
    const lines = [
      '',
      'Guides from the start of the load to programmes on the page (host + web process peak)',
    ];
    for (const megabytes of SIZES_MB) {
      const url = `${provider.url}/guide.xml?channels=${CHANNELS}&days=7&mb=${megabytes}`;
      const host = await measure(url, 'host');
      const worker = await measure(url, 'worker');
      const seconds = (text: string) => Number(/^([\d.]+) s/.exec(text)?.[1] ?? NaN);
      const ratio = seconds(worker) / seconds(host);
      lines.push(`  ${String(megabytes).padStart(4)} MB  host:   ${host}`);
      lines.push(`           worker: ${worker}`);
      lines.push(`           worker / host: ${Number.isFinite(ratio) ? ratio.toFixed(1) : '-'}×`);
    }
    const gigabyte = await measure(
      `${provider.url}/guide.xml.gz?channels=${CHANNELS}&days=7&mb=1000`,
      'host',
    );
    lines.push(`  1 GB gzip-packed, host: ${gigabyte}`);
    process.stdout.write(lines.join('\n') + '\n');
  }, 3_600_000);

  it('measures the host reader alone against xmllint --stream', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'velomir-bench-'));
    const file = join(folder, 'guide.xml');
    try {
      const response = await fetch(`${provider.url}/guide.xml?channels=${CHANNELS}&days=7&mb=200`);
      const out = createWriteStream(file);
      for await (const chunk of response.body ?? []) out.write(chunk);
      await new Promise((done) => out.end(done));
      const time = (command: string, args: string[]) => {
        const run = spawnSync('/usr/bin/time', ['-f', '%e %M', command, ...args], {
          encoding: 'utf8',
        });
        const [seconds = 'NaN', kib = 'NaN'] =
          run.stderr.trim().split('\n').at(-1)?.split(' ') ?? [];
        return { seconds: Number(seconds), mib: Number(kib) / 1024 };
      };
      const reader = join(dirname(hostBinary), 'velomir_guide_read');
      const host = time('sh', ['-c', `${reader} ${file} > /dev/null`]);
      const xmllint = time('xmllint', ['--stream', '--noout', file]);
      process.stdout.write(
        `\n200 MB guide read from a file: host reader ${host.seconds.toFixed(2)} s (${host.mib.toFixed(0)} MiB), ` +
          `xmllint --stream ${xmllint.seconds.toFixed(2)} s (${xmllint.mib.toFixed(0)} MiB), ` +
          `ratio ${(host.seconds / xmllint.seconds).toFixed(2)}\n`,
      );
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  }, 600_000);
});
