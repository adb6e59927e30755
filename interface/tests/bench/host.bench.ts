// Figures for the host, printed rather than asserted:
//   - a 200 MB body read in the page through the HTTP service and the byte
//     channel, against curl fetching the same body from the same server;
//   - start-up: process launch to the splash screen's first paint;
//   - resident memory of the host and its web processes when idle.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, it } from 'vitest';
import {
  hostBinary,
  startEnvironment,
  startServer,
  type Environment,
  RAW_CALL,
} from '../e2e/harness.ts';
import { descendants, processesNamed, residentKib } from './processes.ts';

const BODY_BYTES = 200 * 1000 * 1000;
const block = Buffer.alloc(1 << 20, 0x61);

function curlSeconds(url: string): Promise<number> {
  return new Promise((done, fail) => {
    const curl = spawn('curl', ['-s', '-o', '/dev/null', '-w', '%{time_total}', url]);
    let out = '';
    curl.stdout.on('data', (chunk: Buffer) => (out += chunk.toString()));
    curl.on('error', fail);
    curl.on('exit', () => {
      done(Number(out));
    });
  });
}

const median = (values: number[]): number => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};

describe('host figures', () => {
  let environment: Environment;
  let server: Awaited<ReturnType<typeof startServer>>;

  beforeAll(async () => {
    environment = await startEnvironment();
    server = await startServer((_request, response) => {
      response.writeHead(200, {
        'Content-Length': String(BODY_BYTES),
        'Access-Control-Allow-Origin': '*',
      });
      let left = BODY_BYTES;
      const pump = (): void => {
        while (left > 0) {
          const piece = left >= block.length ? block : block.subarray(0, left);
          left -= piece.length;
          if (!response.write(piece)) {
            response.once('drain', pump);
            return;
          }
        }
        response.end();
      };
      pump();
    });
  }, 60_000);

  afterAll(async () => {
    server.server.close();
    await environment.stop();
  });

  it('measures start-up, idle memory and body throughput', async () => {
    const launchedAt = Date.now();
    const session = await environment.driver.newSession(hostBinary);
    // The mark of the first screen with the product icon (shell/first-paint.ts).
    const painted = await session.waitFor<number | null>(
      `const mark = performance.getEntriesByName('velomir-first-paint')[0];
       return mark ? performance.timeOrigin + mark.startTime : null;`,
      (value) => value !== null,
      30_000,
    );
    const startupMs = (painted ?? 0) - launchedAt;

    await new Promise((done) => setTimeout(done, 3000));
    const host = processesNamed('velomir').at(-1) ?? 0;
    const memory = [host, ...descendants(host)].map((pid) => ({
      name: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(),
      kib: residentKib(pid),
    }));

    const pageSeconds: number[] = [];
    for (let run = 0; run < 3; run += 1) {
      const seconds = await session.run<number>(
        `${RAW_CALL}
         const started = performance.now();
         const created = await call('http.createRequest', { url: arguments[0], headers: [] });
         const head = await call('http.send', { requestId: created.value });
         let total = 0;
         for (;;) {
           const reply = await fetch(window.__VELOMIR_HOST__.bytesBase + 'http.readBody?args=' +
             encodeURIComponent(JSON.stringify({ bodyId: head.value.bodyId })));
           const bytes = new Uint8Array(await reply.arrayBuffer());
           if (bytes[bytes.length - 1] === 1) break;
           total += bytes.length - 1;
         }
         if (total !== ${BODY_BYTES}) throw new Error('short body: ' + total);
         return (performance.now() - started) / 1000;`,
        server.url + '/body',
      );
      pageSeconds.push(seconds);
    }
    // WebKit's own fetch of the same body, straight from the server: what the
    // web view can take in at all, whatever the bridge does.
    const directSeconds: number[] = [];
    for (let run = 0; run < 3; run += 1) {
      directSeconds.push(
        await session.run<number>(
          `const started = performance.now();
           const reader = (await fetch(arguments[0])).body.getReader();
           let total = 0;
           for (;;) {
             const { done, value } = await reader.read();
             if (done) break;
             total += value.length;
           }
           if (total !== ${BODY_BYTES}) throw new Error('short body: ' + total);
           return (performance.now() - started) / 1000;`,
          server.url + '/body',
        ),
      );
    }
    const curlRuns: number[] = [];
    for (let run = 0; run < 3; run += 1) curlRuns.push(await curlSeconds(server.url + '/body'));
    await session.close();

    const megabytes = BODY_BYTES / 1e6;
    const pageRate = megabytes / median(pageSeconds);
    const curlRate = megabytes / median(curlRuns);
    const directRate = megabytes / median(directSeconds);
    const lines = [
      '',
      'Velomir host figures',
      `  start-up, process launch to splash painted: ${startupMs.toFixed(0)} ms`,
      '  resident memory when idle:',
      ...memory.map(({ name, kib }) => `    ${name.padEnd(22)} ${(kib / 1024).toFixed(1)} MiB`),
      `    ${'total'.padEnd(22)} ${(memory.reduce((sum, { kib }) => sum + kib, 0) / 1024).toFixed(1)} MiB`,
      `  200 MB body, page through the bridge: ${pageRate.toFixed(0)} MB/s (median of 3: ${pageSeconds.map((s) => s.toFixed(2)).join(', ')} s)`,
      `  200 MB body, curl to /dev/null:       ${curlRate.toFixed(0)} MB/s (median of 3: ${curlRuns.map((s) => s.toFixed(2)).join(', ')} s)`,
      `  200 MB body, page fetch straight from the server: ${directRate.toFixed(0)} MB/s (median of 3: ${directSeconds.map((s) => s.toFixed(2)).join(', ')} s)`,
      `  bridge / curl: ${(pageRate / curlRate).toFixed(2)}; bridge / page fetch: ${(pageRate / directRate).toFixed(2)}`,
      '',
    ];
    process.stdout.write(lines.join('\n'));
  }, 300_000);
});
