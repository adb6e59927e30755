// Reading the host's process tree from /proc, for the benchmarks' memory figures.
import { readFileSync, readdirSync } from 'node:fs';

export function residentKib(pid: number): number {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
}

function parentOf(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

export function processesNamed(name: string): number[] {
  return readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number)
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === name;
      } catch {
        return false;
      }
    });
}

export function descendants(root: number): number[] {
  const all = readdirSync('/proc')
    .filter((entry) => /^\d+$/.test(entry))
    .map(Number);
  const found: number[] = [];
  const visit = (pid: number): void => {
    for (const child of all) {
      try {
        if (parentOf(child) === pid) {
          found.push(child);
          visit(child);
        }
      } catch {
        // gone meanwhile
      }
    }
  };
  visit(root);
  return found;
}

const isRunning = (pid: number): boolean => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

/**
 * Waits up to `graceMs` for the processes to end by themselves, then kills those left. A web
 * process still busy in a script when its host quits can go on for minutes on its own, and would
 * eat into the figures measured after it.
 */
export async function reap(pids: number[], graceMs = 5000): Promise<void> {
  const deadline = Date.now() + graceMs;
  while (pids.some(isRunning) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  for (const pid of pids.filter(isRunning)) process.kill(pid, 'SIGKILL');
}
