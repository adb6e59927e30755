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
