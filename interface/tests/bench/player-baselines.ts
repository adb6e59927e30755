// The player benchmarks' baselines: mpv as the player to compare with, and CPU time from /proc.
import { spawn, type ChildProcess } from 'node:child_process';
import { readFileSync } from 'node:fs';

const CLOCK_TICKS = 100;

/** CPU seconds a process has used so far. */
export function cpuSeconds(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
}

export function startMpv(url: string): ChildProcess {
  const mpv = spawn(
    'mpv',
    ['--no-config', '--vo=null', '--ao=null', '--msg-level=all=v', '--cache=no', url],
    { stdio: ['ignore', 'pipe', 'pipe'] },
  );
  // Its log is read, or dropped when nobody listens: a full pipe would stop mpv playing.
  mpv.stdout.resume();
  mpv.stderr.resume();
  return mpv;
}

/** Milliseconds from mpv's launch to its first video frame. */
export function mpvFirstFrameMs(url: string): Promise<number> {
  return new Promise((done, fail) => {
    const launchedAt = performance.now();
    const mpv = startMpv(url);
    const timer = setTimeout(() => {
      mpv.kill();
      fail(new Error('mpv showed no frame within 30 s'));
    }, 30_000);
    let seen = '';
    const read = (chunk: Buffer) => {
      seen += chunk.toString();
      if (!seen.includes('first video frame after restart shown')) return;
      const elapsed = performance.now() - launchedAt;
      clearTimeout(timer);
      mpv.kill();
      done(elapsed);
    };
    mpv.stdout?.on('data', read);
    mpv.stderr?.on('data', read);
    mpv.on('error', fail);
  });
}
