// Guides of 10 to 400 MB from the demo provider, end to end in the real
// window: download through the bridge, parse on the worker, programmes back on
// the page, cache write; then the cache read at the next start. With the peak
// resident memory of the web process, sampled from outside.
import { readFileSync } from 'node:fs';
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

interface Run {
  download: number;
  parse: number;
  cacheWrite: number;
  programmes: number;
  bytes: number;
}

function webProcessPeak(): { stop: () => number } {
  let peak = 0;
  const sample = (): void => {
    const host = processesNamed('velomir').at(-1);
    if (host === undefined) return;
    for (const pid of descendants(host)) {
      try {
        if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces')) {
          peak = Math.max(peak, residentKib(pid));
        }
      } catch {
        // gone meanwhile
      }
    }
  };
  const timer = setInterval(sample, 100);
  return {
    stop: () => {
      clearInterval(timer);
      return peak;
    },
  };
}

describe('guide figures', () => {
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

  it('measures guides of 10 to 400 MB', async () => {
    const lines = ['', 'Guides end to end in the real window'];
    for (const megabytes of SIZES_MB) {
      const session = await environment.driver.newSession(hostBinary);
      await session.setScriptTimeout(600_000);
      await session.navigate(HARNESS_PAGE);
      const memory = webProcessPeak();
      let outcome: string;
      try {
        const run = await session.run<Run>(
          `${LOAD_MODULES}
           const { sourceFetch } = await load('sources/native-fetch');
           const { parseGuideInWorker } = await load('guide-data/parse-guide-in-worker');
           const { writeGuideCache } = await load('guide-data/guide-cache');
           let started = performance.now();
           const text = await (await sourceFetch(arguments[0])).text();
           const download = performance.now() - started;
           started = performance.now();
           const programs = await parseGuideInWorker(text);
           const parse = performance.now() - started;
           started = performance.now();
           await writeGuideCache(programs, 'bench');
           const cacheWrite = performance.now() - started;
           let programmes = 0;
           for (const list of programs.values()) programmes += list.length;
           return { download, parse, cacheWrite, programmes, bytes: text.length };`,
          `${provider.url}/guide.xml?channels=400&mb=${megabytes}`,
        );
        const peak = memory.stop();
        await session.close();

        const next = await environment.driver.newSession(hostBinary);
        await next.setScriptTimeout(600_000);
        await next.navigate(HARNESS_PAGE);
        const cacheRead = await next.run<number>(
          `${LOAD_MODULES}
           const { readGuideCache } = await load('guide-data/guide-cache');
           const started = performance.now();
           const programs = await readGuideCache('bench');
           if (!programs) throw new Error('nothing cached');
           return performance.now() - started;`,
        );
        await next.close();
        const total = run.download + run.parse + run.cacheWrite;
        outcome =
          `${(total / 1000).toFixed(1)} s (download ${(run.download / 1000).toFixed(1)}, ` +
          `parse ${(run.parse / 1000).toFixed(1)}, cache write ${(run.cacheWrite / 1000).toFixed(1)}), ` +
          `${run.programmes.toLocaleString('en')} programmes, web process peak ${(peak / 1024).toFixed(0)} MiB, ` +
          `cache read at next start ${(cacheRead / 1000).toFixed(1)} s`;
      } catch (error) {
        const peak = memory.stop();
        await session.close().catch(() => null);
        outcome = `failed after web process peak ${(peak / 1024).toFixed(0)} MiB: ${String(error).slice(0, 160)}`;
      }
      lines.push(`  ${String(megabytes).padStart(3)} MB: ${outcome}`);
    }
    process.stdout.write(lines.join('\n') + '\n');
  }, 1_800_000);
});
